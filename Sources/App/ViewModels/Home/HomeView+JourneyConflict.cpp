#include "QuandrelMacApp/ViewModels/Home/MacUnifiedHomeView.hpp"

#include "Platform/Text/DisplayText.hpp"
#include "QuandrelMacApp/Text/MacStrings.hpp"

namespace quandrel {

std::optional<WorkspaceJourneyConflict>
MacUnifiedHomeView::activeJourneyConflict(const MacDesktopWorkspaceSnapshot& snapshot,
                                          const std::optional<std::string>& acknowledgedRequestID) const {
    if (snapshot.localRole != MacDesktopWorkspaceRole::host || !snapshot.requestID ||
        snapshot.requestID == acknowledgedRequestID || !preparedEntryIntent_ || !snapshot.journeyHint ||
        *preparedEntryIntent_ == *snapshot.journeyHint) {
        return std::nullopt;
    }
    // The requester's journey always wins.
    return WorkspaceJourneyConflict{*preparedEntryIntent_, *snapshot.journeyHint, *snapshot.journeyHint};
}

std::optional<WorkspaceJourneyConflict> MacUnifiedHomeView::journeyConflictNow(const MacHomeSheetState& state) const {
    if (!state.workspaceSnapshot || state.workspaceSnapshot->status != MacDesktopWorkspaceStatus::active) {
        return std::nullopt;
    }
    return activeJourneyConflict(*state.workspaceSnapshot, state.acknowledgedJourneyConflictRequestID);
}

MacFocusedMessage MacUnifiedHomeView::journeyConflictSheet(const MacHomeSheetState& state) const {
    const auto conflict = state.workspaceSnapshot
                              ? activeJourneyConflict(*state.workspaceSnapshot,
                                                      state.acknowledgedJourneyConflictRequestID)
                              : std::nullopt;
    MacFocusedMessage message;
    message.width = 620;
    message.eyebrow = conflict ? taskName(conflict->requesterIntent) : MacStrings::nearbyDevice();
    message.title = MacStrings::connectedJourneyConflictTitle();
    if (conflict) {
        const auto& peer = state.workspaceSnapshot->peer;
        message.detail = MacStrings::connectedJourneyConflict(
            peer ? MacUnifiedHomeView::peerNameInSentence(*peer) : MacStrings::nearbyDevice(),
            taskName(conflict->localPreparedIntent), taskName(conflict->requesterIntent));
    }
    auto acknowledge = requestPrimaryButton(MacStrings::connectedJourneyConflictAcknowledge(),
                                            MacSheetAction::journeyConflictAcknowledge);
    acknowledge.identifier = "workspace.journey-conflict.acknowledge";
    acknowledge.shortcut = MacSheetShortcut::defaultAction;
    message.buttons.push_back(std::move(acknowledge));
    return message;
}

} // namespace quandrel
