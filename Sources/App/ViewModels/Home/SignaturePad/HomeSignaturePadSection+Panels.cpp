#include "App/ViewModels/Home/SignaturePad/HomeSignaturePadSection.hpp"

#include "App/Text/Strings.hpp"

namespace quandrel {

namespace {

using Stage = WorkspaceSignatureJourneyStage;
using Kind = SignaturePadAction::Kind;

constexpr std::array<std::pair<Kind, std::string_view>, 3> kindNames = {
    {{Kind::start, "start"}, {Kind::stop, "stop"}, {Kind::retryStop, "retryStop"}}};

} // namespace

std::string_view toString(SignaturePadAction::Kind kind) {
    for (const auto& [k, name] : kindNames) {
        if (k == kind) {
            return name;
        }
    }
    return "start";
}

std::optional<SignaturePadAction::Kind> parseSignaturePadActionKind(std::string_view text) {
    for (const auto& [k, name] : kindNames) {
        if (name == text) {
            return k;
        }
    }
    return std::nullopt;
}

std::string HomeSignaturePadSection::signatureJourneyDetail(WorkspaceSignatureJourneyStage stage,
                                                            const HomeWorkspaceInputs& inputs) {
    return TaskPanelSteps::signatureJourneyDetail(stage,
                                                     inputs.featureSnapshot.capabilities.canHostSignaturePad);
}

TaskPanelRow HomeSignaturePadSection::signatureStageRow(std::string text,
                                                           SignatureJourneyStepState state) {
    return {std::move(text), TaskPanelSteps::mark(state), state == SignatureJourneyStepState::current};
}

SignaturePadAction HomeSignaturePadSection::signatureActions(WorkspaceSignatureJourneyStage stage,
                                                                const HomeWorkspaceInputs& inputs,
                                                                bool canStartSignaturePad) {
    if (stage == Stage::stopping) {
        // Asking for the stop again, whatever the offer says.
        return {Kind::retryStop, Strings::signaturePadStop(), "signature-pad.intent.retry-stop", true,
                true};
    }
    if (!inputs.featureSnapshot.signaturePad.offer) {
        return {Kind::start,
                isTerminal(stage) ? Strings::signaturePadSelectAnother() : Strings::signaturePadStart(),
                "signature-pad.intent.start", canStartSignaturePad, false};
    }
    return {Kind::stop, Strings::signaturePadStop(), "signature-pad.intent.stop", true, false};
}

SignaturePanels HomeSignaturePadSection::signaturePanels(const HomeWorkspaceInputs& inputs,
                                                            bool canStartSignaturePad) {
    using Mark = StudioPanelMark;
    SignaturePanels panels;
    panels.stage = journeyStage(inputs.featureSnapshot.signaturePad.phase);

    panels.beforeHeading = Strings::signatureBeforeHeading();
    if (TaskPanelSteps::screenSharingIsOff(inputs.screenSnapshot)) {
        panels.beforeRows.push_back({Strings::signatureCheckScreen(), Mark::done, false});
    } else {
        panels.beforeRows.push_back({Strings::signatureCheckScreenBad(), Mark::problem, false});
    }
    panels.beforeRows.push_back({Strings::signatureOpenDocument(), Mark::note, false});
    panels.beforeRows.push_back({Strings::signatureKeepFront(), Mark::note, false});

    panels.howHeading = Strings::signatureHowHeading();
    const auto states = TaskPanelSteps::signatureStepStates(panels.stage);
    panels.steps.push_back(signatureStageRow(Strings::signatureJourneyStepSelect(), states[0]));
    panels.steps.push_back(signatureStageRow(Strings::signatureJourneyStepConfirm(), states[1]));
    panels.steps.push_back(signatureStageRow(Strings::signatureJourneyStepFinish(), states[2]));
    if (TaskPanelSteps::showsSignatureDetail(panels.stage)) {
        panels.detail = signatureJourneyDetail(panels.stage, inputs);
        panels.detailIsAttention = panels.stage == Stage::failed;
    }
    panels.action = signatureActions(panels.stage, inputs, canStartSignaturePad);
    return panels;
}

void HomeSignaturePadSection::startSignaturePadSelection() const {
    if (!regionSelector_) {
        return;
    }
    const auto screens = targetScreens_ ? targetScreens_() : std::vector<SignaturePadSelectorScreen>{};
    // A cancel leaves everything as it was; the selector closes itself. The start
    // holds the model weakly: a selection after it is gone does nothing.
    auto onSelection = [weak = std::weak_ptr<AppSignaturePadOperations>(operations_),
                        executor = executor_](const SignaturePadRegionSelection& selection) {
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

void HomeSignaturePadSection::perform(SignaturePadAction::Kind kind,
                                      const SignaturePanels& built) const {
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
