#pragma once

// The status document a Windows host's Dashboard writes for a live demo: how its
// bridge service is found, how pairing starts, and where clipboard sharing, the
// display preview, the visible lanes, the demo gate, the live operators and the
// guided session stand. The Mac only reads it: each record decodes itself strictly
// (an optional section is absent or whole) and compares its texts as Unicode text.

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Json/JsonFwd.hpp"
#include "HarnessKit/HarnessSupport/WindowsDemoPackage.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

struct WindowsBridgeServiceManualFallback {
    std::string status;
    std::string connectInfo;

    static WindowsBridgeServiceManualFallback fromJson(const platform::Json& value);
    bool operator==(const WindowsBridgeServiceManualFallback& other) const;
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

    static WindowsBridgeServiceDiscovery fromJson(const platform::Json& value);
    bool operator==(const WindowsBridgeServiceDiscovery& other) const;
};

// The Dashboard's product pairing card, texts as the Windows side wrote them.
struct WindowsDashboardProductPairing {
    std::string status;
    std::string summary;
    std::string command;
    std::string target; // the listener's host, a colon and its port
    std::string macInstruction;

    static WindowsDashboardProductPairing fromJson(const platform::Json& value);
    bool operator==(const WindowsDashboardProductPairing& other) const;
};

struct WindowsDashboardPairing {
    std::optional<WindowsDashboardProductPairing> product;

    static WindowsDashboardPairing fromJson(const platform::Json& value);
    bool operator==(const WindowsDashboardPairing& other) const;
};

// The Dashboard's product clipboard card, texts as the Windows side wrote them.
struct WindowsDashboardProductClipboard {
    std::string status;
    std::string summary;
    std::string command;
    std::string outputArtifact;
    std::string macInstruction;

    static WindowsDashboardProductClipboard fromJson(const platform::Json& value);
    bool operator==(const WindowsDashboardProductClipboard& other) const;
};

struct WindowsDashboardClipboardSharing {
    std::string status;
    std::string summary;
    std::string command;
    std::string currentClipboardCommand;
    std::optional<WindowsDashboardProductClipboard> product;

    static WindowsDashboardClipboardSharing fromJson(const platform::Json& value);
    bool operator==(const WindowsDashboardClipboardSharing& other) const;
};

struct WindowsDashboardDisplayPreview {
    std::string status;
    std::string summary;
    std::string sampleCommand;
    std::string transportCommand;
    std::string realCaptureCommand;
    std::string realLiveCommand;

    static WindowsDashboardDisplayPreview fromJson(const platform::Json& value);
    bool operator==(const WindowsDashboardDisplayPreview& other) const;
};

struct WindowsDashboardMvpVisibleLanes {
    std::string summary;
    std::vector<WindowsDemoVisibleLane> lanes;

    // The first lane whose name is exactly this one (letter case counts, nothing
    // trimmed; canonically equivalent texts are equal).
    std::optional<WindowsDemoVisibleLane> lane(std::string_view name) const;

    static WindowsDashboardMvpVisibleLanes fromJson(const platform::Json& value);
    bool operator==(const WindowsDashboardMvpVisibleLanes& other) const;
};

struct WindowsDemoGateArtifact {
    std::string name;
    std::string artifact; // a path as the Windows side writes it
    std::string evidence;

    static WindowsDemoGateArtifact fromJson(const platform::Json& value);
    bool operator==(const WindowsDemoGateArtifact& other) const;
};

struct WindowsDashboardMvpGate {
    std::string status;
    std::string summary;
    std::string command;
    std::string summaryJsonArtifact;
    std::string summaryMarkdownArtifact;
    std::vector<WindowsDemoGateArtifact> artifacts;

    // The first artifact whose name is exactly this one (letter case counts, nothing
    // trimmed; canonically equivalent texts are equal).
    std::optional<WindowsDemoGateArtifact> artifact(std::string_view name) const;

    static WindowsDashboardMvpGate fromJson(const platform::Json& value);
    bool operator==(const WindowsDashboardMvpGate& other) const;
};

// Why a Dashboard status does not announce the live real-display demo as the Mac
// expects it; the client shell raises missingRealDisplayLiveLane too. The cases
// stand in the order of the checks that raise them.
class WindowsDashboardLiveRealDisplayConsumerError : public Error {
public:
    enum class Case {
        invalidDisplayPreviewStatus, // name: the status found
        invalidRealLiveCommand,
        invalidVisibleLaneSummary,
        invalidVisibleLaneCount, // count: the lanes found
        missingVisibleLane,      // name: the lane expected
        invalidVisibleLaneStatus,
        invalidVisibleLaneCommand,
        missingRealDisplayLiveLane,
        invalidRealDisplayLiveLaneCommand,
        missingMvpGate,
        invalidMvpGate,
        missingMvpGateArtifact, // name: the artifact expected
        invalidMvpGateArtifact,
        missingLiveServeOperator,
        invalidLiveServeOperator,
        missingGuidedMvpSession,
        invalidGuidedMvpSession,
    };

    Case kind = Case::missingRealDisplayLiveLane;
    std::string name;
    std::int64_t count = 0;

