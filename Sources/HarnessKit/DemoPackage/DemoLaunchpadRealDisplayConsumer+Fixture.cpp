// The sample launchpad. In the form the Windows tooling writes: two-space
// indentation, keys in declaration order, no line feed after the closing brace.
#include "HarnessKit/DemoPackage/DemoLaunchpadRealDisplayConsumer.hpp"

namespace quandrel::DemoLaunchpadRealDisplayConsumer {

const std::string_view fixtureJSON = R"json({
  "marker": "WINDOWS_MVP_LAUNCHPAD_OK",
  "package": {
    "marker": "WINDOWS_MVP_DEMO_PACKAGE_OK",
    "json": ".tmp/windows-mvp-launchpad/package/mvp-demo-package.json",
    "markdown": ".tmp/windows-mvp-launchpad/package/mvp-demo-package.md",
    "generatedFrom": ".tmp/windows-mvp-demo-package/full-stack/summary.json"
  },
  "host": {
    "deviceId": "windows-host-demo-001",
    "displayName": "Windows MVP Demo Host",
    "serviceName": "_quandrel._tcp.local.",
    "servicePort": 48221
  },
  "pairingEndpoint": {
    "summary": "Select WIN-DEMO-HOST at _quandrel._tcp:48223 (device win-host-prelive-artifacts, protocol 0.1)",
    "service": "_quandrel._tcp",
    "hostName": "WIN-DEMO-HOST",
    "port": "48223",
    "deviceId": "win-host-prelive-artifacts",
    "protocol": "0.1"
  },
  "realDisplayCapture": {
    "marker": "WINDOWS_DISPLAY_CAPTURE_SERVE_ONCE_ARTIFACTS_OK",
    "summary": ".tmp/windows-mvp-launchpad/real-display-capture-serve/summary.json",
    "log": ".tmp/windows-mvp-launchpad/windows-display-capture-serve-once.log",
    "command": "powershell -NoProfile -ExecutionPolicy Bypass -File scripts/smoke/windows-display-capture-serve-once-artifacts.ps1",
    "endpoint": {
      "host": "127.0.0.1",
      "port": 48224,
      "command": "dotnet run --project code/windows/src/Quandrel.Host/Quandrel.Host.csproj -- display-frame-serve-file-once-json \".tmp/windows-display-capture-serve-once-artifacts/captured-display-frame.json\" 48224 30",
      "clientCommand": "dotnet run --project code/windows/src/Quandrel.Host/Quandrel.Host.csproj -- display-frame-connect-once-json 127.0.0.1 48224 30"
    },
    "frame": {
      "sessionId": "session-display-capture-001",
      "streamId": "display-capture-stream-001",
      "frameIndex": 1,
      "width": 480,
      "height": 270,
      "codec": "image/png",
      "pixelFormat": "rgba8",
      "byteLength": 94965,
      "sha256": "dd17372af6796b7f4a150f60930f7f693d47c4a8b62d4f365c89893080ddea65"
    },
    "artifacts": {
      "capturedFrameJson": ".tmp/windows-display-capture-serve-once-artifacts/captured-display-frame.json",
      "serverJson": ".tmp/windows-display-capture-serve-once-artifacts/display-capture-serve-file-once.json",
      "serverStderr": ".tmp/windows-display-capture-serve-once-artifacts/display-capture-serve-file-once.stderr.txt",
      "clientJson": ".tmp/windows-display-capture-serve-once-artifacts/display-capture-connect-once.json"
    },
    "appleNext": "Mac can connect a display.frame TCP client to the real captured Windows frame serve-once command after Windows runs this artifact smoke."
  }
})json";

Bytes fixtureData() {
    return bytesOf(fixtureJSON);
}

} // namespace quandrel::DemoLaunchpadRealDisplayConsumer
