#include "QuandrelMacApp/ViewModels/Home/Control/MacHomeControlPlace.hpp"

#include "QuandrelMacApp/Text/MacStrings.hpp"

namespace quandrel {

std::string MacHomeControlPlace::controlFactText(const Inputs& workspace) {
    const auto& features = workspace.featureSnapshot;
    // A share that waits for the peer's request reads on the host as it reads on the peer.
    if (features.control.phase == MacUnifiedControlPhase::unavailable && features.control.screenOperationID &&
        features.control.kind == MacUnifiedControlMessageKind::waitingForClientRequest &&
        features.capabilities.canHostControl) {
        return MacStrings::controlAvailableTitle();
    }
    if (workspace.featureSnapshot.control.phase == MacUnifiedControlPhase::unavailable) {
        return MacStrings::factsControlUnavailable();
    }
    return MacHomeControlRoom::controlTitle(workspace);
}

void MacHomeControlPlace::clientPage(MacClientWorkspacePage& page, const Inputs& inputs) {
    page.controlButton = MacHomeControlRoom::clientControlAction(inputs);
}

void MacHomeControlPlace::fullscreenViewer(MacClientFullscreenViewer& viewer, const Inputs& inputs) {
    if (MacHomeControlRoom::controlToolsShown(inputs)) {
        viewer.controlChip = MacFullscreenChip{MacHomeControlRoom::controlTitle(inputs), "cursorarrow"};
    }
    viewer.controlButton = MacHomeControlRoom::clientControlAction(inputs);
}

void MacHomeControlPlace::stripFacts(std::vector<MacHomeStripFact>& facts, const Inputs& inputs) const {
    if (MacHomeControlRoom::controlToolsShown(inputs)) {
        facts.push_back({MacStrings::workspaceControl(), controlFactText(inputs), false});
    }
}

void MacHomeControlPlace::workspaceTexts(std::vector<MacHomeNamedText>& texts, const Inputs& inputs) {
    texts.emplace_back("controlTitle", MacHomeControlRoom::controlTitle(inputs));
}

bool MacHomeControlPlace::press(std::string_view action, const Inputs& inputs) {
    if (action != "press") {
        return false;
    }
    const auto button = MacHomeControlRoom::clientControlAction(inputs);
    if (!button) {
        return false;
    }
    control_.performControlAction(button->kind);
    return true;
}

void MacHomeControlPlace::picturePointer(const MacHomePicturePointer& pointer, const Inputs& inputs) {
    using P = MacHomeControlRoom::PointerPhase;
    using Phase = MacHomePicturePointer::Phase;
    const P phase = pointer.phase == Phase::press  ? P::press
                    : pointer.phase == Phase::move ? P::move
                                                   : P::release;
    control_.controlPointer(phase, pointer.x, pointer.y, pointer.areaWidth, pointer.areaHeight, pointer.imageWidth,
                            pointer.imageHeight, inputs);
}

} // namespace quandrel
