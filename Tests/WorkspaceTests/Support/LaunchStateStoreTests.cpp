#include "Platform/Files/Files.hpp"
#include "Platform/Json/Json.hpp"
#include "Workspace/Support/LaunchStateStore.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <regex>
#include <unistd.h>

namespace quandrel::testing {
namespace launch_state_store_tests {
namespace {

namespace fs = std::filesystem;
using platform::SystemTime;

// 2025-03-14T09:26:53Z and a little more.
const SystemTime started = SystemTime(std::chrono::seconds(1'741'944'413)) + std::chrono::milliseconds(750);
const SystemTime later = SystemTime(std::chrono::seconds(1'741'948'000));

std::string date(SystemTime time) {
    return platform::formatInternetDateTimeSeconds(time);
}

class LaunchState : public ::testing::Test {
protected:
    void SetUp() override { folder.pointUserFoldersHere(); }

    fs::path file() const { return folder.path() / "Support" / "mac-launch-state.json"; }
    void write(const std::string& text) const {
        platform::createDirectories(file().parent_path());
        std::ofstream(file()) << text;
    }
    std::string runningRecord(const std::string& launchID = "0123456789abcdef0123456789abcdef",
                              const char* startedAt = "2025-03-14T09:26:53Z") const {
        return std::string(R"({"cleanExit": false, "launchID": ")") + launchID +
               R"(", "schema": "quandrel.mac-launch-state.v1", "startedAtUTC": ")" + startedAt + "\"}";
    }
    platform::Json stored() const { return platform::parseJsonObject(readText(file())); }
    static std::string readText(const fs::path& path) { return stringOf(platform::readFile(path)); }

    TemporaryFolder folder;
};

TEST_F(LaunchState, TheFirstRunFindsNothingAndWritesItsRunningRecord) {
    LaunchStateStore store(file());
    EXPECT_FALSE(store.hasPersistentCurrentLaunchMarker());
    EXPECT_FALSE(fs::exists(file())); // the store alone touches nothing
    EXPECT_EQ(store.beginLaunch(started), std::nullopt);
    EXPECT_TRUE(store.hasPersistentCurrentLaunchMarker());
    const auto text = readText(file());
    const auto record = stored();
    EXPECT_EQ(record.at("cleanExit"), false);
    EXPECT_FALSE(record.contains("cleanExitAtUTC"));
    EXPECT_EQ(record.at("schema"), "quandrel.mac-launch-state.v1");
    EXPECT_EQ(record.at("startedAtUTC"), "2025-03-14T09:26:53Z");
    EXPECT_TRUE(std::regex_match(record.at("launchID").get<std::string>(), std::regex("[0-9a-f]{32}")));
    // Pretty and sorted.
    EXPECT_LT(text.find("\"cleanExit\""), text.find("\"launchID\""));
    EXPECT_LT(text.find("\"launchID\""), text.find("\"schema\""));
    EXPECT_NE(text.find('\n'), std::string::npos);
}

TEST_F(LaunchState, ADefaultStoreLivesInTheDataFolder) {
    EXPECT_EQ(LaunchStateStore().fileURL(),
              *platform::userDataDirectory() / "Quandrel" / "Support" / "mac-launch-state.json");
    const auto a = LaunchStateStore::makeLaunchID();
    const auto b = LaunchStateStore::makeLaunchID();
    EXPECT_NE(a, b);
    EXPECT_TRUE(std::regex_match(a, std::regex("[0-9a-f]{32}")));
}

TEST_F(LaunchState, ARunningRecordLeftBehindIsAnIncidentAndIsReplaced) {
    write(runningRecord());
    LaunchStateStore store(file());
    const auto incident = store.beginLaunch(later);
    ASSERT_TRUE(incident);
    EXPECT_EQ(incident->launchID, "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(date(incident->startedAtUTC), "2025-03-14T09:26:53Z");
    EXPECT_EQ(incident->detectedAtUTC, later);
    EXPECT_NE(stored().at("launchID"), "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(stored().at("startedAtUTC"), date(later));
    EXPECT_EQ(UnexpectedExitIncident::fromJson(incident->toJson()), *incident);
}

TEST_F(LaunchState, OnlyAReadableRunningRecordOfThisSchemaCounts) {
    const std::vector<std::pair<const char*, std::string>> cases{
        {"clean exit", R"({"cleanExit": true, "cleanExitAtUTC": "2025-03-14T10:00:00Z", "launchID": "a",
                          "schema": "quandrel.mac-launch-state.v1", "startedAtUTC": "2025-03-14T09:26:53Z"})"},
        {"another schema", R"({"cleanExit": false, "launchID": "a", "schema": "quandrel.mac-launch-state.v2",
                              "startedAtUTC": "2025-03-14T09:26:53Z"})"},
        {"bad JSON", "{\"cleanExit\": false,"},
        {"missing key", R"({"cleanExit": false, "schema": "quandrel.mac-launch-state.v1",
                           "startedAtUTC": "2025-03-14T09:26:53Z"})"},
        {"fractional date", runningRecord("a", "2025-03-14T09:26:53.5Z")},
    };
    for (const auto& [name, text] : cases) {
        write(text);
        LaunchStateStore store(file());
        EXPECT_EQ(store.beginLaunch(later), std::nullopt) << name;
        EXPECT_EQ(stored().at("schema"), "quandrel.mac-launch-state.v1") << name; // overwritten
        EXPECT_EQ(stored().at("startedAtUTC"), date(later)) << name;
    }
    write(
        R"({"cleanExit": false, "cleanExitAtUTC": null, "launchID": "a", "schema": "quandrel.mac-launch-state.v1",
             "startedAtUTC": "2025-03-14T09:26:53Z", "extra": 1})");
    EXPECT_TRUE(LaunchStateStore(file()).beginLaunch(later));
}

TEST_F(LaunchState, ACleanExitKeepsTheStoredStartAndMovesItsOwnTime) {
    LaunchStateStore store(file());
    EXPECT_FALSE(store.markCleanExit(later)); // no launch yet: nothing read or written
    EXPECT_FALSE(fs::exists(file()));

    store.beginLaunch(started);
    const auto launchID = stored().at("launchID");
    EXPECT_TRUE(store.markCleanExit(later));
    EXPECT_TRUE(store.hasPersistentCurrentLaunchMarker());
    EXPECT_EQ(stored().at("cleanExit"), true);
    EXPECT_EQ(stored().at("cleanExitAtUTC"), date(later));
    EXPECT_EQ(stored().at("startedAtUTC"), "2025-03-14T09:26:53Z"); // the whole seconds read back
    EXPECT_EQ(stored().at("launchID"), launchID);

    EXPECT_TRUE(store.markCleanExit(later + std::chrono::seconds(5)));
    EXPECT_EQ(stored().at("cleanExitAtUTC"), date(later + std::chrono::seconds(5)));
    EXPECT_EQ(stored().at("startedAtUTC"), "2025-03-14T09:26:53Z");
    EXPECT_EQ(LaunchStateStore(file()).beginLaunch(later), std::nullopt);
}

TEST_F(LaunchState, ACleanExitAfterTheFileWentOrWasTakenOverChangesNothing) {
    LaunchStateStore store(file());
    store.beginLaunch(started);
    fs::remove(file());
    EXPECT_FALSE(store.markCleanExit(later));
    EXPECT_FALSE(store.hasPersistentCurrentLaunchMarker());
    EXPECT_FALSE(fs::exists(file()));

    LaunchStateStore first(file());
    first.beginLaunch(started);
    LaunchStateStore second(file()); // a second instance of the application
    EXPECT_TRUE(second.beginLaunch(later));
    const auto secondRecord = readText(file());
    EXPECT_FALSE(first.markCleanExit(later));
    EXPECT_EQ(readText(file()), secondRecord);
}

TEST_F(LaunchState, AFolderThatCannotBeMadeLeavesNoMarker) {
    platform::createDirectories(folder.path());
    std::ofstream(folder.path() / "blocked") << "a file where the folder should be";
    LaunchStateStore store(folder.path() / "blocked" / "Support" / "mac-launch-state.json");
    EXPECT_EQ(store.beginLaunch(started), std::nullopt);
    EXPECT_FALSE(store.hasPersistentCurrentLaunchMarker());
    EXPECT_FALSE(store.markCleanExit(later));
}

TEST_F(LaunchState, AFailedStartUpWriteStillReportsTheIncident) {
    // The old record stays readable through /proc/self/fd, a folder in which
    // nothing can be created, so the new record cannot be written (even as root).
    write(runningRecord());
    const int fd = ::open(file().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    LaunchStateStore store(fs::path("/proc/self/fd") / std::to_string(fd));
    const auto incident = store.beginLaunch(later);
    EXPECT_FALSE(store.hasPersistentCurrentLaunchMarker());
    ASSERT_TRUE(incident);
    EXPECT_EQ(incident->launchID, "0123456789abcdef0123456789abcdef");
    EXPECT_FALSE(store.markCleanExit(later)); // the file still holds the older run
    EXPECT_EQ(readText(file()), runningRecord());
    ::close(fd);
}

} // namespace
} // namespace launch_state_store_tests
} // namespace quandrel::testing
