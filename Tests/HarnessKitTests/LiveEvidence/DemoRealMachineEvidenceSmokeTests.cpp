#include "HarnessKit/Discovery/PairingClientCoreSmoke.hpp"
#include "HarnessKit/LiveEvidence/DemoRealMachineEvidenceSmoke.hpp"

#include "Core/Discovery/PairingClientCore.hpp"
#include "HarnessKitTests/LoopbackHarness/HarnessFixture.hpp"
#include "HarnessKitTests/Protocol/ScriptedPeer.hpp"
#include "HarnessKit/Display/DisplayFrameTcpClient.hpp"
#include "HarnessKit/HarnessSupport/HarnessDocument.hpp"
#include "TestSupport/TestSupport.hpp"
#include "TestSupport/ThrownError.hpp"

#include <deque>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <tuple>

namespace quandrel {
namespace mvp_real_machine_evidence_smoke_tests {
namespace {

namespace fs = std::filesystem;
namespace Smoke = DemoRealMachineEvidenceSmoke;
using platform::Json;
using testing::ScriptedPeer;

// A Windows pairing listener: reads the start, answers the sample challenge.
std::unique_ptr<ScriptedPeer> pairingListener() {
    return std::make_unique<ScriptedPeer>([](int socket, const std::shared_future<void>&) {
        (void)readFramedPayload(FrameCodec{}, socket);
        writeAll(testing::framedJson(PairingClientCoreSmoke::sampleChallenge().toJson()), socket);
    });
}

// A Windows display server sending one frame, the sample one unless changed.
std::unique_ptr<ScriptedPeer> displayServer(const std::function<void(Json&)>& change = {}) {
    Json frame =
        platform::parseJsonObject(textViewOf(encodedSampleDisplayFrame(FrameCodec{})).substr(4));
    if (change) {
        change(frame);
    }
    return std::make_unique<ScriptedPeer>(std::vector<Bytes>{testing::framedJson(frame)});
}

// A port that refuses connections, for as long as the tests run.
std::uint16_t closedPort() {
    static std::deque<quandrel::testing::RefusingLoopbackPort> held;
    return held.emplace_back().port();
}

Bytes packetFor(std::uint16_t pairingPort, std::uint16_t displayPort,
                const std::function<void(Json&)>& change = {}) {
    Json packet = platform::parseJsonObject(Smoke::fixturePacketJSON);
    packet["pairingTarget"] = "127.0.0.1:" + std::to_string(pairingPort);
    packet["displayTarget"] = "127.0.0.1:" + std::to_string(displayPort);
    if (change) {
        change(packet);
    }
    return bytesOf(packet.dump(2));
}

std::size_t lineFeeds(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(DemoRealMachineEvidenceSmoke, BothLanesCaptureTheEvidenceAndRenderTheFixture) {
    testing::TemporaryFolder folder;
    const auto pairing = pairingListener();
    const auto display = displayServer();
    const auto result =
        Smoke::run(packetFor(pairing->port(), display->port()), "packet.json", 10, folder.path());
    EXPECT_EQ(result.overallStatus(), "real_machine_evidence_captured");
    EXPECT_EQ(result.pinDisplay, PairingClientCoreSmoke::sampleChallenge().pinDisplay);
    // The recorded hand-off carries the packet's targets, not the hand-off's own.
    EXPECT_EQ(result.snapshot.liveDisplayDemo.pairingTarget, result.pairingTarget);
    EXPECT_EQ(result.snapshot.liveDisplayDemo.displayTarget, result.displayTarget);
    ASSERT_TRUE(result.snapshot.guidedMvpSession);
    EXPECT_EQ(result.snapshot.guidedMvpSession->overallStatus, "guided_mvp_session_ready");

    std::string expected = testing::harnessFixture("real-machine-evidence.txt", "", folder.path().string());
    for (const auto& [mark, port] : {std::pair{std::string("@PAIRING_PORT@"), pairing->port()},
                                     std::pair{std::string("@DISPLAY_PORT@"), display->port()}}) {
        if (const auto at = expected.find(mark); at != std::string::npos) {
            expected.replace(at, mark.size(), std::to_string(port));
        }
    }
    const std::string report = DemoRealMachineEvidenceSmokeReport::render(result);
    EXPECT_EQ(report, expected);
    EXPECT_EQ(lineFeeds(report), 43u);
}

// The embedded packet dials 127.0.0.2: with nothing there, both lanes are blocked
// and the run still ends with a result.
TEST(DemoRealMachineEvidenceSmoke, ADefaultRunFromAnEmptyFolderReportsBothLanesBlocked) {
    testing::TemporaryFolder folder;
    const auto result = Smoke::run(std::nullopt, "ignored", 5, folder.path());
    EXPECT_EQ(result.packetSource, "embedded-real-machine-evidence-packet-fixture");
    EXPECT_EQ(result.pairingTarget.host, "127.0.0.2");
    EXPECT_EQ(result.packagePhase, "packet_ready");
    EXPECT_EQ(result.pairingPhase, "blocked_unreachable");
    EXPECT_EQ(result.displayPhase, "blocked_unreachable");
    ASSERT_TRUE(result.pairingBlocker && result.displayBlocker);
    EXPECT_NE(result.pairingBlocker->find("Connection refused"), std::string::npos) << *result.pairingBlocker;
    EXPECT_EQ(result.pairingBlocker, result.displayBlocker);
    EXPECT_FALSE(result.pairingId || result.pinDisplay || result.displayPreview);
    EXPECT_EQ(result.clipboardPhase, "offer_received");
    EXPECT_EQ(result.clipboardSource,
              "embedded-current-clipboard-offer-fixture; missing_artifact=" +
                  (folder.path() / ".tmp/windows-mvp-direct-live-serve-live/clipboard-offer-current.json")
                      .string());
    EXPECT_EQ(result.snapshot.liveDisplayDemo.failureReason,
              "Live display evidence blocked: " + *result.displayBlocker);
    EXPECT_EQ(result.snapshot.guidedMvpSession->overallStatus, "guided_mvp_session_waiting_for_live_peer");
    EXPECT_EQ(result.overallStatus(), "blocked_waiting_for_windows_live_serve");
}

TEST(DemoRealMachineEvidenceSmoke, LaneFaultsAreRecordedAndLaterLanesStillRun) {
    testing::TemporaryFolder folder;
    struct Row {
        const char* name;
        std::function<std::unique_ptr<ScriptedPeer>()> pairing;
        std::function<std::unique_ptr<ScriptedPeer>()> display;
        const char* pairingPhase;
        const char* displayPhase;
        std::string displayBlocker; // a part of it; empty: no blocker
    };
    const auto silent = [] {
        return std::make_unique<ScriptedPeer>(std::vector<Bytes>{}, /*holdOpen=*/true);
    };
    const auto closing = [] { return std::make_unique<ScriptedPeer>(std::vector<Bytes>{}); };
    const std::vector<Row> rows{
        {"silent pairing listener", silent, [] { return displayServer(); }, "blocked_unreachable",
         "frame_ready", ""},
        {"display closes at once", pairingListener, closing, "connected", "blocked_unreachable",
         "Frame header is incomplete."},
        {"frame failing its check", pairingListener,
         [] { return displayServer([](Json& frame) { frame["payload_base64"] = "AAAA"; }); }, "connected",
         "blocked_unreachable", "byte_length must match decoded payload size"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto pairing = row.pairing();
        const auto display = row.display();
        const auto result =
            Smoke::run(packetFor(pairing->port(), display->port()), std::nullopt, 0.2, folder.path());
        EXPECT_EQ(result.pairingPhase, row.pairingPhase) << result.pairingBlocker.value_or("");
        EXPECT_EQ(result.displayPhase, row.displayPhase) << result.displayBlocker.value_or("");
        EXPECT_EQ(result.clipboardPhase, "offer_received");
        if (row.displayBlocker.empty()) {
            EXPECT_FALSE(result.displayBlocker);
        } else {
            ASSERT_TRUE(result.displayBlocker);
            EXPECT_NE(result.displayBlocker->find(row.displayBlocker), std::string::npos)
                << *result.displayBlocker;
            EXPECT_EQ(result.pairingId, PairingClientCoreSmoke::sampleChallenge().pairingId);
            EXPECT_EQ(result.snapshot.guidedMvpSession->overallStatus,
                      "guided_mvp_session_waiting_for_live_peer");
        }
    }
}

// A peer's text in a blocker cannot forge a report line of its own.
TEST(DemoRealMachineEvidenceSmoke, AFrameTypeWithALineFeedStaysOnTheBlockersLine) {
    testing::TemporaryFolder folder;
    const auto display = displayServer(
        [](Json& frame) { frame["type"] = "display.frame\noverall_status: real_machine_evidence_captured"; });
    const auto result = Smoke::run(packetFor(closedPort(), display->port()), std::nullopt, 10, folder.path());
    ASSERT_TRUE(result.displayBlocker);
    EXPECT_NE(result.displayBlocker->find('\n'), std::string::npos) << *result.displayBlocker;
    const std::string report = DemoRealMachineEvidenceSmokeReport::render(result);
    EXPECT_EQ(lineFeeds(report), 43u);
    EXPECT_NE(report.find("\ndisplay_blocker: "), std::string::npos);
    EXPECT_NE(report.find("\noverall_status: blocked_waiting_for_windows_live_serve\n"), std::string::npos);
    EXPECT_EQ(report.find("\noverall_status: real_machine_evidence_captured"), std::string::npos);
}

TEST(DemoRealMachineEvidenceSmoke, ThePacketSourceRules) {
    testing::TemporaryFolder empty;
    testing::TemporaryFolder withFile;
    const Bytes packet = packetFor(closedPort(), closedPort());
    const fs::path defaultFile = withFile.path() / Smoke::defaultPacketPath;
    fs::create_directories(defaultFile.parent_path());
    std::ofstream(defaultFile, std::ios::binary)
        .write(reinterpret_cast<const char*>(packet.data()), static_cast<std::streamsize>(packet.size()));
    EXPECT_EQ(Smoke::run(packet, std::nullopt, 5, empty.path()).packetSource, "provided-json");
    EXPECT_EQ(Smoke::run(packet, "label", 5, empty.path()).packetSource, "label");
    EXPECT_EQ(Smoke::run(packet, "", 5, empty.path()).packetSource, "");
    EXPECT_EQ(Smoke::run(std::nullopt, "label", 5, withFile.path()).packetSource, Smoke::defaultPacketPath);

    testing::TemporaryFolder withFolder;
    fs::create_directories(withFolder.path() / Smoke::defaultPacketPath);
    EXPECT_THROW((void)Smoke::run(std::nullopt, std::nullopt, 5, withFolder.path()),
                 HarnessDocumentFileError);
}

// Checked before anything is read: a folder at the default path would fail otherwise.
TEST(DemoRealMachineEvidenceSmoke, ATimeOutOutsideItsRangeIsRefusedFirst) {
    testing::TemporaryFolder folder;
    fs::create_directories(folder.path() / Smoke::defaultPacketPath);
    for (const double timeout :
         {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity(), 2147484.0}) {
        SCOPED_TRACE(timeout);
        EXPECT_THROW((void)Smoke::run(std::nullopt, std::nullopt, timeout, folder.path()),
                     DemoRealMachineEvidenceTimeoutError);
    }
}

TEST(DemoRealMachineEvidenceSmoke, AnArtifactThatIsNoRegularFileOrNoOfferEndsTheRun) {
    testing::TemporaryFolder folder;
    const fs::path live = folder.path() / ".tmp/windows-mvp-direct-live-serve-live";
    fs::create_directories(live);
    const fs::path fifo = live / "clipboard-offer-current.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto fromFifo = testing::thrownError<HarnessDocumentFileError>(
        [&] { (void)Smoke::run(packetFor(closedPort(), closedPort()), std::nullopt, 5, folder.path()); });
    ASSERT_TRUE(fromFifo);
    EXPECT_EQ(fromFifo->path, fifo);

    const auto fromDevice = testing::thrownError<HarnessDocumentFileError>([&] {
        (void)Smoke::run(packetFor(closedPort(), closedPort(),
                                   [](Json& p) { p["windowsClipboardArtifact"] = "/dev/zero"; }),
                         std::nullopt, 5, folder.path());
    });
    ASSERT_TRUE(fromDevice);
    EXPECT_EQ(fromDevice->path, "/dev/zero");

    fs::remove(fifo);
    std::ofstream(fifo) << R"({"type": "clipboard.offer"})";
    EXPECT_ANY_THROW((void)Smoke::run(packetFor(closedPort(), closedPort()), std::nullopt, 5, folder.path()));
}

TEST(DemoRealMachineEvidenceSmokeReport, StatusAbsentAndEmptyValuesAndTheEvidenceList) {
    testing::TemporaryFolder folder;
    auto result = Smoke::run(packetFor(closedPort(), closedPort()), std::nullopt, 5, folder.path());
    const auto line = [](const DemoRealMachineEvidenceSmokeResult& r, const std::string& key) {
        const std::string report = DemoRealMachineEvidenceSmokeReport::render(r);
        const auto at = report.find("\n" + key + ": ");
        return at == std::string::npos ? std::string("<none>")
                                       : report.substr(at + 1, report.find('\n', at + 1) - at - 1);
    };
    EXPECT_EQ(line(result, "pairing_id"), "pairing_id: none");
    EXPECT_EQ(line(result, "display_preview_payload_bytes"), "display_preview_payload_bytes: 0");
    result.pairingId = "";
    EXPECT_EQ(line(result, "pairing_id"), "pairing_id: ");
    for (const auto& [pairing, display, status] :
         {std::tuple{"connected", "frame_ready", "real_machine_evidence_captured"},
          std::tuple{"Connected", "frame_ready", "blocked_waiting_for_windows_live_serve"},
          std::tuple{"connected", "frame_ready ", "blocked_waiting_for_windows_live_serve"}}) {
        result.pairingPhase = pairing;
        result.displayPhase = display;
        EXPECT_EQ(line(result, "overall_status"), std::string("overall_status: ") + status);
    }
    result.packet.expectedEvidence = {"frame_ready"};
    EXPECT_EQ(line(result, "expected_evidence"), "expected_evidence: frame_ready");
    result.packet.expectedEvidence = {};
    EXPECT_EQ(line(result, "expected_evidence"), "expected_evidence: ");
    result.snapshot.guidedMvpSession.reset();
    EXPECT_EQ(line(result, "guided_session_status"), "guided_session_status: missing");
    EXPECT_EQ(line(result, "guided_display_blocker"), "guided_display_blocker: none");
}

} // namespace
} // namespace mvp_real_machine_evidence_smoke_tests
} // namespace quandrel
