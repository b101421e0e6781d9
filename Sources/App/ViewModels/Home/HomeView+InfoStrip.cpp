// The card at the top of the active workspace page: who the peer is, that the
// connection is trusted and what it carries, what of this computer's screen the
// peer sees, the registered features' facts (control's) and, on the host, the end
// control.

#include "QuandrelMacApp/Text/MacStrings.hpp"
#include "QuandrelMacApp/ViewModels/Home/MacUnifiedHomeView.hpp"

namespace quandrel {

MacUnifiedHomeView::InfoStrip
MacUnifiedHomeView::workspaceInfoStrip(const MacDesktopWorkspaceSnapshot& snapshot,
                                       const WorkspaceInputs& workspace) const {
    InfoStrip strip;
    // A peer names itself: shown in its display form, never with its own controls.
    strip.peerName = peerName(snapshot);
    strip.peerPlatform = platformName(snapshot.peer);
    strip.trustedTitle = MacStrings::trustedConnection();
    strip.capabilitySummary = capabilitySummary(workspace);

    // The screen fact follows the screen snapshot alone, whatever the role.
    const auto& screen = workspace.screenSnapshot;
    strip.exposure = MacScreenExposureResolver::exposure(
        screen ? screen->phase : MacUnifiedScreenPhase::stopped,
        screen ? screen->preferences.mode() : MacUnifiedScreenMode::mirror);
    std::string exposureText;
    switch (strip.exposure) {
    case MacScreenExposure::notShared:
        exposureText = MacStrings::exposureNotShared();
        break;
    case MacScreenExposure::mirroringMainDisplay:
        exposureText = MacStrings::exposureMirroring();
        break;
    case MacScreenExposure::extendedDesktopOnly:
        exposureText = MacStrings::exposureExtended();
        break;
    }
    strip.facts.push_back(
        {MacStrings::factsScreen(), std::move(exposureText), strip.exposure != MacScreenExposure::notShared});
    MacAppFeatureList::stripFacts(*this, strip.facts, workspace);
    if (snapshot.localRole == MacDesktopWorkspaceRole::host) {
        strip.endTitle = MacStrings::endConnection();
    }
    return strip;
}

void MacUnifiedHomeView::pressEndConnection(const MacDesktopWorkspaceSnapshot& snapshot) {
    // Only raises the confirmation; the workspace ends there, if the user confirms.
    if (snapshot.localRole == MacDesktopWorkspaceRole::host) {
        showsEndWorkspaceConfirmation_ = true;
    }
}

} // namespace quandrel
