#include "Core/Protocol/WorkspaceEntryIntent.hpp"

#include "Core/Protocol/ProtocolModels.hpp"

namespace quandrel {

namespace {

constexpr std::array<std::string_view, 4> intentWords = {"signature_pad", "mobile_camera", "file_transfer",
                                                         "screen_share"};

struct StageRow {
    std::string_view rawValue;
    bool region;
    bool preview;
    bool handwriting;
    bool terminal;
};

constexpr StageRow stageRows[] = {
    {"waiting_for_region_selection", false, false, false, false},
    {"validating_region", false, false, false, false},
    {"connecting_preview", true, false, false, false},
    {"waiting_for_mobile_confirmation", true, false, false, false},
    {"ready_to_sign", true, true, false, false},
    {"signing", true, true, false, false},
    {"stopping", true, true, false, false},
    {"completed", true, true, true, true},
    {"cancelled", true, false, false, true},
    {"failed", false, false, false, true},
};

const StageRow& rowOf(WorkspaceSignatureJourneyStage stage) { return stageRows[static_cast<int>(stage)]; }

} // namespace

const std::set<std::string>& WorkspaceEntryIntents::wireCompatibleValues() {
    static const std::set<std::string> values(intentWords.begin(), intentWords.end());
    return values;
}

std::string_view toString(WorkspaceEntryIntent intent) { return intentWords[static_cast<int>(intent)]; }

std::optional<WorkspaceEntryIntent> parseWorkspaceEntryIntent(std::string_view rawValue) {
    for (auto intent : WorkspaceEntryIntents::allCases) {
        if (toString(intent) == rawValue) {
            return intent;
        }
    }
    return std::nullopt;
}

WorkspaceEntryDecodingError::WorkspaceEntryDecodingError(std::string v)
    : Error("Cannot initialize WorkspaceEntryIntent from invalid String value " + v), value(std::move(v)) {}

WorkspaceEntryIntent decodeWorkspaceEntryIntent(std::string_view rawValue) {
    if (auto intent = parseWorkspaceEntryIntent(rawValue)) {
        return *intent;
    }
    throw WorkspaceEntryDecodingError(std::string(rawValue));
}

std::set<std::string> requiredPeerCapabilities(WorkspaceEntryIntent intent) {
    namespace Caps = ProtocolConstants::Capabilities;
    switch (intent) {
    case WorkspaceEntryIntent::signaturePad:
        return {std::string(Caps::signaturePadHost)};
    case WorkspaceEntryIntent::mobileCamera:
        return {std::string(Caps::cameraVirtualReceive)};
    case WorkspaceEntryIntent::fileTransfer:
        return {std::string(Caps::fileReceive)};
    case WorkspaceEntryIntent::screenShare:
        return {std::string(Caps::displayDecode)};
    }
    return {};
}

std::optional<std::string> wireJourneyHint(WorkspaceEntryIntent intent) {
    std::string raw(toString(intent));
    if (WorkspaceEntryIntents::wireCompatibleValues().count(raw) == 0) {
        return std::nullopt;
    }
    return raw;
}

bool isSupported(WorkspaceEntryIntent intent, const std::vector<std::string>& peerCapabilities) {
    const std::set<std::string> peer(peerCapabilities.begin(), peerCapabilities.end());
    // A camera journey also suits a peer that shows the stream in its own window.
    if (intent == WorkspaceEntryIntent::mobileCamera &&
        peer.count(std::string(ProtocolConstants::Capabilities::cameraDirectReceive)) > 0) {
        return true;
    }
    for (const auto& word : requiredPeerCapabilities(intent)) {
        if (peer.count(word) == 0) {
            return false;
        }
    }
    return true;
}

std::string_view toString(WorkspaceSignatureJourneyStage stage) { return rowOf(stage).rawValue; }

std::optional<WorkspaceSignatureJourneyStage> parseWorkspaceSignatureJourneyStage(std::string_view rawValue) {
    for (auto stage : WorkspaceSignatureJourneyStages::allCases) {
        if (toString(stage) == rawValue) {
            return stage;
        }
    }
    return std::nullopt;
}

bool regionWasSelected(WorkspaceSignatureJourneyStage stage) { return rowOf(stage).region; }
bool mobilePreviewWasConfirmed(WorkspaceSignatureJourneyStage stage) { return rowOf(stage).preview; }
bool handwritingWasFinished(WorkspaceSignatureJourneyStage stage) { return rowOf(stage).handwriting; }
bool isTerminal(WorkspaceSignatureJourneyStage stage) { return rowOf(stage).terminal; }

std::optional<WorkspaceEntryIntent> WorkspaceJourneyResolution::resolvedIntent() const {
    return requesterIntent ? requesterIntent : localPreparedIntent;
}

std::optional<WorkspaceJourneyConflict> WorkspaceJourneyResolution::conflict() const {
    if (!localPreparedIntent || !requesterIntent || *localPreparedIntent == *requesterIntent) {
        return std::nullopt;
    }
    return WorkspaceJourneyConflict{*localPreparedIntent, *requesterIntent, *requesterIntent};
}

} // namespace quandrel
