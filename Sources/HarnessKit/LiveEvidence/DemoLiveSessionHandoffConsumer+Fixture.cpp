// The default live-session hand-off. In the form the Windows tooling writes: two-space
// indentation, keys in declaration order, no line feed after the closing brace.
#include "HarnessKit/LiveEvidence/DemoLiveSessionHandoffConsumer.hpp"

namespace quandrel::DemoLiveSessionHandoffConsumer {

const std::string_view fixtureJSON = R"json({
  "marker": "WINDOWS_MVP_LIVE_SESSION_HANDOFF_OK",
  "generatedAtUtc": "2026-06-23T00:00:00.0000000Z",
  "host": {
    "name": "WIN-DEMO-HOST",
    "preferredAddress": "127.0.0.2",
    "addressCandidates": [
      "127.0.0.2"
    ],
    "project": "code/windows/src/Quandrel.Host/Quandrel.Host.csproj"
  },
  "ports": {
    "pairing": 48223,
    "displayFrame": 48224
  },
  "lanes": [
    {
      "name": "pairing",
      "status": "ready_for_live_peer",
      "windowsCommand": "dotnet run --project code/windows/src/Quandrel.Host/Quandrel.Host.csproj -- pairing-listen-once-json 48223 120",
      "windowsCommandFile": ".tmp/windows-mvp-live-session-handoff/commands/01-start-pairing-listener.cmd",
      "appleTarget": "127.0.0.2:48223",
      "expectedChallenge": {
        "pairingId": "pairing-001",
        "pinDisplay": "705162",
        "hostState": "ChallengeIssued"
      }
    },
    {
      "name": "clipboard_sharing",
      "status": "ready_for_user_action_artifact",
      "windowsCommand": "dotnet run --project code/windows/src/Quandrel.Host/Quandrel.Host.csproj -- clipboard-offer-text-json \"hello clipboard from windows cli\" session-clipboard-live-001 clipboard-live-001",
      "windowsCommandFile": ".tmp/windows-mvp-live-session-handoff/commands/02-emit-clipboard-offer.cmd",
      "expectedArtifact": {
        "type": "clipboard.offer",
        "sessionId": "session-clipboard-live-001",
        "clipboardId": "clipboard-live-001",
        "format": "text/plain",
        "userActionRequired": true
      }
    },
    {
      "name": "display_transport",
      "status": "ready_for_live_peer",
      "windowsCommand": "dotnet run --project code/windows/src/Quandrel.Host/Quandrel.Host.csproj -- display-frame-serve-once-json 48224 120",
      "windowsCommandFile": ".tmp/windows-mvp-live-session-handoff/commands/03-start-display-frame-server.cmd",
      "appleTarget": "127.0.0.2:48224",
      "expectedFrame": {
        "sessionId": "session-display-001",
        "streamId": "display-stream-001",
        "frameIndex": 1,
        "width": 1,
        "height": 1,
        "codec": "image/png",
        "pixelFormat": "rgba8",
        "byteLength": 68
      }
    },
    {
      "name": "display_transport_real_capture",
      "status": "ready_for_live_peer",
      "windowsCommand": "powershell -NoProfile -ExecutionPolicy Bypass -File scripts/smoke/windows-mvp-direct-live-serve.ps1 -OutputRoot .tmp\\windows-mvp-direct-live-serve-live -PairingPort 48223 -DisplayPort 48224 -TimeoutSeconds 900",
      "windowsCommandFile": ".tmp/windows-mvp-direct-live-serve-live/commands/05-start-real-display-capture-live-serve.cmd",
      "appleTarget": "127.0.0.2:48224",
      "expectedFrame": {
        "sessionId": "session-display-capture-001",
        "streamId": "display-capture-stream-001",
        "frameIndex": 1,
        "codec": "image/png",
        "pixelFormat": "rgba8",
        "marker": "DISPLAY_FRAME_SERVE_FILE_ONCE_OK",
        "source": "primary_screen_capture"
      }
    }
  ],
  "permissionGates": [
    "windows-firewall-may-require-user-allow",
    "apple-local-network-permission-may-require-user-allow",
    "same-lan-real-devices-required",
    "no-production-identity-or-signing-authorized",
    "local-screen-capture-only-user-initiated",
    "no-driver-work-authorized"
  ],
  "appleNext": {
    "recommendedTask": "Apple MVP live-session handoff consumer",
    "readArtifact": ".tmp/windows-mvp-live-session-handoff/live-session.json",
    "expectedFlow": "Connect Mac to Windows pairing target, consume clipboard.offer artifact, then connect to display.frame serve-once target."
  }
})json";

Bytes fixtureData() {
    return bytesOf(fixtureJSON);
}

} // namespace quandrel::DemoLiveSessionHandoffConsumer
