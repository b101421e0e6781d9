#include "App/ViewModels/Home/Control/HomeControlPlace.hpp"

#include "App/Text/Strings.hpp"

namespace quandrel {

std::string HomeControlPlace::controlFactText(const Inputs& workspace) {
    const auto& features = workspace.featureSnapshot;
    // A share that waits for the peer's request reads on the host as it reads on the peer.
    if (features.control.phase == ControlPhase::unavailable && features.control.screenOperationID &&
        features.control.kind == ControlMessageKind::waitingForClientRequest &&
        features.capabilities.canHostControl) {
        return Strings::controlAvailableTitle();
    }
    if (workspace.featureSnapshot.control.phase == ControlPhase::unavailable) {
        return Strings::factsControlUnavailable();
    }
    return HomeControlSection::controlTitle(workspace);
}

void HomeControlPlace::clientPage(ClientWorkspacePage& page, const Inputs& inputs) {
    page.controlButton = HomeControlSection::clientControlAction(inputs);
}

void HomeControlPlace::fullscreenViewer(ClientFullscreenViewer& viewer, const Inputs& inputs) {
    if (HomeControlSection::controlToolsShown(inputs)) {
        viewer.controlChip = FullscreenChip{HomeControlSection::controlTitle(inputs), "cursorarrow"};
    }
    viewer.controlButton = HomeControlSection::clientControlAction(inputs);
}

void HomeControlPlace::stripFacts(std::vector<HomeStripFact>& facts, const Inputs& inputs) const {
    if (HomeControlSection::controlToolsShown(inputs)) {
        facts.push_back({Strings::workspaceControl(), controlFactText(inputs), false});
    }
}

void HomeControlPlace::workspaceTexts(std::vector<HomeNamedText>& texts, const Inputs& inputs) {
    texts.emplace_back("controlTitle", HomeControlSection::controlTitle(inputs));
}

bool HomeControlPlace::press(std::string_view action, const Inputs& inputs) {
    if (action != "press") {
        return false;
    }
    const auto button = HomeControlSection::clientControlAction(inputs);
    if (!button) {
        return false;
    }
    control_.performControlAction(button->kind);
    return true;
}

void HomeControlPlace::picturePointer(const HomePicturePointer& pointer, const Inputs& inputs) {
    using P = HomeControlSection::PointerPhase;
    using Phase = HomePicturePointer::Phase;
    const P phase = pointer.phase == Phase::press  ? P::press
                    : pointer.phase == Phase::move ? P::move
                                                   : P::release;
    control_.controlPointer(phase, pointer.x, pointer.y, pointer.areaWidth, pointer.areaHeight, pointer.imageWidth,
                            pointer.imageHeight, inputs);
}

} // namespace quandrel
