#include "QuandrelMacApp/ViewModels/Home/MacUnifiedHomeView.hpp"

#include "Platform/Text/DisplayText.hpp"
#include "QuandrelMacApp/Presentation/Home/MacRequestOutcomeText.hpp"
#include "QuandrelMacApp/Text/MacStrings.hpp"

namespace quandrel {

namespace {

MacSheetButton withShortcut(MacSheetButton button, MacSheetShortcut shortcut, std::string identifier = {}) {
    button.shortcut = shortcut;
    button.identifier = std::move(identifier);
    return button;
}

} // namespace

MacFocusedMessage MacUnifiedHomeView::endWorkspaceConfirmationSheet(const MacHomeSheetState& state) {
    const std::string name = peerName(state.workspaceSnapshot);
    const std::string nameInSentence =
        state.workspaceSnapshot && state.workspaceSnapshot->peer
            ? MacUnifiedHomeView::peerNameInSentence(*state.workspaceSnapshot->peer)
            : name;
    // No button answers Return: ending is never the default.
    return {580,
            name,
            MacStrings::askEndTitle(nameInSentence),
            MacStrings::askEndDetail(),
            {withShortcut(
                 requestDestructiveButton(MacStrings::endConnectionEyebrow(), MacSheetAction::endConfirm),
                 MacSheetShortcut::none, "workspace.end.confirm"),
             withShortcut(requestSecondaryButton(MacStrings::commonCancel(), MacSheetAction::endCancel),
                          MacSheetShortcut::cancelAction)}};
}

std::string
MacUnifiedHomeView::windowReturnDetailText(const std::vector<MacUnifiedWindowIdentity>& candidates,
                                           const std::optional<MacWorkspacePeer>& peer) {
    if (candidates.empty()) {
        return MacStrings::windowReturnNoWindows();
    }
    std::string lines;
    for (const MacUnifiedWindowIdentity& window : candidates) {
        if (!lines.empty()) {
            lines += "\n";
        }
        // Owner names and titles come from other applications: shown in display form.
        lines += "• " + platform::displayText(window.ownerName) + " · " +
                 (window.title.empty() ? MacStrings::unnamedWindow() : platform::displayText(window.title));
    }
    // The display's viewer is named for what it is: a phone or tablet, or another computer.
    const bool mobile = peer && (peer->platform() == MacWorkspacePlatform::iPadOS ||
                                 peer->platform() == MacWorkspacePlatform::android);
    return (mobile ? MacStrings::windowReturnDetail() : MacStrings::windowReturnDetailComputer()) + "\n\n" +
           lines;
}

MacFocusedMessage MacUnifiedHomeView::windowReturnConfirmationSheet(const MacHomeSheetState& state) {
    MacFocusedMessage message{
        620,
        MacStrings::windowReturnEyebrow(),
        MacStrings::windowReturnTitle(),
        windowReturnDetailText(state.windowReturnCandidates,
                               state.workspaceSnapshot ? state.workspaceSnapshot->peer : std::nullopt),
        {}};
    if (!state.windowReturnCandidates.empty()) {
        message.buttons.push_back(withShortcut(
            requestPrimaryButton(MacStrings::windowReturnAction(), MacSheetAction::windowReturnMove),
            MacSheetShortcut::defaultAction));
    }
    message.buttons.push_back(
        withShortcut(requestSecondaryButton(MacStrings::commonCancel(), MacSheetAction::windowReturnCancel),
                     MacSheetShortcut::cancelAction));
    return message;
}

MacFocusedMessage MacUnifiedHomeView::remoteHostEndedSheet(const std::string& peerName,
                                                           MacWorkspaceOutcomeCause cause) {
    auto text = workspaceEndText(
        cause == MacWorkspaceOutcomeCause::peerQuit ? cause : MacWorkspaceOutcomeCause::endedByPeer,
        peerName);
    return {580,
            std::move(text.statusTitle),
            std::move(text.title),
            std::move(text.detail),
            {withShortcut(requestPrimaryButton(MacStrings::dismiss(), MacSheetAction::remoteEndedDismiss),
                          MacSheetShortcut::defaultAction, "workspace.end.notice.dismiss")}};
}

MacFocusedMessage MacUnifiedHomeView::workspaceDisconnectedSheet(const std::string& peerName,
                                                                 MacWorkspaceOutcomeCause cause) {
    auto text = workspaceEndText(cause == MacWorkspaceOutcomeCause::peerClosed ||
                                         cause == MacWorkspaceOutcomeCause::connectionLost
                                     ? cause
                                     : MacWorkspaceOutcomeCause::unspecified,
                                 peerName);
    return {580,
            std::move(text.statusTitle),
            std::move(text.title),
            std::move(text.detail),
            {withShortcut(requestPrimaryButton(MacStrings::dismiss(), MacSheetAction::disconnectedDismiss),
                          MacSheetShortcut::defaultAction, "workspace.end.notice.dismiss")}};
}

MacFocusedMessage MacUnifiedHomeView::noticeSheet(const std::string& message) {
    return {520,
            MacStrings::appName(),
            MacStrings::noticeTitle(),
            message,
            {withShortcut(requestPrimaryButton(MacStrings::okay(), MacSheetAction::noticeOK),
                          MacSheetShortcut::defaultAction)}};
}

MacFocusedMessage MacUnifiedHomeView::cameraPermissionRecoverySheet() {
    return {560,
            MacStrings::appName(),
            MacStrings::cameraPermissionRequiredTitle(),
            MacStrings::cameraPermissionRequiredDetail(),
            {withShortcut(
                 requestPrimaryButton(MacStrings::cameraOpenSettings(), MacSheetAction::cameraOpenSettings),
                 MacSheetShortcut::defaultAction),
             withShortcut(requestSecondaryButton(MacStrings::supportLater(), MacSheetAction::cameraLater),
                          MacSheetShortcut::cancelAction)}};
}

} // namespace quandrel
