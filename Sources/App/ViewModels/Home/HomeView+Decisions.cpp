#include "QuandrelMacApp/ViewModels/Home/MacUnifiedHomeView.hpp"

#include "Platform/Input/Input.hpp"
#include "Platform/Text/DisplayText.hpp"
#include "QuandrelMacApp/Text/MacStrings.hpp"
#include "QuandrelMacApp/Text/MacStringsCatalogue.hpp"

namespace quandrel {

namespace {

MacSheetButton decisionButton(MacSheetButton button, MacSheetShortcut shortcut, std::string identifier) {
    button.shortcut = shortcut;
    button.identifier = std::move(identifier);
    return button;
}

std::string nameInSentence(const MacHomeSheetState& state) {
    if (state.workspaceSnapshot && state.workspaceSnapshot->peer) {
        return MacUnifiedHomeView::peerNameInSentence(*state.workspaceSnapshot->peer);
    }
    return MacStrings::nearbyDevice();
}


} // namespace

MacFocusedMessage MacUnifiedHomeView::controlDecisionSheet(const MacHomeSheetState& state) {
    return {620,
            MacStrings::workspaceControl(),
            MacStrings::askControlTitle(nameInSentence(state)),
            // The desktop's own dialog follows Allow where the desktop asks itself.
            platform::desktopAsksBeforeInput() ? MacStrings::askControlDetailDesktopAsks()
                                               : MacStrings::askControlDetail(),
            {decisionButton(requestPrimaryButton(MacStrings::allowControl(), MacSheetAction::controlAllow),
                            MacSheetShortcut::defaultAction, "workspace.attention.allow"),
             decisionButton(requestSecondaryButton(MacStrings::commonDeny(), MacSheetAction::controlDeny),
                            MacSheetShortcut::cancelAction, "workspace.attention.deny")}};
}

MacFocusedMessage MacUnifiedHomeView::cameraDecisionSheet(const MacHomeSheetState& state) {
    const CameraSourceKind kind = state.cameraSnapshot.sourceKind;
    return {620,
            MacStrings::cameraTitle(),
            MacStrings::askCameraTitle(nameInSentence(state), kind),
            MacStrings::askCameraDetail(),
            {decisionButton(requestPrimaryButton(MacStrings::cameraAllow(kind), MacSheetAction::cameraAllow),
                            MacSheetShortcut::defaultAction, "workspace.attention.allow"),
             decisionButton(requestSecondaryButton(MacStrings::commonDeny(), MacSheetAction::cameraDeny),
                            MacSheetShortcut::cancelAction, "workspace.attention.deny")}};
}

MacFocusedMessage MacUnifiedHomeView::clipboardDecisionSheet(const MacHomeSheetState& state) {
    const bool image = state.featureSnapshot.clipboard.isImage();
    return {620,
            MacStrings::workspaceClipboard(),
            image ? MacStrings::askClipboardImageTitle() : MacStrings::askClipboardTextTitle(),
            {},
            {decisionButton(
                 requestPrimaryButton(MacStrings::clipboardCopyToMac(), MacSheetAction::clipboardAccept),
                 MacSheetShortcut::defaultAction, "workspace.clipboard.accept"),
             decisionButton(
                 requestSecondaryButton(MacStrings::clipboardDecline(), MacSheetAction::clipboardDecline),
                 MacSheetShortcut::cancelAction, "workspace.clipboard.decline")}};
}

} // namespace quandrel
