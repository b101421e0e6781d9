#include "Platform/Notify/Notify.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace quandrel::platform {
namespace notify_tests {
namespace {

// The watcher of a process watches the first folder it saw: one folder for this process.
const std::filesystem::path& runtimeFolder() {
    static const testing::TemporaryFolder* folder = [] {
        auto* made = new testing::TemporaryFolder(); // lives for the process
        ::chmod(made->path().c_str(), 0700);
        ::setenv("XDG_RUNTIME_DIR", made->path().c_str(), 1);
        return made;
    }();
    return folder->path();
}

TEST(Notify, DeliversToTheObserversOfTheNameUntilRemoved) {
    // The runtime folder is set up before the folder is asked for.
    const auto expected = runtimeFolder() / "Quandrel" / "notify";
    EXPECT_EQ(Notify::folder(), expected);
    std::mutex mutex;
    std::vector<std::uint64_t> delivered;
    const auto record = [&](std::uint64_t token) {
        std::lock_guard guard(mutex);
        delivered.push_back(token);
    };
    const auto count = [&] {
        std::lock_guard guard(mutex);
        return delivered.size();
    };
    const std::string name = "test.notify." + std::to_string(::getpid());
    Notify::addObserver(101, name, record);
    Notify::addObserver(102, name + ".other", record);
    Notify::post(name);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (count() < 1 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Notify::removeObserver(101);
    Notify::post(name);
    Notify::post(name + ".other");
    while (count() < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Notify::removeObserver(102);
    std::lock_guard guard(mutex);
    EXPECT_EQ(delivered, (std::vector<std::uint64_t>{101, 102}));

    struct stat info {};
    ASSERT_EQ(::stat(Notify::folder().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(Notify, RefusesAFolderOthersCouldWriteInto) {
    runtimeFolder();
    Notify::post("test.notify.open"); // makes the folder
    ASSERT_EQ(::chmod(Notify::folder().c_str(), 0777), 0);
    EXPECT_THROW(Notify::post("test.notify.open"), NotifyError);
    ASSERT_EQ(::chmod(Notify::folder().c_str(), 0700), 0);
    EXPECT_NO_THROW(Notify::post("test.notify.open"));
}

} // namespace
} // namespace notify_tests
} // namespace quandrel::platform
