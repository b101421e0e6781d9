#include "HarnessKit/DemoPackage/DemoLaunchpadRealDisplayConsumer.hpp"

#include "HarnessKitTests/HarnessSupport/HarnessDocumentTestSupport.hpp"

#include <gtest/gtest.h>

namespace quandrel {
namespace mvp_launchpad_format_tests {
namespace {

using platform::Json;
using testing::ReadCase;

const std::string hostProgram =
    "dotnet run --project code/windows/src/Quandrel.Host/Quandrel.Host.csproj -- ";
const std::string_view& document = DemoLaunchpadRealDisplayConsumer::fixtureJSON;

WindowsDemoLaunchpad fixture() {
    return WindowsDemoLaunchpad::decode(DemoLaunchpadRealDisplayConsumer::fixtureData());
}

TEST(WindowsDemoLaunchpad, EmbeddedLaunchpadDecodesToItsTable) {
    const std::string artifacts = ".tmp/windows-display-capture-serve-once-artifacts/";
    WindowsDemoLaunchpad expected;
    expected.marker = "WINDOWS_MVP_LAUNCHPAD_OK";
    expected.package = {"WINDOWS_MVP_DEMO_PACKAGE_OK",
                        ".tmp/windows-mvp-launchpad/package/mvp-demo-package.json",
                        ".tmp/windows-mvp-launchpad/package/mvp-demo-package.md",
                        ".tmp/windows-mvp-demo-package/full-stack/summary.json"};
    expected.host = {"windows-host-demo-001", "Windows MVP Demo Host", "_quandrel._tcp.local.", 48221};
    expected.pairingEndpoint = {
        "Select WIN-DEMO-HOST at _quandrel._tcp:48223 (device win-host-prelive-artifacts, protocol 0.1)",
        "_quandrel._tcp",
        "WIN-DEMO-HOST",
        "48223",
        "win-host-prelive-artifacts",
        "0.1"};
    auto& capture = expected.realDisplayCapture;
    capture.marker = "WINDOWS_DISPLAY_CAPTURE_SERVE_ONCE_ARTIFACTS_OK";
    capture.summary = ".tmp/windows-mvp-launchpad/real-display-capture-serve/summary.json";
    capture.log = ".tmp/windows-mvp-launchpad/windows-display-capture-serve-once.log";
    capture.command = "powershell -NoProfile -ExecutionPolicy Bypass -File "
                      "scripts/smoke/windows-display-capture-serve-once-artifacts.ps1";
    capture.endpoint = {"127.0.0.1", 48224,
                        hostProgram + "display-frame-serve-file-once-json \"" + artifacts +
                            "captured-display-frame.json\" 48224 30",
                        hostProgram + "display-frame-connect-once-json 127.0.0.1 48224 30"};
    capture.frame = {"session-display-capture-001",
                     "display-capture-stream-001",
                     1,
                     480,
                     270,
                     "image/png",
                     "rgba8",
                     94965,
                     "dd17372af6796b7f4a150f60930f7f693d47c4a8b62d4f365c89893080ddea65"};
    capture.artifacts = {artifacts + "captured-display-frame.json",
                         artifacts + "display-capture-serve-file-once.json",
                         artifacts + "display-capture-serve-file-once.stderr.txt",
                         artifacts + "display-capture-connect-once.json"};
    capture.appleNext =
        "Mac can connect a display.frame TCP client to the real captured Windows frame serve-once "
        "command after Windows runs this artifact smoke.";

    const auto decoded = fixture();
    EXPECT_EQ(decoded.package, expected.package);
    EXPECT_EQ(decoded.host, expected.host);
    EXPECT_EQ(decoded.pairingEndpoint, expected.pairingEndpoint);
    EXPECT_EQ(decoded.realDisplayCapture.endpoint, capture.endpoint);
    EXPECT_EQ(decoded.realDisplayCapture.frame, capture.frame);
    EXPECT_EQ(decoded.realDisplayCapture.artifacts, capture.artifacts);
    EXPECT_EQ(decoded, expected);
    EXPECT_EQ(fixture(), decoded);
    EXPECT_EQ(decoded.realDisplayCapture.artifacts.requiredPaths(),
              (std::vector<std::string>{capture.artifacts.capturedFrameJson, capture.artifacts.serverJson,
                                        capture.artifacts.clientJson}));

    testing::expectKeysInOrder(
        document, {{"", {"marker", "package", "host", "pairingEndpoint", "realDisplayCapture"}},
                   {"/package", {"marker", "json", "markdown", "generatedFrom"}},
                   {"/host", {"deviceId", "displayName", "serviceName", "servicePort"}},
                   {"/pairingEndpoint", {"summary", "service", "hostName", "port", "deviceId", "protocol"}},
                   {"/realDisplayCapture",
                    {"marker", "summary", "log", "command", "endpoint", "frame", "artifacts", "appleNext"}},
                   {"/realDisplayCapture/endpoint", {"host", "port", "command", "clientCommand"}},
                   {"/realDisplayCapture/frame",
                    {"sessionId", "streamId", "frameIndex", "width", "height", "codec", "pixelFormat",
                     "byteLength", "sha256"}},
                   {"/realDisplayCapture/artifacts",
                    {"capturedFrameJson", "serverJson", "serverStderr", "clientJson"}}});
}

TEST(WindowsDemoLaunchpad, DecodeFailuresNameTheirKindAndPath) {
    testing::expectDecodeFailures<WindowsDemoLaunchpad>(
        document,
        {
            {"no appleNext", [](Json& d) { d["realDisplayCapture"].erase("appleNext"); },
             ReadCase::missingKey, "realDisplayCapture.appleNext"},
            {"neither marker nor appleNext",
             [](Json& d) {
                 d.erase("marker");
                 d["realDisplayCapture"].erase("appleNext");
             },
             ReadCase::missingKey, "marker"},
            {"endpoint port as text", [](Json& d) { d["realDisplayCapture"]["endpoint"]["port"] = "48224"; },
             ReadCase::typeMismatch, "realDisplayCapture.endpoint.port"},
            {"pairing port as a number", [](Json& d) { d["pairingEndpoint"]["port"] = 48223; },
             ReadCase::typeMismatch, "pairingEndpoint.port"},
            {"frame keys in wire form",
             [](Json& d) {
                 auto& frame = d["realDisplayCapture"]["frame"];
                 frame["session_id"] = frame["sessionId"];
                 frame.erase("sessionId");
             },
             ReadCase::missingKey, "realDisplayCapture.frame.sessionId"},
            {"frameIndex 1.5", [](Json& d) { d["realDisplayCapture"]["frame"]["frameIndex"] = 1.5; },
             ReadCase::typeMismatch, "realDisplayCapture.frame.frameIndex"},
            {"width null", [](Json& d) { d["realDisplayCapture"]["frame"]["width"] = nullptr; },
             ReadCase::valueNotFound, "realDisplayCapture.frame.width"},
            {"host null", [](Json& d) { d["host"] = nullptr; }, ReadCase::valueNotFound, "host"},
            {"artifacts as text", [](Json& d) { d["realDisplayCapture"]["artifacts"] = "none"; },
             ReadCase::typeMismatch, "realDisplayCapture.artifacts"},
        });
}

TEST(WindowsDemoLaunchpad, ValuesAreNotCheckedAndEveryFieldCounts) {
    const auto odd = testing::decodeEdited<WindowsDemoLaunchpad>(document, [](Json& d) {
        auto& frame = d["realDisplayCapture"]["frame"];
        frame["width"] = 0;
        frame["height"] = -270;
        frame["sha256"] = "";
        d["realDisplayCapture"]["artifacts"]["clientJson"] = "";
    });
    EXPECT_EQ(odd.realDisplayCapture.frame.width, 0);
    EXPECT_EQ(odd.realDisplayCapture.frame.height, -270);
    EXPECT_EQ(odd.realDisplayCapture.artifacts.requiredPaths().size(), 3u);
    EXPECT_EQ(odd.realDisplayCapture.artifacts.requiredPaths()[2], "");

    const auto reference = fixture();
    EXPECT_EQ(
        WindowsDemoLaunchpad::decode(bytesOf(testing::reshaped(platform::parseJsonObject(document)).dump())),
        reference);
    const auto otherStderr = testing::decodeEdited<WindowsDemoLaunchpad>(
        document, [](Json& d) { d["realDisplayCapture"]["artifacts"]["serverStderr"] = "elsewhere.txt"; });
    EXPECT_NE(otherStderr, reference);
    EXPECT_EQ(otherStderr.realDisplayCapture.artifacts.requiredPaths(),
              reference.realDisplayCapture.artifacts.requiredPaths());
    EXPECT_NE(testing::decodeEdited<WindowsDemoLaunchpad>(
                  document, [](Json& d) { d["realDisplayCapture"]["endpoint"]["clientCommand"] = ""; }),
              reference);
}

} // namespace
} // namespace mvp_launchpad_format_tests
} // namespace quandrel
