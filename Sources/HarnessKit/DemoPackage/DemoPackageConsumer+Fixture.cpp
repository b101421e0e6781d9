// The reference demo package. In the form the Windows tooling writes: two-space
// indentation, keys in declaration order, no line feed after the closing brace.
#include "HarnessKit/DemoPackage/DemoPackageConsumer.hpp"

namespace quandrel::DemoPackageConsumer {

const std::string_view fixtureJSON = R"json({
  "marker": "WINDOWS_MVP_DEMO_PACKAGE_OK",
  "purpose": "Single Windows-generated MVP demo package for Mac/UI pairing, clipboard sharing, display preview, and sample display transport integration.",
  "generatedFrom": ".tmp/windows-mvp-demo-package/full-stack/summary.json",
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
  "artifacts": {
    "packageJson": ".tmp/windows-mvp-demo-package/mvp-demo-package.json",
    "packageMarkdown": ".tmp/windows-mvp-demo-package/mvp-demo-package.md",
    "fullStackSummary": ".tmp/windows-mvp-demo-package/full-stack/summary.json",
    "fullStackMarkdown": ".tmp/windows-mvp-demo-package/full-stack/summary.md",
    "handoffJson": ".tmp/windows-mvp-demo-package/full-stack/demo-readiness-evidence-gate/windows-demo-handoff-consumer/handoff/handoff.json",
    "commandCatalogJson": ".tmp/windows-mvp-demo-package/full-stack/demo-readiness-evidence-gate/windows-demo-handoff-consumer/handoff/bundle/demo-commands.json",
    "pairingTcpSummary": ".tmp/windows-mvp-demo-package/full-stack/pairing/pairing-tcp-summary.json",
    "clipboardOfferJson": ".tmp/windows-mvp-demo-package/full-stack/clipboard/clipboard-offer.json",
    "displayFrameSampleJson": ".tmp/windows-mvp-demo-package/full-stack/display/display-frame-sample.json",
    "displayFrameServeOnceJson": ".tmp/windows-mvp-demo-package/full-stack/display/display-frame-serve-once.json",
    "displayFrameConnectOnceJson": ".tmp/windows-mvp-demo-package/full-stack/display/display-frame-connect-once.json",
    "dashboardPreliveJson": ".tmp/windows-mvp-demo-package/full-stack/dashboard/prelive-status.json"
  },
  "mvpLanes": [
    {
      "name": "pairing",
      "status": "prelive_ready",
      "source": ".tmp/windows-mvp-demo-package/full-stack/pairing/pairing-tcp-summary.json",
      "commandLane": "Pairing"
    },
    {
      "name": "clipboard_sharing",
      "status": "artifact_ready",
      "source": ".tmp/windows-mvp-demo-package/full-stack/clipboard/clipboard-offer.json",
      "commandLane": "Clipboard sharing"
    },
    {
      "name": "display_preview",
      "status": "sample_frame_ready",
      "source": ".tmp/windows-mvp-demo-package/full-stack/display/display-frame-sample.json",
      "commandLane": "Display preview"
    },
    {
      "name": "display_transport",
      "status": "sample_tcp_ready",
      "source": ".tmp/windows-mvp-demo-package/full-stack/display/display-frame-serve-once.json",
      "commandLane": "Display transport"
    }
  ],
  "mvpVisibleLanes": [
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
    }
  ],
  "demoCommands": [
    {
      "lane": "Pairing",
      "command": "dotnet run --project code/windows/src/Quandrel.Host/Quandrel.Host.csproj -- pairing-listen-once-json",
      "detail": "Start a local Windows pairing listener for Apple pairing UI smoke."
    },
    {
      "lane": "Clipboard sharing",
      "command": "dotnet run --project code/windows/src/Quandrel.Host/Quandrel.Host.csproj -- clipboard-offer-text-json",
      "detail": "Emit a user-action clipboard offer JSON artifact."
    },
    {
      "lane": "Display preview",
      "command": "dotnet run --project code/windows/src/Quandrel.Host/Quandrel.Host.csproj -- display-frame-sample-json",
      "detail": "Emit a deterministic sample display.frame JSON artifact."
    },
    {
      "lane": "Display transport",
      "command": "dotnet run --project code/windows/src/Quandrel.Host/Quandrel.Host.csproj -- display-frame-serve-once-json",
      "detail": "Serve one deterministic display.frame over localhost TCP."
    }
  ],
  "dashboardActions": [
    {
      "name": "pairing",
      "status": "Ready to listen",
      "summary": "Start the Windows pairing listener so Apple can connect and show the PIN challenge.",
      "commands": [
        "dotnet run --project code/windows/src/Quandrel.Host/Quandrel.Host.csproj -- pairing-listen-once-json"
      ]
    },
    {
      "name": "clipboard_sharing",
      "status": "Ready",
      "summary": "Emit a user-action clipboard offer JSON artifact for Apple clipboard UI validation.",
      "commands": [
        "dotnet run --project code/windows/src/Quandrel.Host/Quandrel.Host.csproj -- clipboard-offer-text-json"
      ]
    },
    {
      "name": "display_preview",
      "status": "Ready",
      "summary": "Emit a sample display frame and serve one sample frame over localhost TCP for Apple preview validation.",
      "commands": [
        "dotnet run --project code/windows/src/Quandrel.Host/Quandrel.Host.csproj -- display-frame-sample-json",
        "dotnet run --project code/windows/src/Quandrel.Host/Quandrel.Host.csproj -- display-frame-serve-once-json"
      ]
    }
  ],
  "liveMvpStopConditions": [
    "Live LAN pairing with physical devices still requires a user-coordinated network.",
    "OS clipboard automation remains out of scope; clipboard sharing requires an explicit user action.",
    "Real screen capture, encoding, live rendering, signing, entitlements, beta/store distribution, secrets, destructive migrations, and production launch remain blocked."
  ],
  "expected": {
    "commandCount": 4,
    "localSampleMvpPackage": "ready",
    "liveDeviceValidation": "requires_user_coordinated_lan_and_physical_devices"
  }
})json";

Bytes fixtureData() {
    return bytesOf(fixtureJSON);
}

} // namespace quandrel::DemoPackageConsumer
