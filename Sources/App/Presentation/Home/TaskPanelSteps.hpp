#pragma once

// The step rules of the signature-pad and camera task panels: which journey step
// is done, current or still to come, whether the computer's screen sharing is off,
// and the explanation under the signature steps. Pure; any thread.

#include "Core/Protocol/WorkspaceEntryIntent.hpp"
#include "App/Presentation/Kit/StudioPanels.hpp"
#include "Workspace/Connectivity/WorkspaceService.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

enum class SignatureJourneyStepState { done, current, pending };
std::string_view toString(SignatureJourneyStepState state);

namespace TaskPanelSteps {

// The checklist mark of a step: checkmark, filled circle, circle.
StudioPanelMark mark(SignatureJourneyStepState state);

// Select, confirm, finish.
std::array<SignatureJourneyStepState, 3> signatureStepStates(WorkspaceSignatureJourneyStage stage);

// The detail text shows only once the region was handed on.
bool showsSignatureDetail(WorkspaceSignatureJourneyStage stage);

// Without the peer's capability the stage does not matter.
std::string signatureJourneyDetail(WorkspaceSignatureJourneyStage stage, bool canHostSignaturePad);

// No snapshot counts as off; every phase but stopped (failed included) as on.
bool screenSharingIsOff(const std::optional<ScreenSnapshot>& screen);

// The peer shares its screen instead of a camera.
bool cameraStreamIsScreen(const CameraSnapshot& camera);

// 0 start, 1 allow, 2 use; a screen stream stays at 0.
int cameraCurrentStep(const CameraSnapshot& camera);

// The state of camera step `index` with `current` the current step.
SignatureJourneyStepState cameraStepState(int index, int current);

} // namespace TaskPanelSteps
} // namespace quandrel
