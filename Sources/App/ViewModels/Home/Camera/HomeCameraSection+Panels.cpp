#include "App/ViewModels/Home/Camera/HomeCameraSection.hpp"

#include "App/Presentation/Home/TaskPanelSteps.hpp"
#include "App/Text/Strings.hpp"

namespace quandrel {

TaskPanelRow HomeCameraSection::cameraStageRow(std::string text, int index, int current) {
    const auto state = TaskPanelSteps::cameraStepState(index, current);
    return {std::move(text), TaskPanelSteps::mark(state), state == SignatureJourneyStepState::current};
}

CameraPanels HomeCameraSection::cameraPanels(const HomeWorkspaceInputs& inputs) const {
    CameraPanels panels;
    const bool screenStream = TaskPanelSteps::cameraStreamIsScreen(inputs.cameraSnapshot);
    panels.currentStep = TaskPanelSteps::cameraCurrentStep(inputs.cameraSnapshot);

    panels.howHeading = Strings::cameraHowHeading();
    panels.screenRow =
        TaskPanelSteps::screenSharingIsOff(inputs.screenSnapshot)
            ? TaskPanelRow{Strings::cameraCheckScreen(), StudioPanelMark::done, false}
            : TaskPanelRow{Strings::cameraCheckScreenBad(), StudioPanelMark::problem, false};
    panels.steps.push_back(cameraStageRow(Strings::cameraStageStart(), 0, panels.currentStep));
    panels.steps.push_back(cameraStageRow(Strings::cameraStageAllow(), 1, panels.currentStep));
    panels.steps.push_back(cameraStageRow(Strings::cameraStageUse(), 2, panels.currentStep));

    panels.statusHeading = Strings::cameraStatusHeading();
    if (screenStream) {
        // The peer shows its screen, not a camera: the generic waiting words, nothing to press.
        panels.title = Strings::cameraContinuationTitle();
        panels.detail = Strings::cameraContinuationWaiting();
    } else {
        panels.title = cameraIntentContinuationTitle(inputs);
        panels.detail = cameraIntentContinuationDetail(inputs);
        panels.actions = cameraIntentContinuationActions(inputs);
    }
    return panels;
}

} // namespace quandrel
