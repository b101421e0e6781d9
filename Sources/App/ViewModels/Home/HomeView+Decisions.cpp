#include "App/ViewModels/Home/HomeView.hpp"

#include "Platform/Input/Input.hpp"
#include "Platform/Text/DisplayText.hpp"
#include "App/Text/Strings.hpp"
#include "App/Text/StringsCatalogue.hpp"

namespace quandrel {

namespace {

SheetButton decisionButton(SheetButton button, SheetShortcut shortcut, std::string identifier) {
    button.shortcut = shortcut;
    button.identifier = std::move(identifier);
    return button;
}

std::string nameInSentence(const HomeSheetState& state) {
    if (state.workspaceSnapshot && state.workspaceSnapshot->peer) {
        return HomeView::peerNameInSentence(*state.workspaceSnapshot->peer);
    }
    return Strings::nearbyDevice();
}


} // namespace

FocusedMessage HomeView::controlDecisionSheet(const HomeSheetState& state) {
    return {620,
            Strings::workspaceControl(),
            Strings::askControlTitle(nameInSentence(state)),
            // The desktop's own dialog follows Allow where the desktop asks itself.
            platform::desktopAsksBeforeInput() ? Strings::askControlDetailDesktopAsks()
                                               : Strings::askControlDetail(),
            {decisionButton(requestPrimaryButton(Strings::allowControl(), SheetAction::controlAllow),
                            SheetShortcut::defaultAction, "workspace.attention.allow"),
             decisionButton(requestSecondaryButton(Strings::commonDeny(), SheetAction::controlDeny),
                            SheetShortcut::cancelAction, "workspace.attention.deny")}};
}

FocusedMessage HomeView::cameraDecisionSheet(const HomeSheetState& state) {
    const CameraSourceKind kind = state.cameraSnapshot.sourceKind;
    return {620,
            Strings::cameraTitle(),
            Strings::askCameraTitle(nameInSentence(state), kind),
            Strings::askCameraDetail(),
            {decisionButton(requestPrimaryButton(Strings::cameraAllow(kind), SheetAction::cameraAllow),
                            SheetShortcut::defaultAction, "workspace.attention.allow"),
             decisionButton(requestSecondaryButton(Strings::commonDeny(), SheetAction::cameraDeny),
                            SheetShortcut::cancelAction, "workspace.attention.deny")}};
}

FocusedMessage HomeView::clipboardDecisionSheet(const HomeSheetState& state) {
    const bool image = state.featureSnapshot.clipboard.isImage();
    return {620,
            Strings::workspaceClipboard(),
            image ? Strings::askClipboardImageTitle() : Strings::askClipboardTextTitle(),
            {},
            {decisionButton(
                 requestPrimaryButton(Strings::clipboardCopyToMac(), SheetAction::clipboardAccept),
                 SheetShortcut::defaultAction, "workspace.clipboard.accept"),
             decisionButton(
                 requestSecondaryButton(Strings::clipboardDecline(), SheetAction::clipboardDecline),
                 SheetShortcut::cancelAction, "workspace.clipboard.decline")}};
}

} // namespace quandrel
