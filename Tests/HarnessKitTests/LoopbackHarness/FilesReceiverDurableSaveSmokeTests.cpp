#include "HarnessKit/LoopbackHarness/FilesReceiverDurableSaveSmoke.hpp"

#include "Platform/Files/Files.hpp"
#include "HarnessKitTests/LoopbackHarness/HarnessFixture.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

namespace quandrel {
namespace files_receiver_durable_save_smoke_tests {
namespace {

namespace fs = std::filesystem;
namespace Smoke = FilesReceiverDurableSaveSmoke;

TEST(FilesReceiverDurableSaveSmoke, RunsOnOneRootReportTheFixtureAndKeepOneFile) {
    testing::TemporaryFolder folder;
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        const auto result = Smoke::run(folder.path());
        EXPECT_EQ(FilesReceiverDurableSaveSmokeReport::render(result),
                  testing::harnessFixture("durable-save.txt", "", folder.path().string()));
        EXPECT_EQ(platform::readFile(folder.path() / "transfer-001" / "bridge-session-sample.txt"),
                  Bytes(std::string_view("hello bridge file chunk").begin(),
                        std::string_view("hello bridge file chunk").end()));
        EXPECT_EQ(result.checksum.lastVerifiedOffset, 23);
    }
}

TEST(FilesReceiverDurableSaveSmoke, RunsWithoutARootUseTwoFreshPrivateFolders) {
    const auto a = Smoke::run(std::nullopt);
    const auto b = Smoke::run(std::nullopt);
    const fs::path rootA = a.savedItem.path().parent_path().parent_path();
    const fs::path rootB = b.savedItem.path().parent_path().parent_path();
    EXPECT_NE(rootA, rootB);
    EXPECT_EQ(rootA.parent_path(), platform::privateTemporaryDirectory() / Smoke::defaultRootFolder);
    EXPECT_EQ(fs::status(rootB).permissions(), fs::perms::owner_all);
    fs::remove_all(rootA);
    fs::remove_all(rootB);
}

TEST(FilesReceiverDurableSaveSmoke, AnotherVisibleFileUnderTheRootFailsTheEvidence) {
    testing::TemporaryFolder folder;
    fs::create_directories(folder.path() / "older");
    platform::writeFileAtomically(folder.path() / "older" / "kept.txt", Bytes{1});
    try {
        Smoke::run(folder.path());
        ADD_FAILURE() << "the run passed";
    } catch (const FilesReceiverDurableSaveSmokeError& error) {
        EXPECT_EQ(error, FilesReceiverDurableSaveSmokeError::invalidDurableSaveEvidence());
    }
    EXPECT_TRUE(fs::is_regular_file(folder.path() / "transfer-001" / "bridge-session-sample.txt"));
    EXPECT_EQ(platform::readFile(folder.path() / "older" / "kept.txt"), Bytes{1});
}

TEST(FilesReceiverDurableSaveSmoke, AFileWhereTheRootShouldBeFailsWithTheFileError) {
    testing::TemporaryFolder folder;
    platform::writeFileAtomically(folder.path() / "root", Bytes{1});
    try {
        Smoke::run(folder.path() / "root" / "inbox");
        ADD_FAILURE() << "the run passed";
    } catch (const platform::FileError& error) {
        EXPECT_EQ(error.code, ENOTDIR);
    }
    EXPECT_EQ(platform::readFile(folder.path() / "root"), Bytes{1});
}

} // namespace
} // namespace files_receiver_durable_save_smoke_tests
} // namespace quandrel
