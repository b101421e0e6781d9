#include "Workspace/Connectivity/Basics/SerialPublication.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

namespace quandrel::testing {
namespace serial_publication_tests {
namespace {

// Two threads publish a counter; one is held inside the step after its read. The
// other never waits for it, and what the step delivers is in order and ends with
// the newest value.
TEST(SerialPublication, ASecondPublisherNeverWaitsAndTheStepEndsOnTheNewestValue) {
    SerialPublication publication;
    std::atomic<int> value{1};
    std::vector<int> delivered;
    std::promise<void> entered;
    std::promise<void> release;
    auto released = release.get_future().share();
    bool first = true;
    const auto step = [&] {
        const int read = value.load();
        if (first) {
            first = false;
            entered.set_value();
            released.wait();
        }
        delivered.push_back(read);
    };
    std::thread held([&] { publication.publish(step); });
    entered.get_future().wait();
    value = 2;
    auto second = std::async(std::launch::async, [&] { publication.publish(step); });
    EXPECT_EQ(second.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "waited for the step";
    release.set_value();
    held.join();
    EXPECT_EQ(delivered, (std::vector<int>{1, 2}));
}

TEST(SerialPublication, AStepThatPublishesRunsAgainAfterItReturnsAndAFailureLeavesItUsable) {
    SerialPublication publication;
    int runs = 0;
    std::function<void()> step = [&] {
        if (++runs == 1) {
            publication.publish(step); // from inside: not run within itself
            EXPECT_EQ(runs, 1);
        }
    };
    publication.publish(step);
    EXPECT_EQ(runs, 2);

    EXPECT_THROW(publication.publish([] { throw std::runtime_error("handler failed"); }), std::runtime_error);
    bool ran = false;
    publication.publish([&] { ran = true; });
    EXPECT_TRUE(ran);
}

} // namespace
} // namespace serial_publication_tests
} // namespace quandrel::testing
