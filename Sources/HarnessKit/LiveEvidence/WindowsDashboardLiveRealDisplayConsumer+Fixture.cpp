// The default Dashboard status. In the form the Windows tooling writes: two-space
// indentation, keys in declaration order, no line feed after the closing brace.
#include "HarnessKit/LiveEvidence/WindowsDashboardLiveRealDisplayConsumer.hpp"

namespace quandrel::WindowsDashboardLiveRealDisplayConsumer {

const std::string_view fixtureJSON = R"json({
  "discovery": {
    "status": "discoverable",
    "service": "_quandrel._tcp",
    "deviceId": "win-host-001",
    "displayName": "Windows Workstation",
    "host": "127.0.0.2",
    "port": 48225,
    "target": "127.0.0.2:48225",
    "sessionTarget": "bridge-session://127.0.0.2:48225",
    "capabilities": ["file.send", "clipboard.send", "display.host", "input.receive"],
    "manualFallback": {
      "status": "manual-only fallback available",
      "connectInfo": "Bridge Service target: 127.0.0.2:48225; Listener command: Quandrel.Host bridge-session-listen-json 48225 900"
    }
  },
  "pairing": {
    "product": {
      "status": "Ready for Mac UI",
      "summary": "Use Start Pairing to open the one-shot Windows listener, then connect from the Mac Pair UI",
      "command": "dotnet run --project code/windows/src/Quandrel.Host/Quandrel.Host.csproj -- pairing-listen-once-json 48223 30",
      "target": "Windows-IP:48223",
      "macInstruction": "On Mac, open Pair and connect to Windows-IP:48223; expect PIN 705162 and pairing id pairing-001."
    }
  },
  "clipboardSharing": {
    "status": "Ready",
    "summary": "Windows can serve one user-action clipboard.offer over framed TCP without Mac background pasteboard writes",
    "command": "Quandrel.Host clipboard-offer-text-json \"hello clipboard from windows cli\" session-clipboard-cli-001 clipboard-cli-001",
    "currentClipboardCommand": "Quandrel.Host clipboard-offer-serve-current-json 48225 30 session-clipboard-live-current clipboard-live-current",
    "product": {
      "status": "Ready for Mac preview",
      "summary": "Share Clipboard sends a clipboard.offer over the paired_online Bridge Session after this Windows user action",
      "command": "Quandrel.Host bridge-session-listen-clipboard-current-json 48225 900 session-clipboard-live-current clipboard-live-current",
      "outputArtifact": "",
      "macInstruction": "On Mac, connect to the Bridge Service, read the clipboard.offer feature frame, review the offer, then accept or copy from the Mac UI."
    }
  },
  "displayPreview": {
    "status": "Ready",
    "summary": "Display frame sample, serve-once transport, real capture artifact, and live real display serve command are available for Apple validation.",
    "sampleCommand": "dotnet run --project code/windows/src/Quandrel.Host/Quandrel.Host.csproj -- display-frame-sample-json",
    "transportCommand": "dotnet run --project code/windows/src/Quandrel.Host/Quandrel.Host.csproj -- display-frame-serve-once-json",
    "realCaptureCommand": "powershell -NoProfile -ExecutionPolicy Bypass -File scripts/smoke/windows-display-capture-serve-once-artifacts.ps1",
    "realLiveCommand": "powershell -NoProfile -ExecutionPolicy Bypass -File scripts/smoke/windows-mvp-direct-live-serve.ps1 -PairingPort 48223 -DisplayPort 48224 -TimeoutSeconds 120"
  },
  "mvpVisibleLanes": {
    "summary": "5/5 MVP lanes have Dashboard-visible commands for pairing, clipboard sharing, display preview, display transport, and real display live capture",
    "lanes": [
      {
        "name": "Pairing",
        "status": "Visible",
        "surface": "Local pairing loopback readiness",
        "command": "dotnet run --project code/windows/src/Quandrel.Host/Quandrel.Host.csproj -- pairing-tcp-loopback-smoke"
      },
      {
        "name": "Clipboard sharing",
        "status": "Visible",
        "surface": "User-action clipboard offer artifact",
        "command": "dotnet run --project code/windows/src/Quandrel.Host/Quandrel.Host.csproj -- clipboard-offer-text-json"
      },
      {
        "name": "Display preview",
        "status": "Visible",
        "surface": "Deterministic sample display frame",
        "command": "dotnet run --project code/windows/src/Quandrel.Host/Quandrel.Host.csproj -- display-frame-sample-json"
      },
      {
        "name": "Display transport",
        "status": "Visible",
        "surface": "Sample display frame TCP serve-once transport",
        "command": "dotnet run --project code/windows/src/Quandrel.Host/Quandrel.Host.csproj -- display-frame-serve-once-json"
      },
      {
        "name": "Real display live",
        "status": "Visible",
        "surface": "Live real Windows display capture serve command for Apple tool readiness",
        "command": "powershell -NoProfile -ExecutionPolicy Bypass -File scripts/smoke/windows-mvp-direct-live-serve.ps1 -PairingPort 48223 -DisplayPort 48224 -TimeoutSeconds 120"
      }
    ]
  },
  "mvpGate": {
    "status": "Local ready",
    "summary": "Windows package, package/launchpad consumer smokes, and Apple dashboardActions shell/tool evidence are covered by the local MVP gate",
    "command": "powershell -NoProfile -ExecutionPolicy Bypass -File scripts/smoke/mvp-demo-integration-gate.ps1",
    "summaryJsonArtifact": ".tmp\\mvp-demo-integration-gate\\summary.json",
    "summaryMarkdownArtifact": ".tmp\\mvp-demo-integration-gate\\summary.md",
    "artifacts": [
      {
        "name": "Gate summary JSON",
        "artifact": ".tmp\\mvp-demo-integration-gate\\summary.json",
        "evidence": "Overall child markers, launchpad, quickstart, Dashboard pre-live, and Apple dashboardActions shell/tool evidence"
      },
      {
        "name": "Gate summary Markdown",
        "artifact": ".tmp\\mvp-demo-integration-gate\\summary.md",
        "evidence": "Operator-readable rollup for the local MVP gate"
      },
      {
        "name": "Package JSON",
        "artifact": ".tmp\\mvp-demo-integration-gate\\windows-mvp-demo-package\\mvp-demo-package.json",
        "evidence": "Windows MVP package lanes and commands consumed by downstream gate checks"
      },
      {
        "name": "Package Markdown",
        "artifact": ".tmp\\mvp-demo-integration-gate\\windows-mvp-demo-package\\mvp-demo-package.md",
        "evidence": "Operator-readable Windows MVP package handoff"
      },
      {
        "name": "Launchpad JSON",
        "artifact": ".tmp\\mvp-demo-integration-gate\\windows-mvp-launchpad\\launchpad.json",
        "evidence": "Generated launchpad commands and quickstart helpers"
      },
      {
        "name": "Launchpad Markdown",
        "artifact": ".tmp\\mvp-demo-integration-gate\\windows-mvp-launchpad\\launchpad.md",
        "evidence": "Operator-readable launchpad command sheet"
      },
      {
        "name": "Quickstart child summary",
        "artifact": ".tmp\\mvp-demo-integration-gate\\windows-mvp-quickstart-action\\summary.json",
        "evidence": "Pairing loopback, clipboard offer, display sample, and Dashboard action plan child evidence"
      },
      {
        "name": "Dashboard pre-live summary",
        "artifact": ".tmp\\mvp-demo-integration-gate\\windows-dashboard-prelive-artifacts\\summary.json",
        "evidence": "Dashboard pre-live artifact smoke marker and expected visible lane counts"
      },
      {
        "name": "Dashboard pre-live status JSON",
        "artifact": ".tmp\\mvp-demo-integration-gate\\windows-dashboard-prelive-artifacts\\status.json",
        "evidence": "Dashboard status JSON captured during the MVP gate"
      }
    ]
  },
  "liveClipboardOperator": {
    "status": "Ready to share",
    "summary": "Create a current Windows clipboard.offer artifact for the paired Mac client",
    "command": "Quandrel.Host clipboard-offer-serve-current-json 48225 30 session-clipboard-live-current clipboard-live-current",
    "outputArtifact": ".tmp\\windows-mvp-direct-live-serve-live\\clipboard-offer-current.json",
    "pairingTarget": "Windows-IP:48223",
    "macInstruction": "After pairing, run the live clipboard serve command on Windows and connect from the Mac Clipboard Preview panel; artifact JSON import remains a developer fallback."
  },
  "liveServeOperator": {
    "status": "Ready to start",
    "summary": "Start the direct Windows Host executable live serve helper, then connect the Mac client to the pairing and display targets",
    "command": "powershell -NoProfile -ExecutionPolicy Bypass -File scripts/smoke/windows-mvp-direct-live-serve.ps1 -OutputRoot .tmp\\windows-mvp-direct-live-serve-live -PairingPort 48223 -DisplayPort 48224 -TimeoutSeconds 900",
    "pairingTarget": "Windows-IP:48223",
    "displayTarget": "Windows-IP:48224",
    "macInstruction": "On Mac, open the live demo panel after the READY marker and use the Windows host IP with pairing port 48223 and display port 48224"
  },
  "guidedMvpSession": {
    "status": "Ready to run",
    "summary": "Start Windows live serve, connect Mac pairing and display, receive the current clipboard offer over framed TCP, and verify the live display frame.",
    "outputFolder": ".tmp\\windows-mvp-direct-live-serve-live",
    "clipboardOfferArtifact": ".tmp\\windows-mvp-direct-live-serve-live\\clipboard-offer-current.json",
    "macConnectInfo": "Pairing target: Windows-IP:48223 | Display target: Windows-IP:48224 | Clipboard offer: .tmp\\windows-mvp-direct-live-serve-live\\clipboard-offer-current.json",
    "sessionManifestArtifact": ".tmp\\windows-mvp-direct-live-serve-live\\direct-live-session-manifest.json",
    "macConnectInfoArtifact": ".tmp\\windows-mvp-direct-live-serve-live\\mac-connect-info.txt"
  }
})json";

Bytes fixtureData() {
    return bytesOf(fixtureJSON);
}

} // namespace quandrel::WindowsDashboardLiveRealDisplayConsumer
