#pragma once

// What a Windows host reports for a live demo run: the live-serve and live
// clipboard operator steps, and the guided session built from an evidence packet.

#include "Platform/Core/Error.hpp"
#include "HarnessKit/HarnessSupport/DemoLiveSessionHandoffReadiness.hpp"
#include "HarnessKit/HarnessSupport/DemoRealMachineMacEvidencePacket.hpp"
#include "HarnessKit/HarnessSupport/WindowsDashboardStatus.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

struct LiveServeOperatorState {
    std::string status;
    std::string summary;
    std::string command;
    std::string pairingTarget;
    std::string displayTarget;
    std::string macInstruction;

    // Copies the texts; checks nothing.
    static LiveServeOperatorState from(const WindowsDashboardLiveServeOperator& record);

    std::string startCommand() const { return command; }
    std::string planCommand() const { return command + " -PlanOnly"; }

    bool operator==(const LiveServeOperatorState&) const = default;
};

struct LiveClipboardOperatorState {
    std::string status;
    std::string summary;
    std::string command;
    std::string outputArtifact;
    std::string pairingTarget;
    std::string macInstruction;

    static LiveClipboardOperatorState from(const WindowsDashboardLiveClipboardOperator& record);

    bool operator==(const LiveClipboardOperatorState&) const = default;
};

// One error class per operator record; the texts name the record.
class LiveServeOperatorStateError : public Error {
public:
    enum class Case { invalidDashboardOperator, missingDashboardOperator };

    Case kind;
    std::string field;

    static LiveServeOperatorStateError invalidDashboardOperator(std::string field);
    static LiveServeOperatorStateError missingDashboardOperator();

    bool operator==(const LiveServeOperatorStateError& other) const {
        return kind == other.kind && field == other.field;
    }

private:
    LiveServeOperatorStateError(Case kind, std::string field, std::string description);
};

class LiveClipboardOperatorStateError : public Error {
public:
    enum class Case { invalidDashboardOperator, missingDashboardOperator };

    Case kind;
    std::string field;

    static LiveClipboardOperatorStateError invalidDashboardOperator(std::string field);
    static LiveClipboardOperatorStateError missingDashboardOperator();

    bool operator==(const LiveClipboardOperatorStateError& other) const {
        return kind == other.kind && field == other.field;
    }

private:
    LiveClipboardOperatorStateError(Case kind, std::string field, std::string description);
};

struct GuidedMvpSessionState {
    static constexpr std::string_view sessionManifestPath =
        ".tmp\\windows-mvp-direct-live-serve-live\\direct-live-session-manifest.json";
    static constexpr std::string_view connectInfoPath =
        ".tmp\\windows-mvp-direct-live-serve-live\\mac-connect-info.txt";

    std::string overallStatus;
    std::string liveServePhase;
    std::string pairingPhase;
    std::string clipboardPhase;
    std::string displayPhase;
    std::string pairingTarget;
    std::string displayTarget;
    std::string directHelperOutputRoot;
    std::string clipboardArtifact;
    std::string sessionManifestArtifact;
    std::string macConnectInfoArtifact;
    std::optional<std::string> pairingBlocker;
    std::optional<std::string> displayBlocker;

    static GuidedMvpSessionState from(const DemoRealMachineMacEvidencePacket& packet,
                                      const DemoLiveSessionEndpoint& pairingTarget,
                                      const DemoLiveSessionEndpoint& displayTarget, std::string pairingPhase,
                                      std::string clipboardPhase, std::string displayPhase,
                                      std::optional<std::string> pairingBlocker,
                                      std::optional<std::string> displayBlocker);

    bool operator==(const GuidedMvpSessionState&) const = default;
};

} // namespace quandrel
