#include "Platform/Archive/Archive.hpp"
#include "TestSupport/TestSupport.hpp"

#include <fstream>
#include <algorithm>
#include <gtest/gtest.h>

namespace archive_tests {
namespace {

using namespace std::string_literals;

namespace fs = std::filesystem;
using quandrel::platform::ArchiveError;
using quandrel::testing::runCommand;
using quandrel::testing::TemporaryFolder;

namespace {

void writeText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

ArchiveError::Case failureOf(const fs::path& folder, const fs::path& archive) {
    try {
        quandrel::platform::makeZipArchiver()->archiveFolder(folder, archive);
    } catch (const ArchiveError& e) {
        return e.kind;
    }
    ADD_FAILURE() << "no error";
    return ArchiveError::Case::cannotCreate;
}

} // namespace

TEST(ZipArchive, MembersSitDeflatedAtTheRootAndUnzipReadsThemBack) {
    TemporaryFolder temp;
    const fs::path folder = temp.path() / "in";
    fs::create_directories(folder);
    writeText(folder / "b.json", std::string(4000, 'b'));
    writeText(folder / "a.jsonl", "");
    writeText(folder / "screenshot-01.png", "\x89PNG binary\0\xff"s);
    const fs::path archive = temp.path() / "out.zip";

    quandrel::platform::makeZipArchiver()->archiveFolder(folder, archive);

    EXPECT_NE(runCommand("unzip -t " + quoted(archive) + " 2>&1").find("No errors detected"), std::string::npos);
    EXPECT_EQ(runCommand("unzip -Z1 " + quoted(archive)), "a.jsonl\nb.json\nscreenshot-01.png\n");
    EXPECT_EQ(runCommand("unzip -p " + quoted(archive) + " b.json"), std::string(4000, 'b'));
    const std::string details = runCommand("unzip -Zv " + quoted(archive) + " b.json");
    EXPECT_NE(details.find("compression method:                             deflated"), std::string::npos)
        << details;
    // Nothing but the archive is left beside it.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(temp.path())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"in", "out.zip"}));
}

TEST(ZipArchive, FailuresNameTheirStepAndLeaveNoArchive) {
    TemporaryFolder temp;
    const fs::path folder = temp.path() / "in";
    fs::create_directories(folder);
    writeText(folder / "a.json", "{}");

    // No folder to read, and no folder to write into: the archive cannot be created.
    EXPECT_EQ(failureOf(temp.path() / "missing", temp.path() / "a.zip"), ArchiveError::Case::cannotCreate);
    EXPECT_EQ(failureOf(folder, temp.path() / "missing" / "a.zip"), ArchiveError::Case::cannotCreate);
    // A member that is not a regular file cannot be added.
    fs::create_directories(folder / "nested");
    EXPECT_EQ(failureOf(folder, temp.path() / "b.zip"), ArchiveError::Case::addFailed);
    EXPECT_FALSE(fs::exists(temp.path() / "b.zip"));
    fs::remove(folder / "nested");
    // An existing archive is never replaced.
    writeText(temp.path() / "c.zip", "keep");
    EXPECT_EQ(failureOf(folder, temp.path() / "c.zip"), ArchiveError::Case::closeFailed);
    EXPECT_EQ(runCommand("cat " + quoted(temp.path() / "c.zip")), "keep");
    std::size_t leftovers = 0;
    for (const auto& entry : fs::directory_iterator(temp.path())) {
        leftovers += entry.path().filename().string().ends_with(".partial") ? 1 : 0;
    }
    EXPECT_EQ(leftovers, 0u);
}

} // namespace
} // namespace archive_tests
