#include "Platform/Files/Files.hpp"

#include "TestSupport/TestSupport.hpp"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace files_tests {
namespace {

namespace fs = std::filesystem;
using quandrel::bytesOf;
using quandrel::stringOf;
namespace platform = quandrel::platform;

namespace {

using quandrel::testing::ScopedEnvironment;

std::string read(const fs::path& path) {
    return stringOf(platform::readFile(path));
}

} // namespace

TEST(UserFolders, FollowXdgVariablesAndFallBackToHomeThenTemporary) {
    ScopedEnvironment env;
    env.set("XDG_STATE_HOME", "/srv/state");
    env.set("HOME", "/home/someone");
    EXPECT_EQ(platform::userStateDirectory(), fs::path("/srv/state"));
    EXPECT_EQ(platform::applicationLogsDirectory(), fs::path("/srv/state/Quandrel/Logs"));

    env.set("XDG_STATE_HOME", "relative/state"); // not absolute: ignored
    EXPECT_EQ(platform::userStateDirectory(), fs::path("/home/someone/.local/state"));
    env.set("XDG_DATA_HOME", nullptr);
    EXPECT_EQ(platform::userDataDirectory(), fs::path("/home/someone/.local/share"));

    env.set("XDG_STATE_HOME", nullptr);
    env.set("HOME", nullptr);
    EXPECT_EQ(platform::userStateDirectory(), std::nullopt);
    EXPECT_EQ(platform::applicationLogsDirectory(), fs::temp_directory_path() / "Quandrel" / "Logs");
}

TEST(Files, AtomicWriteReplacesWholeFileAndLeavesNoTemporary) {
    quandrel::testing::TemporaryFolder folder;
    const fs::path file = folder.path() / "state.json";
    platform::writeFileAtomically(file, bytesOf("first"));
    platform::writeFileAtomically(file, bytesOf("second"), 0600);
    EXPECT_EQ(read(file), "second");
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);

    const auto missingFolder = folder.path() / "absent" / "x";
    try {
        platform::writeFileAtomically(missingFolder, bytesOf("x"));
        ADD_FAILURE() << "no error";
    } catch (const platform::FileError& e) {
        EXPECT_EQ(e.code, ENOENT);
        EXPECT_EQ(std::string(e.what()), "open(temporary) failed: " + std::string(std::strerror(ENOENT)));
        EXPECT_EQ(e.diagnosticCode(), ENOENT);
    }
}

TEST(Files, AppendOnlyToAFileThatExists) {
    quandrel::testing::TemporaryFolder folder;
    const fs::path file = folder.path() / "log.jsonl";
    EXPECT_FALSE(platform::appendToExistingFile(file, bytesOf("a\n")));
    EXPECT_FALSE(platform::fileExists(file));
    platform::writeFileAtomically(file, bytesOf("a\n"));
    EXPECT_TRUE(platform::appendToExistingFile(file, bytesOf("b\n")));
    EXPECT_EQ(read(file), "a\nb\n");
    EXPECT_EQ(platform::fileSize(file), 4);
}

TEST(Files, StatusNamesTheFileThePathNamesNow) {
    quandrel::testing::TemporaryFolder folder;
    const fs::path file = folder.path() / "a";
    EXPECT_EQ(platform::fileStatus(file), std::nullopt);
    EXPECT_EQ(platform::fileStatus(file / "below"), std::nullopt);
    platform::writeFileAtomically(file, bytesOf("abc"));
    const auto before = platform::fileStatus(file);
    ASSERT_TRUE(before);
    EXPECT_EQ(before->size, 3);
    auto opened = platform::openExistingForAppending(file);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened->status.sameFile(*before));
    platform::writeFileAtomically(file, bytesOf("new"));
    EXPECT_FALSE(platform::fileStatus(file)->sameFile(*before));
    EXPECT_FALSE(platform::openExistingForAppending(folder.path() / "missing").has_value());
}

TEST(Files, CreateDirectoriesMakesParentsAndRefusesAFileInTheWay) {
    quandrel::testing::TemporaryFolder folder;
    const fs::path deep = folder.path() / "a" / "b" / "c";
    platform::createDirectories(deep);
    platform::createDirectories(deep); // existing is fine
    EXPECT_TRUE(fs::is_directory(deep));

    platform::writeFileAtomically(folder.path() / "file", bytesOf("x"));
    try {
        platform::createDirectories(folder.path() / "file" / "below");
        ADD_FAILURE() << "no error";
    } catch (const platform::FileError& e) {
        EXPECT_EQ(e.code, ENOTDIR);
    }
}

TEST(Files, CopyRefusesAnExistingTargetAndPathExtensionsFollowFoundation) {
    quandrel::testing::TemporaryFolder folder;
    platform::writeFileAtomically(folder.path() / "a.jsonl", bytesOf("row\n"));
    platform::copyFile(folder.path() / "a.jsonl", folder.path() / "b.jsonl");
    EXPECT_EQ(read(folder.path() / "b.jsonl"), "row\n");
    EXPECT_THROW(platform::copyFile(folder.path() / "a.jsonl", folder.path() / "b.jsonl"),
                 platform::FileError);

    const std::vector<std::tuple<const char*, const char*, const char*>> cases{
        {"/x/quandrel-apple.jsonl", "jsonl", "quandrel-apple"},
        {"/x/archive.tar.gz", "gz", "archive.tar"},
        {"/x/diag", "", "diag"},
        {"/x/.hidden", "", ".hidden"},
        {"/x/trailing.", "", "trailing."},
    };
    for (const auto& [path, extension, stem] : cases) {
        EXPECT_EQ(platform::pathExtension(path), extension) << path;
        EXPECT_EQ(platform::lastComponentDeletingPathExtension(path), stem) << path;
    }
}

} // namespace
} // namespace files_tests
