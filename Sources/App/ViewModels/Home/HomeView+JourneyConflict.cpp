#include "App/ViewModels/Home/HomeView.hpp"

#include "Platform/Text/DisplayText.hpp"
#include "App/Text/Strings.hpp"

namespace quandrel {

std::optional<WorkspaceJourneyConflict>
HomeView::activeJourneyConflict(const DesktopWorkspaceSnapshot& snapshot,
                                          const std::optional<std::string>& acknowledgedRequestID) const {
    if (snapshot.localRole != DesktopWorkspaceRole::host || !snapshot.requestID ||
        snapshot.requestID == acknowledgedRequestID || !preparedEntryIntent_ || !snapshot.journeyHint ||
        *preparedEntryIntent_ == *snapshot.journeyHint) {
        return std::nullopt;
    }
    // The requester's journey always wins.
    return WorkspaceJourneyConflict{*preparedEntryIntent_, *snapshot.journeyHint, *snapshot.journeyHint};
}

std::optional<WorkspaceJourneyConflict> HomeView::journeyConflictNow(const HomeSheetState& state) const {
    if (!state.workspaceSnapshot || state.workspaceSnapshot->status != DesktopWorkspaceStatus::active) {
        return std::nullopt;
    }
    return activeJourneyConflict(*state.workspaceSnapshot, state.acknowledgedJourneyConflictRequestID);
}

FocusedMessage HomeView::journeyConflictSheet(const HomeSheetState& state) const {
    const auto conflict = state.workspaceSnapshot
                              ? activeJourneyConflict(*state.workspaceSnapshot,
                                                      state.acknowledgedJourneyConflictRequestID)
                              : std::nullopt;
    FocusedMessage message;
    message.width = 620;
    message.eyebrow = conflict ? taskName(conflict->requesterIntent) : Strings::nearbyDevice();
    message.title = Strings::connectedJourneyConflictTitle();
    if (conflict) {
        const auto& peer = state.workspaceSnapshot->peer;
        message.detail = Strings::connectedJourneyConflict(
            peer ? HomeView::peerNameInSentence(*peer) : Strings::nearbyDevice(),
            taskName(conflict->localPreparedIntent), taskName(conflict->requesterIntent));
    }
    auto acknowledge = requestPrimaryButton(Strings::connectedJourneyConflictAcknowledge(),
                                            SheetAction::journeyConflictAcknowledge);
    acknowledge.identifier = "workspace.journey-conflict.acknowledge";
    acknowledge.shortcut = SheetShortcut::defaultAction;
    message.buttons.push_back(std::move(acknowledge));
    return message;
}

} // namespace quandrel
