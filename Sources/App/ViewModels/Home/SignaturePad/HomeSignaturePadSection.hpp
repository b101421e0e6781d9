#pragma once

// The home's signature-pad room: the signature journey's task panels (where the
// journey stands, its steps, its one action) and what that action does, the region
// selector for a start and the model's signature-pad port for the start and the
// stop. Main queue only.

#include "Platform/Dispatch/SerialExecutor.hpp"
#include "QuandrelMacApp/Model/SignaturePad/MacAppSignaturePadOperations.hpp"
#include "QuandrelMacApp/Presentation/Home/MacTaskPanelSteps.hpp"
#include "QuandrelMacApp/Presentation/Kit/MacSignaturePadRegionSelector.hpp"
#include "QuandrelMacApp/ViewModels/Home/SignaturePad/MacHomeSignatureValues.hpp"
#include "QuandrelMacApp/ViewModels/Home/Workspace/MacHomeWorkspaceInputs.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quandrel {

class MacHomeSignaturePadRoom {
public:
    // The model's signature-pad port and the executor its start runs on: the
    // selector has put the windows back by then. None: the buttons do nothing.
    void setOperations(std::shared_ptr<MacAppSignaturePadOperations> operations,
                       std::shared_ptr<platform::SerialExecutor> executor) {
        operations_ = std::move(operations);
        executor_ = std::move(executor);
    }
    // The selector a start presents over the target screens; none: nothing is offered.
    void setRegionSelector(std::shared_ptr<MacSignaturePadRegionSelector> selector,
                           std::function<std::vector<MacSignaturePadSelectorScreen>()> targetScreens) {
        regionSelector_ = std::move(selector);
        targetScreens_ = std::move(targetScreens);
    }

    static std::string signatureJourneyDetail(WorkspaceSignatureJourneyStage stage,
                                              const MacHomeWorkspaceInputs& inputs);
    static MacTaskPanelRow signatureStageRow(std::string text, SignatureJourneyStepState state);
    static MacSignaturePadAction signatureActions(WorkspaceSignatureJourneyStage stage,
                                                  const MacHomeWorkspaceInputs& inputs,
                                                  bool canStartSignaturePad);
    // `canStartSignaturePad` is the model's rule, read with the inputs.
    static MacSignaturePanels signaturePanels(const MacHomeWorkspaceInputs& inputs,
                                              bool canStartSignaturePad);
    // The selector over every target screen; a selection starts the pad, a cancel does nothing.
    void startSignaturePadSelection() const;
    // A button of `built` pressed; a disabled start does nothing. The stop is the
    // user's ("user_stop"), with no expected owner.
    void perform(MacSignaturePadAction::Kind kind, const MacSignaturePanels& built) const;

private:
    std::shared_ptr<MacAppSignaturePadOperations> operations_;
    std::shared_ptr<platform::SerialExecutor> executor_;
    std::shared_ptr<MacSignaturePadRegionSelector> regionSelector_;
    std::function<std::vector<MacSignaturePadSelectorScreen>()> targetScreens_;
};

} // namespace quandrel
