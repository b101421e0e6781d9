#pragma once

// What a Windows host's status report says about its bridge service. For now
// the discovery record, with the fields an endpoint is made from, and the
// pairing, clipboard, display preview, visible lane and live operator sections.

#include "Platform/Core/Error.hpp"
#include "QuandrelApple/DemoPackage/WindowsMvpDemoPackage.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

struct WindowsBridgeServiceManualFallback {
    std::string status;
    std::string connectInfo;

    bool operator==(const WindowsBridgeServiceManualFallback&) const = default;
};

struct WindowsBridgeServiceDiscovery {
    std::string status; // "discoverable" when selectable
    std::string service;
    std::string deviceId;
    std::string displayName;
    std::string host;
    std::int64_t port = 0;
    std::string target; // expected: host, a colon and the port
    std::string sessionTarget;
    std::vector<std::string> capabilities;
    WindowsBridgeServiceManualFallback manualFallback;

    bool operator==(const WindowsBridgeServiceDiscovery&) const = default;
};

// The Dashboard's product pairing card, texts as the Windows side wrote them.
struct WindowsDashboardProductPairing {
    std::string status;
    std::string summary;
    std::string command;
    std::string target; // the listener's host, a colon and its port
    std::string macInstruction;

    bool operator==(const WindowsDashboardProductPairing&) const = default;
};

struct WindowsDashboardPairing {
    std::optional<WindowsDashboardProductPairing> product;

    bool operator==(const WindowsDashboardPairing&) const = default;
};

// The Dashboard's product clipboard card, texts as the Windows side wrote them.
struct WindowsDashboardProductClipboard {
    std::string status;
    std::string summary;
    std::string command;
    std::string outputArtifact;
    std::string macInstruction;

    bool operator==(const WindowsDashboardProductClipboard&) const = default;
};

struct WindowsDashboardClipboardSharing {
    std::string status;
    std::string summary;
    std::string command;
    std::string currentClipboardCommand;
    std::optional<WindowsDashboardProductClipboard> product;

    bool operator==(const WindowsDashboardClipboardSharing&) const = default;
};

struct WindowsDashboardDisplayPreview {
    std::string status;
    std::string summary;
    std::string sampleCommand;
    std::string transportCommand;
    std::string realCaptureCommand;
    std::string realLiveCommand;

    bool operator==(const WindowsDashboardDisplayPreview&) const = default;
};

struct WindowsDashboardMvpVisibleLanes {
    std::string summary;
    std::vector<WindowsMvpVisibleLane> lanes;

    // The first lane whose name is exactly this one (letter case counts, nothing
    // trimmed; canonically equivalent texts are equal).
    std::optional<WindowsMvpVisibleLane> lane(std::string_view name) const;

    bool operator==(const WindowsDashboardMvpVisibleLanes&) const = default;
};

class WindowsDashboardLiveRealDisplayConsumerError : public Error {
public:
    enum class Case { missingRealDisplayLiveLane };

    Case kind = Case::missingRealDisplayLiveLane;

    static WindowsDashboardLiveRealDisplayConsumerError missingRealDisplayLiveLane() {
        return WindowsDashboardLiveRealDisplayConsumerError(
            Case::missingRealDisplayLiveLane, "Missing Windows Dashboard Real display live lane");
    }

    bool operator==(const WindowsDashboardLiveRealDisplayConsumerError& other) const {
        return kind == other.kind;
    }

private:
    WindowsDashboardLiveRealDisplayConsumerError(Case kind, std::string description)
        : Error(std::move(description)), kind(kind) {}
};

struct WindowsDashboardLiveClipboardOperator {
    std::string status;
    std::string summary;
    std::string command;
    std::string outputArtifact;
    std::string pairingTarget;
    std::string macInstruction;

    bool operator==(const WindowsDashboardLiveClipboardOperator&) const = default;
};

struct WindowsDashboardLiveServeOperator {
    std::string status;
    std::string summary;
    std::string command;
    std::string pairingTarget;
    std::string displayTarget;
    std::string macInstruction;

    bool operator==(const WindowsDashboardLiveServeOperator&) const = default;
};

// What a Windows live-serve run must name. Windows paths, one backslash between
// parts; texts only, never opened here.
namespace WindowsDashboardLiveRealDisplayConsumer {
inline constexpr std::string_view expectedDirectLiveServeScript =
    "scripts/smoke/windows-mvp-direct-live-serve.ps1";
inline constexpr std::string_view expectedDirectLiveServeOutputRoot =
    ".tmp\\windows-mvp-direct-live-serve-live";
inline constexpr std::string_view expectedClipboardArtifact =
    ".tmp\\windows-mvp-direct-live-serve-live\\clipboard-offer-current.json";
} // namespace WindowsDashboardLiveRealDisplayConsumer

// The sections of a Windows Dashboard status the client reads; a section the
// status file lacks is absent.
struct WindowsDashboardStatus {
    std::optional<WindowsBridgeServiceDiscovery> discovery;
    std::optional<WindowsDashboardPairing> pairing;
    std::optional<WindowsDashboardClipboardSharing> clipboardSharing;
    WindowsDashboardDisplayPreview displayPreview;
    WindowsDashboardMvpVisibleLanes mvpVisibleLanes;
    std::optional<WindowsDashboardLiveClipboardOperator> liveClipboardOperator;
    std::optional<WindowsDashboardLiveServeOperator> liveServeOperator;

    bool operator==(const WindowsDashboardStatus&) const = default;
};

} // namespace quandrel
