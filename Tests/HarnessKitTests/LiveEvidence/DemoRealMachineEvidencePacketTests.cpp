#include "HarnessKit/LiveEvidence/DemoRealMachineEvidenceSmoke.hpp"

#include "HarnessKitTests/HarnessSupport/HarnessDocumentTestSupport.hpp"
#include "HarnessKit/LiveEvidence/DemoLiveSessionHandoffConsumer.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>

namespace quandrel {
namespace mvp_real_machine_evidence_packet_tests {
namespace {

using platform::Json;
namespace Smoke = DemoRealMachineEvidenceSmoke;

const std::string_view packet = Smoke::fixturePacketJSON;

// The embedded packet's values as a session package of the Windows tooling.
Json sessionPackage() {
    const Json p = platform::parseJsonObject(packet);
    return Json{{"marker", "MVP_REAL_MACHINE_SESSION_PACKAGE_OK"},
                {"status", "anything the tooling wrote"},
                {"windows",
                 {{"pairingTarget", p["pairingTarget"]},
                  {"displayTarget", p["displayTarget"]},
                  {"liveServeCommand", p["windowsLiveServeCommand"]},
                  {"liveClipboardCommand", p["windowsClipboardCommand"]},
                  {"liveClipboardArtifact", p["windowsClipboardArtifact"]}}},
                {"mac", {{"ownerTask", "QV-TASK-0224"}, {"expectedEvidence", p["expectedEvidence"]}}}};
}

// Where reading and checking the bytes ends: "valid", the evidence error's text,
// the reader's or decoder's failure as kind and path, or a target's refusal.
std::string outcome(const std::string& text) {
    try {
        Smoke::validate(Smoke::parsePacket(bytesOf(text)));
        return "valid";
    } catch (const DemoRealMachineEvidenceSmokeError& error) {
        return error.what();
    } catch (const platform::JsonReadError& error) {
        if (error.kind == platform::JsonReadError::Case::invalidJson) {
            return "reader: not JSON"; // the parser's own words follow
        }
        return "reader: " + std::to_string(static_cast<int>(error.kind)) + " " + error.key;
    } catch (const DemoLiveSessionHandoffConsumerError& error) {
        return error.what();
    }
}

std::string reader(platform::JsonReadError::Case kind, const std::string& key) {
    return "reader: " + std::to_string(static_cast<int>(kind)) + " " + key;
}

TEST(DemoRealMachineEvidencePacket, TheEmbeddedPacketReadsAsItsTableAndTargetsLoopback) {
    const auto read = Smoke::parsePacket(bytesOf(packet));
    EXPECT_NO_THROW(Smoke::validate(read));
    EXPECT_EQ(read.marker, "MVP_REAL_MACHINE_MAC_EVIDENCE_PACKET_READY");
    EXPECT_EQ(read.windowsClipboardArtifact,
              ".tmp\\windows-mvp-direct-live-serve-live\\clipboard-offer-current.json");
    EXPECT_EQ(read.expectedResultPath,
              "coordination/results/QV-TASK-0224-apple-real-machine-mvp-evidence-result.md");
    EXPECT_EQ(
        read.expectedEvidence,
        (std::vector<std::string>{"pairing.challenge", "clipboard_ui_phase: offer_received", "frame_ready"}));
    // A default run dials what the packet names: this machine only.
    for (const auto& target : {read.pairingTarget, read.displayTarget}) {
        const auto endpoint = DemoLiveSessionEndpoint::parse(target);
        in_addr address{};
        ASSERT_EQ(::inet_pton(AF_INET, endpoint.host.c_str(), &address), 1) << target;
        EXPECT_EQ(ntohl(address.s_addr) >> 24, 127u) << target;
    }
    EXPECT_EQ(DemoLiveSessionEndpoint::parse(read.pairingTarget).port, 48223);
    EXPECT_EQ(DemoLiveSessionEndpoint::parse(read.displayTarget).port, 48224);
}

TEST(DemoRealMachineEvidencePacket, ReadingAndCheckingStopAtTheFirstFault) {
    using Case = platform::JsonReadError::Case;
    const std::string full = std::string(packet);
    const auto edit = [&](const testing::JsonEdit& change) { return testing::edited(packet, change); };
    const auto package = [&](const testing::JsonEdit& change) {
        Json document = sessionPackage();
        change(document);
        return document.dump(2);
    };
    struct Row {
        const char* name;
        std::string text;
        std::string expected;
    };
    const std::vector<Row> rows{
        {"top-level array", "[" + full + "]", "Invalid MVP real-machine evidence packet field: marker"},
        {"bare string", R"("MVP_REAL_MACHINE_MAC_EVIDENCE_PACKET_READY")", reader(Case::notAnObject, "")},
        {"not JSON", "{\"marker\": ", "reader: not JSON"},
        {"marker missing", edit([](Json& d) { d.erase("marker"); }),
         "Invalid MVP real-machine evidence packet field: marker"},
        {"marker null", edit([](Json& d) { d["marker"] = nullptr; }),
         "Invalid MVP real-machine evidence packet field: marker"},
        {"marker 42", edit([](Json& d) { d["marker"] = 42; }),
         "Invalid MVP real-machine evidence packet field: marker"},
        {"marker true", edit([](Json& d) { d["marker"] = true; }),
         "Invalid MVP real-machine evidence packet field: marker"},
        {"marker in lower case",
         edit([](Json& d) { d["marker"] = "mvp_real_machine_mac_evidence_packet_ready"; }),
         "Unexpected MVP real-machine evidence packet marker: mvp_real_machine_mac_evidence_packet_ready"},
        {"marker with a trailing blank",
         edit([](Json& d) { d["marker"] = "MVP_REAL_MACHINE_MAC_EVIDENCE_PACKET_READY "; }),
         "Unexpected MVP real-machine evidence packet marker: MVP_REAL_MACHINE_MAC_EVIDENCE_PACKET_READY "},
        {"empty marker", edit([](Json& d) { d["marker"] = ""; }),
         "Unexpected MVP real-machine evidence packet marker: "},
        {"no clipboard artifact", edit([](Json& d) { d.erase("windowsClipboardArtifact"); }),
         reader(Case::missingKey, "windowsClipboardArtifact")},
        {"empty clipboard artifact", edit([](Json& d) { d["windowsClipboardArtifact"] = ""; }), "valid"},
        {"evidence null", edit([](Json& d) { d["expectedEvidence"] = nullptr; }),
         reader(Case::missingKey, "expectedEvidence")},
        {"session package", package([](Json&) {}), "valid"},
        {"package task in lower case", package([](Json& d) { d["mac"]["ownerTask"] = "qv-task-0224"; }),
         "Invalid MVP real-machine evidence packet field: task"},
        {"package without status", package([](Json& d) { d.erase("status"); }),
         reader(Case::missingKey, "status")},
        {"package without mac", package([](Json& d) { d.erase("mac"); }), reader(Case::missingKey, "mac")},
        {"package windows half before mac", package([](Json& d) {
             d["windows"].erase("liveClipboardArtifact");
             d["mac"].erase("ownerTask");
         }),
         reader(Case::missingKey, "windows.liveClipboardArtifact")},
        {"package clipboard command", package([](Json& d) {
             d["windows"]["liveClipboardCommand"] = "Quandrel.Host clipboard-offer-current-json";
         }),
         "Invalid MVP real-machine evidence packet field: windowsClipboardCommand"},
        {"shorter result path", edit([](Json& d) {
             d["expectedResultPath"] = "results/QV-TASK-0224-apple-real-machine-mvp-evidence-result.md";
         }),
         "valid"},
        {"result path with the task only",
         edit([](Json& d) { d["expectedResultPath"] = "coordination/results/QV-TASK-0224.md"; }),
         "Invalid MVP real-machine evidence packet field: expectedResultPath"},
        {"output root with a forward slash", edit([](Json& d) {
             d["windowsLiveServeCommand"] =
                 "powershell -File scripts/smoke/windows-mvp-direct-live-serve.ps1 "
                 "-OutputRoot .tmp/windows-mvp-direct-live-serve-live";
         }),
         "Invalid MVP real-machine evidence packet field: windowsLiveServeCommand"},
        {"output root without the script", edit([](Json& d) {
             d["windowsLiveServeCommand"] = "powershell -OutputRoot .tmp\\windows-mvp-direct-live-serve-live";
         }),
         "Invalid MVP real-machine evidence packet field: windowsLiveServeCommand"},
        {"clipboard command naming only the artifact", edit([](Json& d) {
             d["windowsClipboardCommand"] =
                 "host > .tmp\\windows-mvp-direct-live-serve-live\\clipboard-offer-current.json";
         }),
         "valid"},
        {"evidence reordered with extras", edit([](Json& d) {
             d["expectedEvidence"] = Json::array(
                 {"frame_ready", "pairing.challenge", "clipboard_ui_phase: offer_received", "more"});
         }),
         "valid"},
        {"evidence without the blank", edit([](Json& d) {
             d["expectedEvidence"] =
                 Json::array({"pairing.challenge", "clipboard_ui_phase:offer_received", "frame_ready"});
         }),
         "Invalid MVP real-machine evidence packet field: expectedEvidence"},
        {"rules 2 and 6 broken", edit([](Json& d) {
             d["task"] = "QV-TASK-0225";
             d["expectedEvidence"] = Json::array();
         }),
         "Invalid MVP real-machine evidence packet field: task"},
        {"pairing target host", edit([](Json& d) { d["pairingTarget"] = "host"; }),
         "Invalid MVP live-session Apple target: host"},
        {"both targets malformed", edit([](Json& d) {
             d["pairingTarget"] = "host";
             d["displayTarget"] = "other";
         }),
         "Invalid MVP live-session Apple target: host"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(outcome(row.text), row.expected);
    }
}

TEST(DemoRealMachineEvidencePacket, APackageAndTheFlatPacketOfItsValuesReadAlike) {
    const auto fromPackage = Smoke::parsePacket(bytesOf(sessionPackage().dump()));
    EXPECT_EQ(fromPackage, Smoke::parsePacket(bytesOf(packet)));
    EXPECT_EQ(fromPackage.marker, Smoke::packetMarker);
    const auto reshaped =
        Smoke::parsePacket(bytesOf(testing::reshaped(platform::parseJsonObject(packet)).dump()));
    EXPECT_EQ(reshaped, fromPackage);
}

} // namespace
} // namespace mvp_real_machine_evidence_packet_tests
} // namespace quandrel
