// The card at the top of the active workspace page: who the peer is, that the
// connection is trusted and what it carries, what of this computer's screen the
// peer sees, the registered features' facts (control's) and, on the host, the end
// control.

#include "App/Text/Strings.hpp"
#include "App/ViewModels/Home/HomeView.hpp"

namespace quandrel {

HomeView::InfoStrip
HomeView::workspaceInfoStrip(const DesktopWorkspaceSnapshot& snapshot,
                                       const WorkspaceInputs& workspace) const {
    InfoStrip strip;
    // A peer names itself: shown in its display form, never with its own controls.
    strip.peerName = peerName(snapshot);
    strip.peerPlatform = platformName(snapshot.peer);
    strip.trustedTitle = Strings::trustedConnection();
    strip.capabilitySummary = capabilitySummary(workspace);

    // The screen fact follows the screen snapshot alone, whatever the role.
    const auto& screen = workspace.screenSnapshot;
    strip.exposure = ScreenExposureResolver::exposure(
        screen ? screen->phase : ScreenPhase::stopped,
        screen ? screen->preferences.mode() : ScreenMode::mirror);
    std::string exposureText;
    switch (strip.exposure) {
    case ScreenExposure::notShared:
        exposureText = Strings::exposureNotShared();
        break;
    case ScreenExposure::mirroringMainDisplay:
        exposureText = Strings::exposureMirroring();
        break;
    case ScreenExposure::extendedDesktopOnly:
        exposureText = Strings::exposureExtended();
        break;
    }
    strip.facts.push_back(
        {Strings::factsScreen(), std::move(exposureText), strip.exposure != ScreenExposure::notShared});
    AppFeatureList::stripFacts(*this, strip.facts, workspace);
    if (snapshot.localRole == DesktopWorkspaceRole::host) {
        strip.endTitle = Strings::endConnection();
    }
    return strip;
}

void HomeView::pressEndConnection(const DesktopWorkspaceSnapshot& snapshot) {
    // Only raises the confirmation; the workspace ends there, if the user confirms.
    if (snapshot.localRole == DesktopWorkspaceRole::host) {
        showsEndWorkspaceConfirmation_ = true;
    }
}

} // namespace quandrel
