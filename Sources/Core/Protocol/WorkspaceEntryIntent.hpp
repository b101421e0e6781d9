#pragma once

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Error.hpp"

namespace quandrel {

// The journey a workspace is opened for.
enum class WorkspaceEntryIntent { signaturePad, mobileCamera, fileTransfer, screenShare };

namespace WorkspaceEntryIntents {
inline constexpr std::array allCases = {WorkspaceEntryIntent::signaturePad, WorkspaceEntryIntent::mobileCamera,
                                        WorkspaceEntryIntent::fileTransfer, WorkspaceEntryIntent::screenShare};
// The journey words that may travel on the wire.
const std::set<std::string>& wireCompatibleValues();
} // namespace WorkspaceEntryIntents

std::string_view toString(WorkspaceEntryIntent intent);
std::optional<WorkspaceEntryIntent> parseWorkspaceEntryIntent(std::string_view rawValue);

// Decoding a journey word from a wire or stored value: anything else is a data error.
class WorkspaceEntryDecodingError : public Error {
public:
    std::string value;
    explicit WorkspaceEntryDecodingError(std::string value);
    bool operator==(const WorkspaceEntryDecodingError& other) const { return value == other.value; }
};
WorkspaceEntryIntent decodeWorkspaceEntryIntent(std::string_view rawValue);

std::set<std::string> requiredPeerCapabilities(WorkspaceEntryIntent intent);
std::optional<std::string> wireJourneyHint(WorkspaceEntryIntent intent);
bool isSupported(WorkspaceEntryIntent intent, const std::vector<std::string>& peerCapabilities);

enum class WorkspaceSignatureJourneyStage {
    waitingForRegionSelection,
    validatingRegion,
    connectingPreview,
    waitingForMobileConfirmation,
    readyToSign,
    signing,
    stopping,
    completed,
    cancelled,
    failed,
};

namespace WorkspaceSignatureJourneyStages {
inline constexpr std::array allCases = {
    WorkspaceSignatureJourneyStage::waitingForRegionSelection, WorkspaceSignatureJourneyStage::validatingRegion,
    WorkspaceSignatureJourneyStage::connectingPreview, WorkspaceSignatureJourneyStage::waitingForMobileConfirmation,
    WorkspaceSignatureJourneyStage::readyToSign, WorkspaceSignatureJourneyStage::signing,
    WorkspaceSignatureJourneyStage::stopping, WorkspaceSignatureJourneyStage::completed,
    WorkspaceSignatureJourneyStage::cancelled, WorkspaceSignatureJourneyStage::failed};
}

std::string_view toString(WorkspaceSignatureJourneyStage stage);
std::optional<WorkspaceSignatureJourneyStage> parseWorkspaceSignatureJourneyStage(std::string_view rawValue);
bool regionWasSelected(WorkspaceSignatureJourneyStage stage);
bool mobilePreviewWasConfirmed(WorkspaceSignatureJourneyStage stage);
bool handwritingWasFinished(WorkspaceSignatureJourneyStage stage);
bool isTerminal(WorkspaceSignatureJourneyStage stage);

struct WorkspaceJourneyConflict {
    WorkspaceEntryIntent localPreparedIntent;
    WorkspaceEntryIntent requesterIntent;
    WorkspaceEntryIntent resolvedIntent;
    bool operator==(const WorkspaceJourneyConflict&) const = default;
};

struct WorkspaceJourneyResolution {
    std::optional<WorkspaceEntryIntent> localPreparedIntent;
    std::optional<WorkspaceEntryIntent> requesterIntent;

    // The requester's choice wins.
    std::optional<WorkspaceEntryIntent> resolvedIntent() const;
    std::optional<WorkspaceJourneyConflict> conflict() const;
    bool operator==(const WorkspaceJourneyResolution&) const = default;
};

} // namespace quandrel
