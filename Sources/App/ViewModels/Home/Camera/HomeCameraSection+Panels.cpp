#include "QuandrelMacApp/ViewModels/Home/Camera/MacHomeCameraRoom.hpp"

#include "QuandrelMacApp/Presentation/Home/MacTaskPanelSteps.hpp"
#include "QuandrelMacApp/Text/MacStrings.hpp"

namespace quandrel {

MacTaskPanelRow MacHomeCameraRoom::cameraStageRow(std::string text, int index, int current) {
    const auto state = MacTaskPanelSteps::cameraStepState(index, current);
    return {std::move(text), MacTaskPanelSteps::mark(state), state == SignatureJourneyStepState::current};
}

MacCameraPanels MacHomeCameraRoom::cameraPanels(const MacHomeWorkspaceInputs& inputs) const {
    MacCameraPanels panels;
    const bool screenStream = MacTaskPanelSteps::cameraStreamIsScreen(inputs.cameraSnapshot);
    panels.currentStep = MacTaskPanelSteps::cameraCurrentStep(inputs.cameraSnapshot);

    panels.howHeading = MacStrings::cameraHowHeading();
    panels.screenRow =
        MacTaskPanelSteps::screenSharingIsOff(inputs.screenSnapshot)
            ? MacTaskPanelRow{MacStrings::cameraCheckScreen(), MacStudioPanelMark::done, false}
            : MacTaskPanelRow{MacStrings::cameraCheckScreenBad(), MacStudioPanelMark::problem, false};
    panels.steps.push_back(cameraStageRow(MacStrings::cameraStageStart(), 0, panels.currentStep));
    panels.steps.push_back(cameraStageRow(MacStrings::cameraStageAllow(), 1, panels.currentStep));
    panels.steps.push_back(cameraStageRow(MacStrings::cameraStageUse(), 2, panels.currentStep));

    panels.statusHeading = MacStrings::cameraStatusHeading();
    if (screenStream) {
        // The peer shows its screen, not a camera: the generic waiting words, nothing to press.
        panels.title = MacStrings::cameraContinuationTitle();
        panels.detail = MacStrings::cameraContinuationWaiting();
    } else {
        panels.title = cameraIntentContinuationTitle(inputs);
        panels.detail = cameraIntentContinuationDetail(inputs);
        panels.actions = cameraIntentContinuationActions(inputs);
    }
    return panels;
}

} // namespace quandrel
