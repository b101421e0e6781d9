#include "Platform/Crypto/Crypto.hpp"
#include "Platform/Files/Files.hpp"
#include "Core/Diagnostics/CrashDiagnosticCollector.hpp"
#include "Core/Diagnostics/DiagnosticRunID.hpp"
#include "Core/Support/SupportReportingText.hpp"
#include "Workspace/Support/SupportBundleBuilder.hpp"
#include "WorkspaceTests/Support/SupportBundleTestSupport.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <sys/stat.h>

namespace support_bundle_builder_tests {
namespace {

namespace fs = std::filesystem;
using namespace quandrel;
using namespace quandrel::testing;
using Json = nlohmann::ordered_json;

namespace {

const std::string createFailed = "Could not create the diagnostic attachment.";
const std::string compressFailed = "Could not compress the diagnostic attachment.";
const std::string otherWorkspace = "The connected mobile diagnostics belong to another Workspace.";
const std::string deferredMissing = "The deferred mobile diagnostics have no matching Workspace record.";
const std::string tooLarge = "The diagnostic attachment exceeds 10 MB. Remove some screenshots and try again.";

// Writes an archive of a chosen size, or fails as told.
class FakeArchiver final : public platform::ZipArchiver {
public:
    std::optional<platform::ArchiveError> failure;
    std::int64_t size = 100;
    void archiveFolder(const fs::path&, const fs::path& archive) override {
        if (failure) {
            throw *failure;
        }
        std::ofstream(archive, std::ios::binary) << std::string(static_cast<std::size_t>(size), 'z');
    }
};

void writeBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string randomText(std::size_t count) {
    const Bytes bytes = platform::randomBytes(count);
    return std::string(bytes.begin(), bytes.end());
}

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    if (fs::exists(folder)) {
        for (const auto& entry : fs::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Every object of the document lists its keys in ascending order.
bool keysSorted(const Json& value) {
    if (value.is_object()) {
        std::string previous;
        bool first = true;
        for (const auto& [key, member] : value.items()) {
            if ((!first && key <= previous) || !keysSorted(member)) {
                return false;
            }
            previous = key;
            first = false;
        }
    } else if (value.is_array()) {
        for (const auto& element : value) {
            if (!keysSorted(element)) {
                return false;
            }
        }
    }
    return true;
}

class SupportBundleBuilderTest : public ::testing::Test {
protected:
    SupportBundleBuilderTest() { temp.pointUserFoldersHere(); }

    SupportBundleBuilder makeBuilder(std::shared_ptr<platform::ZipArchiver> archiver = platform::makeZipArchiver()) {
        return SupportBundleBuilder(log, output, history, std::move(archiver));
    }

    SupportBundleBuilder::Request request() const {
        SupportBundleBuilder::Request r;
        r.draft = supportDraft();
        return r;
    }

    // The user text of a failed build.
    std::string failure(const SupportBundleBuilder& builder, const SupportBundleBuilder::Request& r) {
        try {
            builder.build(r);
        } catch (const SupportReportingError& e) {
            EXPECT_EQ(e.kind, SupportReportingError::Case::bundle);
            return e.what();
        }
        ADD_FAILURE() << "the build succeeded";
        return {};
    }

    SupportBundleBuilder::Request withContribution(SupportReportContribution c,
                                                      std::optional<DesktopWorkspaceSnapshot> w = hostedWorkspace()) {
        auto r = request();
        r.workspace = std::move(w);
        r.mobileContribution = std::move(c);
        return r;
    }

    TemporaryFolder temp;
    fs::path output = temp.path() / "Pending";
    std::shared_ptr<DiagnosticLog> log =
        std::make_shared<DiagnosticLog>(temp.path() / "Logs" / "mac-unified.jsonl");
    std::shared_ptr<WorkspaceSessionHistory> history = std::make_shared<WorkspaceSessionHistory>();
};

} // namespace

TEST_F(SupportBundleBuilderTest, AMinimalBundleHoldsFiveMembersThatUnzipAndTheManifestAgreeOn) {
    const auto builder = makeBuilder();
    const auto result = builder.build(request());

    EXPECT_EQ(result.bundleURL.parent_path(), output);
    EXPECT_TRUE(std::regex_match(result.bundleURL.filename().string(),
                                 std::regex("quandrel-report-0123456789abcdef0123456789abcdef-"
                                            "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\.zip")));
    EXPECT_EQ(namesIn(output), std::vector<std::string>{result.bundleURL.filename().string()}); // no staging left
    EXPECT_EQ(result.bytes, static_cast<std::int64_t>(fs::file_size(result.bundleURL)));
    const std::vector<std::string> members{"incident.json", "manifest.json", "report.json", "sources.json",
                                           "state-snapshot.json"};
    EXPECT_EQ(result.includedFiles, members);
    EXPECT_EQ(zipMembers(result.bundleURL), members);
    EXPECT_NE(runCommand("unzip -t " + quotedPath(result.bundleURL) + " 2>&1").find("No errors detected"),
              std::string::npos);

    const Json manifest = zipJson(result.bundleURL, "manifest.json");
    ASSERT_EQ(manifest["files"].size(), 4u);
    for (const auto& entry : manifest["files"]) {
        const std::string name = entry["name"];
        const std::string content = zipMember(result.bundleURL, name);
        EXPECT_EQ(entry["bytes"], content.size()) << name;
        EXPECT_EQ(runCommand("unzip -p " + quotedPath(result.bundleURL) + " " + name + " | sha256sum").substr(0, 64),
                  entry["sha256"])
            << name;
    }
    EXPECT_EQ(manifest["privacy"], "allowlisted-and-redacted");
    EXPECT_EQ(manifest["created_at_utc"], "2025-03-14T09:30:00Z");

    const Json sources = zipJson(result.bundleURL, "sources.json");
    EXPECT_EQ(sources["mode"], "desktop_only");
    EXPECT_EQ(sources["mobile_log_count"], 0);
    EXPECT_EQ(sources["diagnostic_collection"],
              Json::parse(R"({"candidate_count":0,"max_bytes":262144,"max_event_count":1000,"selected_count":0,
                              "truncated":false,"window_minutes":15})"));
    ASSERT_EQ(sources["sources"].size(), 1u);
    EXPECT_EQ(sources["sources"][0],
              Json::parse(R"({"category":"other","created_at_utc":"2025-03-14T09:30:00Z","event_count":0,
                              "includes_screenshot":false,"platform":"macos",
                              "report_id":"0123456789abcdef0123456789abcdef","source":"desktop",
                              "summary":"The shared screen froze.","workspace_state":"unknown"})"));
    EXPECT_EQ(zipJson(result.bundleURL, "state-snapshot.json"),
              Json::parse(R"({"available":false,"schema":"quandrel.support-bundle.v1"})"));
    EXPECT_EQ(zipJson(result.bundleURL, "incident.json"),
              Json::parse(R"({"detected_at_utc":"2025-03-14T09:30:00Z",
                              "evidence_window_end_at_utc":"2025-03-14T09:30:00Z",
                              "schema":"quandrel.support-bundle.v1","trigger":"manual"})"));
    const Json report = zipJson(result.bundleURL, "report.json");
    EXPECT_EQ(report["what_happened"], "It stopped after a minute.");
    EXPECT_EQ(report.size(), 11u);
    for (const auto& name : members) {
        EXPECT_TRUE(keysSorted(zipJson(result.bundleURL, name))) << name;
    }
    // Pretty-printed, "/" unescaped.
    EXPECT_NE(zipMember(result.bundleURL, "report.json").find("\n"), std::string::npos);
}

TEST_F(SupportBundleBuilderTest, TwoBuildsOfOneDraftGiveTwoArchivesAndRemoveIsSilent) {
    const auto builder = makeBuilder();
    const auto first = builder.build(request());
    const auto second = builder.build(request());
    EXPECT_NE(first.bundleURL, second.bundleURL);
    EXPECT_EQ(namesIn(output).size(), 2u);

    builder.remove(first);
    builder.remove(first); // already gone
    builder.remove(std::nullopt);
    EXPECT_EQ(namesIn(output), std::vector<std::string>{second.bundleURL.filename().string()});
}

TEST_F(SupportBundleBuilderTest, SystemSummaryDescribesTheRunningMachine) {
    auto r = request();
    r.includeSystemSummary = true;
    const auto result = makeBuilder().build(r);
    const std::string text = zipMember(result.bundleURL, "system-summary.json");
    const Json summary = Json::parse(text);
    std::string machine = runCommand("uname -m");
    machine.erase(machine.find_last_not_of('\n') + 1);
    EXPECT_EQ(summary["process_architecture"], machine);
    EXPECT_EQ(summary["platform"], "macos");
    EXPECT_EQ(summary.begin().key(), "active_processor_count");
    EXPECT_EQ((--summary.end()).key(), "schema");
    EXPECT_EQ(summary.size(), 9u);
    EXPECT_GT(summary["physical_memory_bytes"].get<std::uint64_t>(), 0u);
}

TEST_F(SupportBundleBuilderTest, LogsAskedForWithNothingInTheWindowGiveAnEmptyEventFile) {
    auto r = request();
    r.includeLogs = true;
    const auto result = makeBuilder().build(r);
    EXPECT_EQ(zipMember(result.bundleURL, "diagnostic-events.jsonl"), "");
    const Json manifest = zipJson(result.bundleURL, "manifest.json");
    const auto entry = std::find_if(manifest["files"].begin(), manifest["files"].end(),
                                    [](const Json& e) { return e["name"] == "diagnostic-events.jsonl"; });
    ASSERT_NE(entry, manifest["files"].end());
    EXPECT_EQ((*entry)["bytes"], 0);
    EXPECT_EQ((*entry)["sha256"], "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST_F(SupportBundleBuilderTest, MobileLinesWithoutLogsMakeACombinedBundleWithTheMobileFileOnly) {
    auto c = validContribution({}, supportReportID);
    c.diagnostics.recentLogs = {supportEventLine("a", "2025-03-14T09:26:00.000Z"),
                                supportEventLine("b", "2025-03-14T09:27:00.000Z")};
    c.diagnostics.eventCount = 2;
    c.diagnostics.viewerPhase = "streaming";
    c.environment = SupportReportContributionEnvironment{};
    c.environment->platform = "ipados";
    c.summary = "  Frozen screen.\n";
    const auto result = makeBuilder().build(withContribution(c));

    const auto members = zipMembers(result.bundleURL);
    EXPECT_NE(std::find(members.begin(), members.end(), "mobile-events.jsonl"), members.end());
    EXPECT_EQ(std::find(members.begin(), members.end(), "diagnostic-events.jsonl"), members.end());
    const std::string mobileFile = zipMember(result.bundleURL, "mobile-events.jsonl");
    EXPECT_EQ(std::count(mobileFile.begin(), mobileFile.end(), '\n'), 2);
    EXPECT_EQ(mobileFile.back(), '\n');

    const Json sources = zipJson(result.bundleURL, "sources.json");
    EXPECT_EQ(sources["mode"], "combined");
    EXPECT_EQ(sources["mobile_log_count"], 2);
    EXPECT_EQ(sources["diagnostic_collection"]["candidate_count"], 0);
    EXPECT_EQ(sources["diagnostic_collection"]["truncated"], false);
    ASSERT_EQ(sources["sources"].size(), 2u);
    const Json& mobile = sources["sources"][1];
    EXPECT_EQ(mobile["source"], "mobile");
    EXPECT_EQ(mobile["platform"], "ipados");
    EXPECT_EQ(mobile["event_count"], 2);
    EXPECT_EQ(mobile["category"], "crash");
    EXPECT_EQ(mobile["summary"], "Frozen screen.");
    EXPECT_EQ(mobile["viewer_phase"], "streaming");
    EXPECT_EQ(mobile["created_at_utc"], "2025-03-14T09:30:00Z");
    EXPECT_EQ(mobile["environment"], Json::parse(R"({"platform":"ipados"})"));
    EXPECT_FALSE(mobile.contains("deferred"));
    ASSERT_EQ(result.sources.size(), 2u);
    EXPECT_EQ(result.sources[1].eventCount, 2);
}

TEST_F(SupportBundleBuilderTest, TheSnapshotCarriesHashesNeverRawIdentifiers) {
    auto r = request();
    r.workspace = hostedWorkspace();
    const auto full = makeBuilder().build(r);
    const Json snapshot = zipJson(full.bundleURL, "state-snapshot.json");
    EXPECT_EQ(snapshot["request_id_hash"], SupportBundleBuilder::hashIdentifier(supportReportID, "request-1"));
    EXPECT_EQ(snapshot["session_id_hash"], SupportBundleBuilder::hashIdentifier(supportReportID, "workspace-1"));
    EXPECT_EQ(snapshot["diagnostic_run_id"], *DiagnosticRunID::make("request-1", "workspace-1", "connection-1"));
    EXPECT_EQ(snapshot["status"], "active");
    EXPECT_EQ(snapshot["local_role"], "host");
    EXPECT_EQ(snapshot["peer_platform"], "ipados");
    EXPECT_EQ(snapshot["last_outcome"], "none");
    EXPECT_EQ(snapshot["state_version"], 7);
    EXPECT_EQ(snapshot.size(), 14u);
    EXPECT_EQ(zipMember(full.bundleURL, "state-snapshot.json").find("workspace-1"), std::string::npos);

    r.workspace->requestID = "";
    r.workspace->peer.reset();
    r.workspace->lastOutcome = WorkspaceOutcome::identityChanged;
    const Json reduced = zipJson(makeBuilder().build(r).bundleURL, "state-snapshot.json");
    EXPECT_FALSE(reduced.contains("request_id_hash"));
    EXPECT_FALSE(reduced.contains("diagnostic_run_id"));
    EXPECT_FALSE(reduced.contains("peer_platform"));
    EXPECT_TRUE(reduced.contains("session_id_hash"));
    EXPECT_EQ(reduced["last_outcome"], "identity_changed");
}

TEST_F(SupportBundleBuilderTest, IncidentTimesFollowTheCallerOrTheUnexpectedExit) {
    auto r = request();
    r.incidentDetectedAtUTC = supportTime(1'741'944'000); // 09:20:00
    r.eventName = "screen_failed";
    Json incident = zipJson(makeBuilder().build(r).bundleURL, "incident.json");
    EXPECT_EQ(incident["detected_at_utc"], "2025-03-14T09:20:00Z");
    EXPECT_EQ(incident["evidence_window_end_at_utc"], "2025-03-14T09:20:30Z");
    EXPECT_EQ(incident["event_name"], "screen_failed");

    r.unexpectedExit = UnexpectedExitIncident{"launch-1", supportTime(1'741'940'000), supportTime(1'741'943'000)};
    incident = zipJson(makeBuilder().build(r).bundleURL, "incident.json");
    EXPECT_EQ(incident["detected_at_utc"], "2025-03-14T09:03:20Z");
    EXPECT_EQ(incident["evidence_window_end_at_utc"], "2025-03-14T09:03:20Z");
    EXPECT_EQ(incident["unexpected_exit"]["launch_id_hash"],
              SupportBundleBuilder::hashIdentifier(supportReportID, "launch-1"));
    EXPECT_EQ(incident["unexpected_exit"]["started_at_utc"], "2025-03-14T08:13:20Z");
    EXPECT_EQ(incident["unexpected_exit"]["detected_at_utc"], "2025-03-14T09:03:20Z");
}

TEST_F(SupportBundleBuilderTest, ADesktopLineThatAlsoArrivesFromTheMobileSideCountsForThisMac) {
    log->record("workspace", "workspace_busy", "failed", "ERROR");
    const auto desktopLines = DiagnosticEventLogger::sanitizedSupportLines(
        log->existingLogURLs(), 1000, std::chrono::system_clock::now(), 900, true);
    ASSERT_EQ(desktopLines.size(), 1u);

    auto c = validContribution({}, supportReportID);
    c.diagnostics.recentLogs = desktopLines;
    auto r = withContribution(c);
    r.includeLogs = true;
    const auto result = makeBuilder().build(r);
    const Json sources = zipJson(result.bundleURL, "sources.json");
    EXPECT_EQ(sources["diagnostic_collection"]["candidate_count"], 2);
    EXPECT_EQ(sources["diagnostic_collection"]["selected_count"], 2);
    EXPECT_EQ(sources["sources"][0]["event_count"], 1);
    EXPECT_EQ(sources["sources"][1]["event_count"], 1);
    const std::string events = zipMember(result.bundleURL, "diagnostic-events.jsonl");
    EXPECT_EQ(events, desktopLines[0] + "\n" + desktopLines[0] + "\n");
}

// A crash delivered at start (the collector writes its own log beside the service's)
// travels in the next report's event file: received, environment, frame and summary.
TEST_F(SupportBundleBuilderTest, ACrashRecordedAtStartTravelsInTheReportsEventFile) {
    auto collector = std::make_shared<CrashDiagnosticCollector>("mac_unified_app");
    const auto now = std::chrono::system_clock::now();
    const std::string callStacks = R"({"callStacks":[{"threadAttributed":true,"callStackRootFrames":[)"
                                   R"({"binaryUUID":"0123ABCD-0000-4000-8000-00000000CAFE",)"
                                   R"("offsetIntoBinaryTextSegment":4096}]}]})";
    platform::CrashDiagnostic crash{
        "1.4.0", {"212", "Debian 12", "x86_64", "pc"}, {callStacks}, std::nullopt, 11};
    collector->didReceive({{now - std::chrono::minutes(2), now, std::vector{crash}, std::nullopt}});

    auto r = request();
    r.includeLogs = true;
    const auto result = makeBuilder().build(r);
    std::vector<Json> crashRows;
    std::istringstream lines(zipMember(result.bundleURL, "diagnostic-events.jsonl"));
    for (std::string line; std::getline(lines, line);) {
        const Json row = Json::parse(line);
        if (row.value("event_id", "").rfind("crash.", 0) == 0) {
            crashRows.push_back(row);
        }
    }
    ASSERT_EQ(crashRows.size(), 4u);
    EXPECT_EQ(crashRows[0]["event_id"], "crash.system_diagnostic_received");
    EXPECT_EQ(crashRows[0]["details"]["signal_code"], "11");
    EXPECT_EQ(crashRows[1]["event_id"], "crash.report_environment");
    EXPECT_EQ(crashRows[2]["event_id"], "crash.stack_frame");
    EXPECT_EQ(crashRows[2]["details"]["binary_offset"], "4096");
    EXPECT_EQ(crashRows[3]["event_id"], "crash.stack_summary");
    EXPECT_EQ(crashRows[3]["details"]["stack_frame_count"], "1");
    EXPECT_EQ(crashRows[3]["details"]["diagnostic_report_code"],
              crashRows[0]["details"]["diagnostic_report_code"]);
    const Json sources = zipJson(result.bundleURL, "sources.json");
    EXPECT_EQ(sources["sources"][0]["event_count"], 4);
}

TEST_F(SupportBundleBuilderTest, ReportIDsMustBeThirtyTwoHexadecimalDigits) {
    const auto builder = makeBuilder();
    for (const std::string& id : {std::string(31, 'a'), std::string(33, 'a'), "g" + std::string(31, 'a'),
                                 std::string("0123456789abcdef-123456789abcdef")}) {
        auto r = request();
        r.draft.reportID = id;
        EXPECT_EQ(failure(builder, r), "The Report ID format is invalid.") << id;
    }
    EXPECT_FALSE(fs::exists(output)); // untouched: not even made

    auto upper = request();
    upper.draft.reportID = "0123456789ABCDEF0123456789ABCDEF";
    EXPECT_NO_THROW(builder.build(upper));
    EXPECT_TRUE(SupportBundleBuilder::isValidReportID("\xef\xbc\x90" + std::string(31, 'a'))); // full-width 0
}

TEST_F(SupportBundleBuilderTest, AMobileContributionMustBelongToThisReportWorkspaceAndPeer) {
    const auto builder = makeBuilder();
    struct Case {
        const char* name;
        SupportReportContribution contribution;
        std::optional<DesktopWorkspaceSnapshot> workspace;
        bool accepted;
    };
    auto recovering = hostedWorkspace();
    recovering.status = DesktopWorkspaceStatus::recovering;
    auto asClient = hostedWorkspace();
    asClient.localRole = DesktopWorkspaceRole::client;
    auto otherSession = hostedWorkspace();
    otherSession.sessionID = "workspace-2";
    auto marker = validContribution({}, supportReportID);
    marker.summary = "It showed the PRIVATE KEY dialog.";
    const std::vector<Case> cases{
        {"another report", validContribution({}, "fedcba9876543210fedcba9876543210"), hostedWorkspace(), false},
        {"no workspace", validContribution({}, supportReportID), std::nullopt, false},
        {"recovering", validContribution({}, supportReportID), recovering, false},
        {"client role", validContribution({}, supportReportID), asClient, false},
        {"other session", validContribution({}, supportReportID), otherSession, false},
        {"windows peer", validContribution({}, supportReportID), hostedWorkspace(WorkspacePlatform::windows),
         false},
        {"iPadOS peer, android source", validContribution({}, supportReportID, "android"), hostedWorkspace(), false},
        {"android peer, ios source", validContribution({}, supportReportID, "ios"),
         hostedWorkspace(WorkspacePlatform::android), false},
        {"forbidden marker", marker, hostedWorkspace(), false},
        {"iPadOS peer, ios source", validContribution({}, supportReportID, "ios"), hostedWorkspace(), true},
        {"iPadOS peer, ipados source", validContribution({}, supportReportID, "ipados"), hostedWorkspace(), true},
        {"android peer, android source", validContribution({}, supportReportID, "android"),
         hostedWorkspace(WorkspacePlatform::android), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(builder.canMergeMobileContribution(supportDraft(), c.workspace, c.contribution), c.accepted)
            << c.name;
        if (!c.accepted) {
            EXPECT_EQ(failure(builder, withContribution(c.contribution, c.workspace)), otherWorkspace) << c.name;
        }
    }
    EXPECT_TRUE(namesIn(output).empty()); // no staging folder or archive left

    // Recovering still reads as active for this Mac.
    const auto desktop = builder.sourceDescriptors(supportDraft(), recovering, std::nullopt, 0, 0,
                                                   std::chrono::system_clock::now());
    EXPECT_EQ(desktop[0].workspaceState, "active");

    auto unverified = validContribution({}, supportReportID);
    unverified.privacy = "raw";
    EXPECT_EQ(failure(builder, withContribution(unverified)), "The connected mobile diagnostics could not be verified.");
}

TEST_F(SupportBundleBuilderTest, ADeferralMustNameASessionTheHistoryKnows) {
    const auto builder = makeBuilder();
    auto c = validContribution({}, supportReportID);
    c.deferred = validDeferral();
    EXPECT_EQ(failure(builder, withContribution(c)), deferredMissing);
    EXPECT_FALSE(builder.canMergeMobileContribution(supportDraft(), hostedWorkspace(), c));
    auto plain = c;
    plain.deferred.reset();
    EXPECT_TRUE(builder.canMergeMobileContribution(supportDraft(), hostedWorkspace(), plain));

    const auto& d = *c.deferred;
    history->record({d.requestID, d.hostDeviceID, d.clientDeviceID, d.sessionID, d.connectionInstanceID,
                     std::chrono::system_clock::now()},
                    std::chrono::system_clock::now());
    EXPECT_TRUE(builder.canMergeMobileContribution(supportDraft(), hostedWorkspace(), c));
    const auto result = builder.build(withContribution(c));
    const Json deferred = zipJson(result.bundleURL, "sources.json")["sources"][1]["deferred"];
    EXPECT_EQ(deferred, Json::parse(R"({"connection_instance_id":"connection-0",
        "evidence_window_end_utc":"2025-03-14T09:25:00Z","evidence_window_start_utc":"2025-03-14T09:10:00Z",
        "incident_at_utc":"2025-03-14T09:20:00Z","reason":"screen.first_render_wait","session_id":"workspace-0"})"));
}

TEST_F(SupportBundleBuilderTest, ScreenshotsAreCheckedOneByOneAndNamedByPosition) {
    const auto builder = makeBuilder();
    const fs::path shots = temp.path() / "shots";
    fs::create_directories(shots);
    writeBytes(shots / "first.PNG", "png bytes");
    writeBytes(shots / "limit.jpeg", std::string(5'242'880, 'j'));
    writeBytes(shots / "over.jpg", std::string(5'242'881, 'j'));
    writeBytes(shots / "note.gif", "gif");
    ASSERT_EQ(::mkfifo((shots / "pipe.png").c_str(), 0600), 0);

    auto r = request();
    r.screenshotURLs = {shots / "first.PNG", shots / "limit.jpeg"};
    const auto result = builder.build(r);
    EXPECT_EQ(zipMember(result.bundleURL, "screenshot-01.png"), "png bytes");
    EXPECT_EQ(zipMember(result.bundleURL, "screenshot-02.jpeg").size(), 5'242'880u);
    builder.remove(result);

    for (const auto& list : std::vector<std::vector<fs::path>>{
             std::vector<fs::path>(5, shots / "first.PNG"),
             {shots / "first.PNG", shots / "over.jpg"},
             {shots / "note.gif"},
             {shots / "missing.png"},
             {shots / "pipe.png"}, // refused at once, never waited on
         }) {
        r.screenshotURLs = list;
        EXPECT_EQ(failure(builder, r), createFailed) << list.back();
    }
    EXPECT_TRUE(namesIn(output).empty());
}

TEST_F(SupportBundleBuilderTest, AnArchiveAboveTenMebibytesIsRefusedAndDeleted) {
    const fs::path shots = temp.path() / "shots";
    fs::create_directories(shots);
    auto r = request();
    for (const char* name : {"a.png", "b.png", "c.png"}) {
        writeBytes(shots / name, randomText(5'242'880));
        r.screenshotURLs.push_back(shots / name);
    }
    EXPECT_EQ(failure(makeBuilder(), r), tooLarge);
    EXPECT_TRUE(namesIn(output).empty());

    auto archiver = std::make_shared<FakeArchiver>();
    const auto builder = makeBuilder(archiver);
    archiver->size = 10'485'760;
    EXPECT_EQ(builder.build(request()).bytes, 10'485'760);
    archiver->size = 10'485'761;
    EXPECT_EQ(failure(builder, request()), tooLarge);
}

TEST_F(SupportBundleBuilderTest, ArchiverFailuresKeepTheirUserTexts) {
    auto archiver = std::make_shared<FakeArchiver>();
    const auto builder = makeBuilder(archiver);
    archiver->failure = platform::ArchiveError::cannotCreate("cannot start");
    EXPECT_EQ(failure(builder, request()), createFailed);
    archiver->failure = platform::ArchiveError::addFailed("member");
    EXPECT_EQ(failure(builder, request()), compressFailed);
    archiver->failure = platform::ArchiveError::closeFailed("disk full");
    EXPECT_EQ(failure(builder, request()), compressFailed);
    EXPECT_TRUE(namesIn(output).empty());

    // An installed lookup supplies the text.
    SupportReportingText::install([](const std::string& key, const std::string&) { return "T:" + key; });
    EXPECT_EQ(failure(builder, request()), "T:Support.Reporting.BundleCompressFailed");
    SupportReportingText::install(nullptr);
}

TEST_F(SupportBundleBuilderTest, AnOutputFolderThatCannotBeMadeIsTheFileSystemsError) {
    writeBytes(temp.path() / "file", "x");
    SupportBundleBuilder builder(log, temp.path() / "file" / "Pending", history);
    EXPECT_THROW(builder.build(request()), platform::FileError);
}

TEST(SupportBundleHelpers, HashesCategoriesAndTheDefaultFolder) {
    const std::string a = SupportBundleBuilder::hashIdentifier(supportReportID, "request-1");
    EXPECT_TRUE(std::regex_match(a, std::regex("id-[0-9a-f]{16}")));
    EXPECT_NE(a, SupportBundleBuilder::hashIdentifier("fedcba9876543210fedcba9876543210", "request-1"));
    EXPECT_EQ(a, SupportBundleBuilder::hashIdentifier(supportReportID, "request-1"));
    const Bytes digest = platform::sha256(bytesOf(std::string(supportReportID) + ":"));
    EXPECT_EQ(SupportBundleBuilder::hashIdentifier(supportReportID, ""),
              "id-" + hexEncodeLower(ByteView(digest.data(), 8)));

    for (const auto& [label, code] : std::vector<std::pair<std::string, std::string>>{
             {"Crash and UPDATE", "update"}, {"crash", "crash"}, {"App CRASHED", "crash"}, {"Screen", "other"}}) {
        EXPECT_EQ(SupportBundleBuilder::mapCategory(label), code) << label;
    }

    TemporaryFolder temp;
    temp.pointUserFoldersHere();
    const auto data = platform::userDataDirectory();
    ASSERT_TRUE(data);
    EXPECT_EQ(SupportBundleBuilder::defaultOutputRoot(), *data / "Quandrel" / "Support" / "Pending");
}

} // namespace
} // namespace support_bundle_builder_tests
