#include "VirtualDisplay/QuandrelVirtualDisplay.hpp"

#include "TestSupport/FakeRandrBackend.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>

namespace quandrel::virtualdisplay {
namespace quandrel_mac_virtual_display_runtime_tests {
namespace {

using quandrel::testing::FakeRandrBackend;

class VirtualDisplayLayer : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = replaceBackendFactory([backend = backend_] { return backend; });
    }
    void TearDown() override { replaceBackendFactory(previous_); }

    void* create(const char* name, std::uint32_t width, std::uint32_t height, std::uint32_t* displayID) {
        std::memset(error_, 0, sizeof error_);
        return QVMacVirtualDisplayCreate(name, width, height, false, 7, displayID, 60, 508, 286, error_,
                                         sizeof error_);
    }

    std::shared_ptr<FakeRandrBackend> backend_ = std::make_shared<FakeRandrBackend>();
    BackendFactory previous_;
    char error_[512] = {};
};

TEST_F(VirtualDisplayLayer, GrowsTheFramebufferForTheMonitorAndShrinksItBack) {
    std::uint32_t displayID = 0;
    void* display = create("Extend", 1920, 1080, &displayID);
    ASSERT_NE(display, nullptr) << error_;
    EXPECT_EQ(backend_->size.width, 3840u);
    EXPECT_EQ(backend_->size.height, 1080u);
    ASSERT_EQ(backend_->monitorList.size(), 2u);
    const auto& monitor = backend_->monitorList.back();
    EXPECT_EQ(monitor.nameAtom, displayID);
    // The mark keeps the size it grew from, for a sweep after a crash.
    DisplayMark mark = currentProcessMark(7);
    mark.framebufferWidthBefore = 1920;
    mark.framebufferHeightBefore = 1080;
    EXPECT_EQ(monitor.name, "Extend" + markText(mark));
    EXPECT_EQ((std::vector<std::int64_t>{monitor.x, monitor.y, monitor.width, monitor.height,
                                         monitor.widthMillimeters, monitor.heightMillimeters}),
              (std::vector<std::int64_t>{1920, 0, 1920, 1080, 508, 286}));
    EXPECT_TRUE(monitor.outputs.empty());
    EXPECT_FALSE(monitor.primary);

    QVMacVirtualDisplayDestroy(display);
    EXPECT_EQ(backend_->monitorList.size(), 1u);
    EXPECT_EQ(backend_->size.width, 1920u);
    EXPECT_EQ(backend_->calls.back(), "setScreenSize 1920x1080");
    QVMacVirtualDisplayDestroy(nullptr);
}

TEST_F(VirtualDisplayLayer, FitsWithoutGrowingWhenTheFramebufferHasRoom) {
    backend_->size = {3840, 1080, 1016, 286};
    void* display = create("Extend", 1920, 1080, nullptr);
    ASSERT_NE(display, nullptr) << error_;
    QVMacVirtualDisplayDestroy(display);
    EXPECT_EQ(backend_->callCount("setScreenSize 3840x1080"), 0u);
    EXPECT_EQ(backend_->size.width, 3840u);
}

TEST_F(VirtualDisplayLayer, ACannotGrowServerRefusesNamingTheSize) {
    backend_->range = {8, 8, 1920, 1080};
    EXPECT_EQ(create("Extend", 1920, 1080, nullptr), nullptr);
    EXPECT_STREQ(error_, "the screen cannot grow to 3840x1080 (at most 1920x1080)");
    EXPECT_EQ(backend_->monitorList.size(), 1u);
    EXPECT_TRUE(backend_->calls.empty());
}

TEST_F(VirtualDisplayLayer, AFailedMonitorShrinksWhatItGrew) {
    backend_->failSetMonitor = true;
    EXPECT_EQ(create("Extend", 1920, 1080, nullptr), nullptr);
    EXPECT_STREQ(error_, "RRSetMonitor failed: X error 8 (request 140.43)");
    EXPECT_EQ(backend_->size.width, 1920u);
}

TEST_F(VirtualDisplayLayer, NullNameErrorBuffersAndAnOldServer) {
    void* display = QVMacVirtualDisplayCreate(nullptr, 800, 600, true, 9, nullptr, 60, 200, 150, nullptr, 0);
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(backend_->monitorList.back().name.rfind("Zorvalis Display Host#4B51-0001-9-", 0), 0u);
    QVMacVirtualDisplayDestroy(display);

    backend_->versionValue = {1, 4};
    char small[8];
    std::memset(small, 'x', sizeof small);
    EXPECT_EQ(QVMacVirtualDisplayCreate("A", 800, 600, false, 1, nullptr, 60, 1, 1, small, sizeof small),
              nullptr);
    EXPECT_STREQ(small, "require"); // truncated, terminated
    char untouched[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(QVMacVirtualDisplayCreate("A", 800, 600, false, 1, nullptr, 60, 1, 1, untouched, 0), nullptr);
    EXPECT_EQ(untouched[0], 'x');
    EXPECT_EQ(create("A", 800, 600, nullptr), nullptr);
    EXPECT_STREQ(error_, "required virtual-display runtime classes are unavailable");
}

TEST(VirtualDisplayMark, ReadsBackWhatItWritesAndIgnoresOtherNames) {
    DisplayMark mark{4294967295u, 12345, 987654321, {}, {}};
    EXPECT_EQ(markText(mark), "#4B51-0001-4294967295-12345.987654321");
    EXPECT_EQ(parseMark("  Extend " + markText(mark)), mark);
    DisplayMark grown{5, 12, 3, 1920, 1080};
    EXPECT_EQ(markText(grown), "#4B51-0001-5-12.3~1920x1080");
    EXPECT_EQ(parseMark("Extend" + markText(grown)), grown);
    for (const char* name :
         {"Main", "X#4B51-0001-5-12", "X#4B51-0001-x-1.2", "X#4B51-0002-5-12.3", "X#4B51-0001-5-0.3",
          "X#4B51-0001-5-12.3 ", "X#4B51-0001-5-12.3~1920", "X#4B51-0001-5-12.3~1920x",
          "X#4B51-0001-5-12.3~x1080", "X#4B51-0001-5-12.~1x1"}) {
        EXPECT_FALSE(parseMark(name).has_value()) << name;
    }
    EXPECT_TRUE(isOwnerAlive(currentProcessMark(1)));
    DisplayMark stale = currentProcessMark(1);
    stale.processStartTime += 1; // the id now belongs to another process
    EXPECT_FALSE(isOwnerAlive(stale));
    EXPECT_FALSE(isOwnerAlive(DisplayMark{1, 0x3FFFFFFF, 1, {}, {}}));
}

} // namespace
} // namespace quandrel_mac_virtual_display_runtime_tests
} // namespace quandrel::virtualdisplay