    static WindowsDashboardLiveRealDisplayConsumerError invalidDisplayPreviewStatus(std::string status);
    static WindowsDashboardLiveRealDisplayConsumerError invalidRealLiveCommand();
    static WindowsDashboardLiveRealDisplayConsumerError invalidVisibleLaneSummary();
    static WindowsDashboardLiveRealDisplayConsumerError invalidVisibleLaneCount(std::int64_t count);
    static WindowsDashboardLiveRealDisplayConsumerError missingVisibleLane(std::string lane);
    static WindowsDashboardLiveRealDisplayConsumerError invalidVisibleLaneStatus(std::string lane);
    static WindowsDashboardLiveRealDisplayConsumerError invalidVisibleLaneCommand(std::string lane);
    static WindowsDashboardLiveRealDisplayConsumerError missingRealDisplayLiveLane();
    static WindowsDashboardLiveRealDisplayConsumerError invalidRealDisplayLiveLaneCommand();
    static WindowsDashboardLiveRealDisplayConsumerError missingMvpGate();
    static WindowsDashboardLiveRealDisplayConsumerError invalidMvpGate();
    static WindowsDashboardLiveRealDisplayConsumerError missingMvpGateArtifact(std::string artifact);
    static WindowsDashboardLiveRealDisplayConsumerError invalidMvpGateArtifact(std::string artifact);
    static WindowsDashboardLiveRealDisplayConsumerError missingLiveServeOperator();
    static WindowsDashboardLiveRealDisplayConsumerError invalidLiveServeOperator();
    static WindowsDashboardLiveRealDisplayConsumerError missingGuidedMvpSession();
    static WindowsDashboardLiveRealDisplayConsumerError invalidGuidedMvpSession();

    bool operator==(const WindowsDashboardLiveRealDisplayConsumerError& other) const {
        return kind == other.kind && name == other.name && count == other.count;
    }
    std::int64_t diagnosticCode() const noexcept override { return static_cast<std::int64_t>(kind); }

private:
    WindowsDashboardLiveRealDisplayConsumerError(Case kind, std::string description, std::string name = {},
                                                 std::int64_t count = 0)
        : Error(std::move(description)), kind(kind), name(std::move(name)), count(count) {}
};

struct WindowsDashboardLiveClipboardOperator {
    std::string status;
    std::string summary;
    std::string command;
    std::string outputArtifact;
    std::string pairingTarget;
    std::string macInstruction;

    static WindowsDashboardLiveClipboardOperator fromJson(const platform::Json& value);
    bool operator==(const WindowsDashboardLiveClipboardOperator& other) const;
};

struct WindowsDashboardLiveServeOperator {
    std::string status;
    std::string summary;
    std::string command;
    std::string pairingTarget;
    std::string displayTarget;
    std::string macInstruction;

    static WindowsDashboardLiveServeOperator fromJson(const platform::Json& value);
    bool operator==(const WindowsDashboardLiveServeOperator& other) const;
};

struct WindowsDashboardGuidedMvpSession {
    std::string status;
    std::string summary;
    std::string outputFolder;
    std::string clipboardOfferArtifact;
    std::string macConnectInfo;
    std::string sessionManifestArtifact;
    std::string macConnectInfoArtifact;

    static WindowsDashboardGuidedMvpSession fromJson(const platform::Json& value);
    bool operator==(const WindowsDashboardGuidedMvpSession& other) const;
};

// What a Windows live-serve run must name. Windows paths, one backslash between
// parts; texts only, never opened here. They stand here because the client shell
// reads them with the records; the rest of the consumer is in
// WindowsDashboardLiveRealDisplayConsumer.hpp.
namespace WindowsDashboardLiveRealDisplayConsumer {
inline constexpr std::string_view expectedDirectLiveServeScript =
    "scripts/smoke/windows-mvp-direct-live-serve.ps1";
inline constexpr std::string_view expectedDirectLiveServeOutputRoot =
    ".tmp\\windows-mvp-direct-live-serve-live";
inline constexpr std::string_view expectedClipboardArtifact =
    ".tmp\\windows-mvp-direct-live-serve-live\\clipboard-offer-current.json";
} // namespace WindowsDashboardLiveRealDisplayConsumer

// The document's nine sections; only displayPreview and mvpVisibleLanes must be
// there, any other is absent or a whole, valid record.
struct WindowsDashboardStatus {
    std::optional<WindowsBridgeServiceDiscovery> discovery;
    std::optional<WindowsDashboardPairing> pairing;
    std::optional<WindowsDashboardClipboardSharing> clipboardSharing;
    WindowsDashboardDisplayPreview displayPreview;
    WindowsDashboardMvpVisibleLanes mvpVisibleLanes;
    std::optional<WindowsDashboardMvpGate> mvpGate;
    std::optional<WindowsDashboardLiveClipboardOperator> liveClipboardOperator;
    std::optional<WindowsDashboardLiveServeOperator> liveServeOperator;
    std::optional<WindowsDashboardGuidedMvpSession> guidedMvpSession;

    static WindowsDashboardStatus fromJson(const platform::Json& value);
    // The whole document, read through the bounded harness reader.
    static WindowsDashboardStatus decode(ByteView bytes);
    bool operator==(const WindowsDashboardStatus& other) const;
};

} // namespace quandrel
