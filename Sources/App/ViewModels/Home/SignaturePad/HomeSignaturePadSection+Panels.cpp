#include "QuandrelMacApp/ViewModels/Home/SignaturePad/MacHomeSignaturePadRoom.hpp"

#include "QuandrelMacApp/Text/MacStrings.hpp"

namespace quandrel {

namespace {

using Stage = WorkspaceSignatureJourneyStage;
using Kind = MacSignaturePadAction::Kind;

constexpr std::array<std::pair<Kind, std::string_view>, 3> kindNames = {
    {{Kind::start, "start"}, {Kind::stop, "stop"}, {Kind::retryStop, "retryStop"}}};

} // namespace

std::string_view toString(MacSignaturePadAction::Kind kind) {
    for (const auto& [k, name] : kindNames) {
        if (k == kind) {
            return name;
        }
    }
    return "start";
}

std::optional<MacSignaturePadAction::Kind> parseMacSignaturePadActionKind(std::string_view text) {
    for (const auto& [k, name] : kindNames) {
        if (name == text) {
            return k;
        }
    }
    return std::nullopt;
}

std::string MacHomeSignaturePadRoom::signatureJourneyDetail(WorkspaceSignatureJourneyStage stage,
                                                            const MacHomeWorkspaceInputs& inputs) {
    return MacTaskPanelSteps::signatureJourneyDetail(stage,
                                                     inputs.featureSnapshot.capabilities.canHostSignaturePad);
}

MacTaskPanelRow MacHomeSignaturePadRoom::signatureStageRow(std::string text,
                                                           SignatureJourneyStepState state) {
    return {std::move(text), MacTaskPanelSteps::mark(state), state == SignatureJourneyStepState::current};
}

MacSignaturePadAction MacHomeSignaturePadRoom::signatureActions(WorkspaceSignatureJourneyStage stage,
                                                                const MacHomeWorkspaceInputs& inputs,
                                                                bool canStartSignaturePad) {
    if (stage == Stage::stopping) {
        // Asking for the stop again, whatever the offer says.
        return {Kind::retryStop, MacStrings::signaturePadStop(), "signature-pad.intent.retry-stop", true,
                true};
    }
    if (!inputs.featureSnapshot.signaturePad.offer) {
        return {Kind::start,
                isTerminal(stage) ? MacStrings::signaturePadSelectAnother() : MacStrings::signaturePadStart(),
                "signature-pad.intent.start", canStartSignaturePad, false};
    }
    return {Kind::stop, MacStrings::signaturePadStop(), "signature-pad.intent.stop", true, false};
}

MacSignaturePanels MacHomeSignaturePadRoom::signaturePanels(const MacHomeWorkspaceInputs& inputs,
                                                            bool canStartSignaturePad) {
    using Mark = MacStudioPanelMark;
    MacSignaturePanels panels;
    panels.stage = journeyStage(inputs.featureSnapshot.signaturePad.phase);

    panels.beforeHeading = MacStrings::signatureBeforeHeading();
    if (MacTaskPanelSteps::screenSharingIsOff(inputs.screenSnapshot)) {
        panels.beforeRows.push_back({MacStrings::signatureCheckScreen(), Mark::done, false});
    } else {
        panels.beforeRows.push_back({MacStrings::signatureCheckScreenBad(), Mark::problem, false});
    }
    panels.beforeRows.push_back({MacStrings::signatureOpenDocument(), Mark::note, false});
    panels.beforeRows.push_back({MacStrings::signatureKeepFront(), Mark::note, false});

    panels.howHeading = MacStrings::signatureHowHeading();
    const auto states = MacTaskPanelSteps::signatureStepStates(panels.stage);
    panels.steps.push_back(signatureStageRow(MacStrings::signatureJourneyStepSelect(), states[0]));
    panels.steps.push_back(signatureStageRow(MacStrings::signatureJourneyStepConfirm(), states[1]));
    panels.steps.push_back(signatureStageRow(MacStrings::signatureJourneyStepFinish(), states[2]));
    if (MacTaskPanelSteps::showsSignatureDetail(panels.stage)) {
        panels.detail = signatureJourneyDetail(panels.stage, inputs);
        panels.detailIsAttention = panels.stage == Stage::failed;
    }
    panels.action = signatureActions(panels.stage, inputs, canStartSignaturePad);
    return panels;
}

void MacHomeSignaturePadRoom::startSignaturePadSelection() const {
    if (!regionSelector_) {
        return;
    }
    const auto screens = targetScreens_ ? targetScreens_() : std::vector<MacSignaturePadSelectorScreen>{};
    // A cancel leaves everything as it was; the selector closes itself. The start
    // holds the model weakly: a selection after it is gone does nothing.
    auto onSelection = [weak = std::weak_ptr<MacAppSignaturePadOperations>(operations_),
                        executor = executor_](const MacSignaturePadRegionSelection& selection) {
        if (!executor || weak.expired()) {
            return;
        }
        executor->async([weak, selection] {
            if (const auto operations = weak.lock()) {
                operations->startSignaturePad(selection.rect, selection.displayID,
                                              selection.targetProcessIdentifier);
            }
        });
    };
    regionSelector_->present(
        screens, [] {}, std::move(onSelection));
}

void MacHomeSignaturePadRoom::perform(MacSignaturePadAction::Kind kind,
                                      const MacSignaturePanels& built) const {
    // Only the button the panel showed, as it showed it.
    if (built.action.kind != kind || !built.action.enabled) {
        return;
    }
    switch (kind) {
    case Kind::start:
        startSignaturePadSelection();
        return;
    case Kind::stop:
    case Kind::retryStop:
        if (operations_) {
            operations_->stopSignaturePad("user_stop", std::nullopt);
        }
        return;
    }
}

} // namespace quandrel
