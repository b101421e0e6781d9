#include "HarnessKit/LoopbackHarness/FilesInboxLiveSessionReceiveSmoke.hpp"

#include "Platform/Files/Files.hpp"
#include "Core/FileTransfer/FileTransferChunkValidator.hpp"
#include "HarnessKitTests/LoopbackHarness/HarnessFixture.hpp"
#include "HarnessKit/LoopbackHarness/LoopbackSmokeFrame.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace quandrel {
namespace files_inbox_live_session_receive_smoke_tests {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace Smoke = FilesInboxLiveSessionReceiveSmoke;

std::size_t openDescriptorCount() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

bool eventually(const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

std::string render(const FilesInboxLiveSessionReceiveSmokeResult& result) {
    return FilesInboxLiveSessionReceiveSmokeReport::render(result);
}

// The same root twice: the second save replaces the first, so one file stays.
TEST(FilesInboxLiveSessionReceiveSmoke, RunsOnOneRootReportTheFixtureAndKeepOneFile) {
    testing::TemporaryFolder folder;
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        const auto result = Smoke::run(folder.path(), 30);
        EXPECT_EQ(render(result), testing::harnessFixture("files-inbox-live-session.txt",
                                                          testing::portOf(result.loopbackBridgeServiceTarget),
                                                          folder.path().string()));
        const fs::path saved = folder.path() / "transfer-live-files-001" / "bridge-session-sample.txt";
        EXPECT_EQ(result.savedItem.path(), saved);
        EXPECT_EQ(FileTransferChunkValidator::sha256Hex(platform::readFile(saved)), result.savedItem.sha256);
        EXPECT_EQ(result.checksumEvidence.lastVerifiedOffset, 23);
        EXPECT_EQ(result.serverEvidence.helloClientDeviceId, "macos-files-inbox-live-session-receive-smoke");
    }
}

// Without a root each run gets a fresh private folder, and runs at once their own ports.
TEST(FilesInboxLiveSessionReceiveSmoke, RunsWithoutARootUseFreshPrivateFoldersAndTheirOwnPorts) {
    auto first = std::async(std::launch::async, [] { return Smoke::run(std::nullopt, 30); });
    auto second = std::async(std::launch::async, [] { return Smoke::run(std::nullopt, 30); });
    const auto a = first.get();
    const auto b = second.get();
    EXPECT_NE(a.loopbackBridgeServiceTarget, b.loopbackBridgeServiceTarget);
    const fs::path rootA = a.savedItem.path().parent_path().parent_path();
    const fs::path rootB = b.savedItem.path().parent_path().parent_path();
    EXPECT_NE(rootA, rootB);
    EXPECT_EQ(rootA.parent_path(), platform::privateTemporaryDirectory() / Smoke::defaultRootFolder);
    EXPECT_EQ(fs::status(rootA).permissions(), fs::perms::owner_all);
    EXPECT_EQ(render(a),
              testing::harnessFixture("files-inbox-live-session.txt",
                                      testing::portOf(a.loopbackBridgeServiceTarget), rootA.string()));
    // The run leaves its root; the test tidies up after itself.
    fs::remove_all(rootA);
    fs::remove_all(rootB);
}

TEST(FilesInboxLiveSessionReceiveSmoke, AnotherVisibleFileUnderTheRootFailsValidation) {
    testing::TemporaryFolder folder;
    platform::writeFileAtomically(folder.path() / "stray.txt", Bytes{1, 2, 3});
    try {
        Smoke::run(folder.path(), 30);
        ADD_FAILURE() << "the run passed";
    } catch (const BridgeSessionClientError& error) {
        EXPECT_EQ(error, LoopbackSmokeFrame::validationFailure("apple.files.live.session.validated"));
    }
    // Nothing is rolled back: the saved file stays.
    EXPECT_TRUE(fs::is_regular_file(folder.path() / "transfer-live-files-001" / "bridge-session-sample.txt"));
}

TEST(FilesInboxLiveSessionReceiveSmoke, AFileWhereTheRootShouldBeFailsWithTheFileError) {
    testing::TemporaryFolder folder;
    const fs::path root = folder.path() / "root";
    platform::writeFileAtomically(root, Bytes{1});
    try {
        Smoke::run(root, 30);
        ADD_FAILURE() << "the run passed";
    } catch (const platform::FileError& error) {
        EXPECT_EQ(error.code, ENOTDIR);
    }
    EXPECT_EQ(platform::readFile(root), Bytes{1});
}

TEST(FilesInboxLiveSessionReceiveSmoke, AClientFailingBeforeItConnectsLeavesNoWorkerBlocked) {
    testing::TemporaryFolder folder;
    const std::size_t descriptors = openDescriptorCount();
    Smoke::detail::Seams seams;
    seams.beforeConnect = [] { throw std::runtime_error("client gave up"); };
    const double timeout = 600;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(Smoke::detail::run(folder.path(), timeout, seams), std::runtime_error);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::duration<double>(timeout));
    EXPECT_TRUE(eventually([&] { return openDescriptorCount() <= descriptors; }));
}

} // namespace
} // namespace files_inbox_live_session_receive_smoke_tests
} // namespace quandrel
