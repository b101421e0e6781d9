#include "App/ViewModels/Home/HomeView.hpp"

#include "Platform/Text/DisplayText.hpp"
#include "App/Presentation/Home/RequestOutcomeText.hpp"
#include "App/Text/Strings.hpp"

namespace quandrel {

namespace {

SheetButton withShortcut(SheetButton button, SheetShortcut shortcut, std::string identifier = {}) {
    button.shortcut = shortcut;
    button.identifier = std::move(identifier);
    return button;
}

} // namespace

FocusedMessage HomeView::endWorkspaceConfirmationSheet(const HomeSheetState& state) {
    const std::string name = peerName(state.workspaceSnapshot);
    const std::string nameInSentence =
        state.workspaceSnapshot && state.workspaceSnapshot->peer
            ? HomeView::peerNameInSentence(*state.workspaceSnapshot->peer)
            : name;
    // No button answers Return: ending is never the default.
    return {580,
            name,
            Strings::askEndTitle(nameInSentence),
            Strings::askEndDetail(),
            {withShortcut(
                 requestDestructiveButton(Strings::endConnectionEyebrow(), SheetAction::endConfirm),
                 SheetShortcut::none, "workspace.end.confirm"),
             withShortcut(requestSecondaryButton(Strings::commonCancel(), SheetAction::endCancel),
                          SheetShortcut::cancelAction)}};
}

std::string
HomeView::windowReturnDetailText(const std::vector<WindowIdentity>& candidates,
                                           const std::optional<WorkspacePeer>& peer) {
    if (candidates.empty()) {
        return Strings::windowReturnNoWindows();
    }
    std::string lines;
    for (const WindowIdentity& window : candidates) {
        if (!lines.empty()) {
            lines += "\n";
        }
        // Owner names and titles come from other applications: shown in display form.
        lines += "• " + platform::displayText(window.ownerName) + " · " +
                 (window.title.empty() ? Strings::unnamedWindow() : platform::displayText(window.title));
    }
    // The display's viewer is named for what it is: a phone or tablet, or another computer.
    const bool mobile = peer && (peer->platform() == WorkspacePlatform::iPadOS ||
                                 peer->platform() == WorkspacePlatform::android);
    return (mobile ? Strings::windowReturnDetail() : Strings::windowReturnDetailComputer()) + "\n\n" +
           lines;
}

FocusedMessage HomeView::windowReturnConfirmationSheet(const HomeSheetState& state) {
    FocusedMessage message{
        620,
        Strings::windowReturnEyebrow(),
        Strings::windowReturnTitle(),
        windowReturnDetailText(state.windowReturnCandidates,
                               state.workspaceSnapshot ? state.workspaceSnapshot->peer : std::nullopt),
        {}};
    if (!state.windowReturnCandidates.empty()) {
        message.buttons.push_back(withShortcut(
            requestPrimaryButton(Strings::windowReturnAction(), SheetAction::windowReturnMove),
            SheetShortcut::defaultAction));
    }
    message.buttons.push_back(
        withShortcut(requestSecondaryButton(Strings::commonCancel(), SheetAction::windowReturnCancel),
                     SheetShortcut::cancelAction));
    return message;
}

FocusedMessage HomeView::remoteHostEndedSheet(const std::string& peerName,
                                                           WorkspaceOutcomeCause cause) {
    auto text = workspaceEndText(
        cause == WorkspaceOutcomeCause::peerQuit ? cause : WorkspaceOutcomeCause::endedByPeer,
        peerName);
    return {580,
            std::move(text.statusTitle),
            std::move(text.title),
            std::move(text.detail),
            {withShortcut(requestPrimaryButton(Strings::dismiss(), SheetAction::remoteEndedDismiss),
                          SheetShortcut::defaultAction, "workspace.end.notice.dismiss")}};
}

FocusedMessage HomeView::workspaceDisconnectedSheet(const std::string& peerName,
                                                                 WorkspaceOutcomeCause cause) {
    auto text = workspaceEndText(cause == WorkspaceOutcomeCause::peerClosed ||
                                         cause == WorkspaceOutcomeCause::connectionLost
                                     ? cause
                                     : WorkspaceOutcomeCause::unspecified,
                                 peerName);
    return {580,
            std::move(text.statusTitle),
            std::move(text.title),
            std::move(text.detail),
            {withShortcut(requestPrimaryButton(Strings::dismiss(), SheetAction::disconnectedDismiss),
                          SheetShortcut::defaultAction, "workspace.end.notice.dismiss")}};
}

FocusedMessage HomeView::noticeSheet(const std::string& message) {
    return {520,
            Strings::appName(),
            Strings::noticeTitle(),
            message,
            {withShortcut(requestPrimaryButton(Strings::okay(), SheetAction::noticeOK),
                          SheetShortcut::defaultAction)}};
}

FocusedMessage HomeView::cameraPermissionRecoverySheet() {
    return {560,
            Strings::appName(),
            Strings::cameraPermissionRequiredTitle(),
            Strings::cameraPermissionRequiredDetail(),
            {withShortcut(
                 requestPrimaryButton(Strings::cameraOpenSettings(), SheetAction::cameraOpenSettings),
                 SheetShortcut::defaultAction),
             withShortcut(requestSecondaryButton(Strings::supportLater(), SheetAction::cameraLater),
                          SheetShortcut::cancelAction)}};
}

} // namespace quandrel
