#pragma once

// The home's signature-pad section: the signature journey's task panels (where the
// journey stands, its steps, its one action) and what that action does, the region
// selector for a start and the model's signature-pad port for the start and the
// stop. Main queue only.

#include "Platform/Dispatch/SerialExecutor.hpp"
#include "App/Model/SignaturePad/AppSignaturePadOperations.hpp"
#include "App/Presentation/Home/TaskPanelSteps.hpp"
#include "App/Presentation/Kit/SignaturePadRegionSelector.hpp"
#include "App/ViewModels/Home/SignaturePad/HomeSignatureValues.hpp"
#include "App/ViewModels/Home/Workspace/HomeWorkspaceInputs.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quandrel {

class HomeSignaturePadSection {
public:
    // The model's signature-pad port and the executor its start runs on: the
    // selector has put the windows back by then. None: the buttons do nothing.
    void setOperations(std::shared_ptr<AppSignaturePadOperations> operations,
                       std::shared_ptr<platform::SerialExecutor> executor) {
        operations_ = std::move(operations);
        executor_ = std::move(executor);
    }
    // The selector a start presents over the target screens; none: nothing is offered.
    void setRegionSelector(std::shared_ptr<SignaturePadRegionSelector> selector,
                           std::function<std::vector<SignaturePadSelectorScreen>()> targetScreens) {
        regionSelector_ = std::move(selector);
        targetScreens_ = std::move(targetScreens);
    }

    static std::string signatureJourneyDetail(WorkspaceSignatureJourneyStage stage,
                                              const HomeWorkspaceInputs& inputs);
    static TaskPanelRow signatureStageRow(std::string text, SignatureJourneyStepState state);
    static SignaturePadAction signatureActions(WorkspaceSignatureJourneyStage stage,
                                                  const HomeWorkspaceInputs& inputs,
                                                  bool canStartSignaturePad);
    // `canStartSignaturePad` is the model's rule, read with the inputs.
    static SignaturePanels signaturePanels(const HomeWorkspaceInputs& inputs,
                                              bool canStartSignaturePad);
    // The selector over every target screen; a selection starts the pad, a cancel does nothing.
    void startSignaturePadSelection() const;
    // A button of `built` pressed; a disabled start does nothing. The stop is the
    // user's ("user_stop"), with no expected owner.
    void perform(SignaturePadAction::Kind kind, const SignaturePanels& built) const;

private:
    std::shared_ptr<AppSignaturePadOperations> operations_;
    std::shared_ptr<platform::SerialExecutor> executor_;
    std::shared_ptr<SignaturePadRegionSelector> regionSelector_;
    std::function<std::vector<SignaturePadSelectorScreen>()> targetScreens_;
};

} // namespace quandrel
