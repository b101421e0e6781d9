#include "App/Presentation/Home/TaskPanelSteps.hpp"

#include "App/Text/Strings.hpp"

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

namespace TaskPanelSteps {

StudioPanelMark mark(SignatureJourneyStepState state) {
    switch (state) {
    case State::done:
        return StudioPanelMark::done;
    case State::current:
        return StudioPanelMark::current;
    case State::pending:
        break;
    }
    return StudioPanelMark::upcoming;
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
        return Strings::signatureContinuationWaiting();
    }
    switch (stage) {
    case Stage::waitingForRegionSelection:
    case Stage::validatingRegion:
        return Strings::signatureJourneyWaitingDetail();
    case Stage::connectingPreview:
    case Stage::waitingForMobileConfirmation:
        return Strings::signatureJourneyConfirmDetail();
    case Stage::readyToSign:
        return Strings::signatureJourneyReadyDetail();
    case Stage::signing:
        return Strings::signatureJourneySigningDetail();
    case Stage::stopping:
        return Strings::signatureJourneyStoppingDetail();
    case Stage::completed:
        return Strings::signatureJourneyCompletedDetail();
    case Stage::cancelled:
        return Strings::signatureJourneyCancelledDetail();
    case Stage::failed:
        return Strings::signatureJourneyFailedDetail();
    }
    return Strings::signatureJourneyWaitingDetail();
}

bool screenSharingIsOff(const std::optional<ScreenSnapshot>& screen) {
    return !screen || screen->phase == ScreenPhase::stopped;
}

bool cameraStreamIsScreen(const CameraSnapshot& camera) {
    return camera.phase != CameraPhase::idle && camera.sourceKind == CameraSourceKind::screen;
}

int cameraCurrentStep(const CameraSnapshot& camera) {
    if (cameraStreamIsScreen(camera)) {
        return 0;
    }
    switch (camera.phase) {
    case CameraPhase::requested:
        return 1;
    case CameraPhase::starting:
    case CameraPhase::active:
    case CameraPhase::paused:
        return 2;
    default:
        return 0;
    }
}

SignatureJourneyStepState cameraStepState(int index, int current) {
    return index < current ? State::done : index == current ? State::current : State::pending;
}

} // namespace TaskPanelSteps
} // namespace quandrel
