#include "QuandrelMacApp/Presentation/Home/MacTaskPanelSteps.hpp"

#include "QuandrelMacApp/Text/MacStrings.hpp"

namespace quandrel {

using Stage = WorkspaceSignatureJourneyStage;
using State = SignatureJourneyStepState;

std::string_view toString(SignatureJourneyStepState state) {
    switch (state) {
    case State::done:
        return "done";
    case State::current:
        return "current";
    case State::pending:
        return "pending";
    }
    return "pending";
}

namespace MacTaskPanelSteps {

MacStudioPanelMark mark(SignatureJourneyStepState state) {
    switch (state) {
    case State::done:
        return MacStudioPanelMark::done;
    case State::current:
        return MacStudioPanelMark::current;
    case State::pending:
        break;
    }
    return MacStudioPanelMark::upcoming;
}

std::array<SignatureJourneyStepState, 3> signatureStepStates(WorkspaceSignatureJourneyStage stage) {
    switch (stage) {
    case Stage::waitingForRegionSelection:
    case Stage::validatingRegion:
    case Stage::failed:
        return {State::current, State::pending, State::pending};
    case Stage::connectingPreview:
    case Stage::cancelled:
        return {State::done, State::pending, State::pending};
    case Stage::waitingForMobileConfirmation:
        return {State::done, State::current, State::pending};
    case Stage::readyToSign:
    case Stage::signing:
    case Stage::stopping:
        return {State::done, State::done, State::current};
    case Stage::completed:
        return {State::done, State::done, State::done};
    }
    return {State::current, State::pending, State::pending};
}

bool showsSignatureDetail(WorkspaceSignatureJourneyStage stage) {
    return stage != Stage::waitingForRegionSelection && stage != Stage::validatingRegion;
}

std::string signatureJourneyDetail(WorkspaceSignatureJourneyStage stage, bool canHostSignaturePad) {
    if (!canHostSignaturePad) {
        return MacStrings::signatureContinuationWaiting();
    }
    switch (stage) {
    case Stage::waitingForRegionSelection:
    case Stage::validatingRegion:
        return MacStrings::signatureJourneyWaitingDetail();
    case Stage::connectingPreview:
    case Stage::waitingForMobileConfirmation:
        return MacStrings::signatureJourneyConfirmDetail();
    case Stage::readyToSign:
        return MacStrings::signatureJourneyReadyDetail();
    case Stage::signing:
        return MacStrings::signatureJourneySigningDetail();
    case Stage::stopping:
        return MacStrings::signatureJourneyStoppingDetail();
    case Stage::completed:
        return MacStrings::signatureJourneyCompletedDetail();
    case Stage::cancelled:
        return MacStrings::signatureJourneyCancelledDetail();
    case Stage::failed:
        return MacStrings::signatureJourneyFailedDetail();
    }
    return MacStrings::signatureJourneyWaitingDetail();
}

bool screenSharingIsOff(const std::optional<MacUnifiedScreenSnapshot>& screen) {
    return !screen || screen->phase == MacUnifiedScreenPhase::stopped;
}

bool cameraStreamIsScreen(const MacUnifiedCameraSnapshot& camera) {
    return camera.phase != MacUnifiedCameraPhase::idle && camera.sourceKind == CameraSourceKind::screen;
}

int cameraCurrentStep(const MacUnifiedCameraSnapshot& camera) {
    if (cameraStreamIsScreen(camera)) {
        return 0;
    }
    switch (camera.phase) {
    case MacUnifiedCameraPhase::requested:
        return 1;
    case MacUnifiedCameraPhase::starting:
    case MacUnifiedCameraPhase::active:
    case MacUnifiedCameraPhase::paused:
        return 2;
    default:
        return 0;
    }
}

SignatureJourneyStepState cameraStepState(int index, int current) {
    return index < current ? State::done : index == current ? State::current : State::pending;
}

} // namespace MacTaskPanelSteps
} // namespace quandrel
