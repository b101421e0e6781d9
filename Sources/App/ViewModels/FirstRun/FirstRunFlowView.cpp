#include "App/ViewModels/FirstRun/FirstRunFlowView.hpp"

#include "App/Text/Strings.hpp"

namespace quandrel {

FirstRunTopBar FirstRunFlowView::topBar(std::int64_t progressPosition, std::int64_t progressTotal,
                                              bool showsSkip) {
    FirstRunTopBar bar;
    bar.stepText = Strings::firstRunProgress(progressPosition, progressTotal);
    bar.progressLabel = Strings::firstRunProgressLabel();
    for (std::int64_t i = 0; i < progressTotal; ++i) {
        bar.bars.push_back(i < progressPosition);
    }
    bar.skipTitle = Strings::firstRunSkip();
    bar.showsSkip = showsSkip;
    return bar;
}

void FirstRunFlowView::noticePage() {
    const bool consentShown = presented_ && flow_.phase() == FirstRunFlow::Phase::consent;
    if (consentShown && !consentShown_) {
        consent_ = FirstRunConsentView();
    }
    consentShown_ = consentShown;
}

void FirstRunFlowView::setPresented(bool presented) {
    presented_ = presented;
    noticePage();
}

FirstRunFlowPresentation FirstRunFlowView::presentation() const {
    FirstRunFlowPresentation p;
    p.page = flow_.phase() == FirstRunFlow::Phase::consent ? FirstRunPageKind::consent
                                                               : FirstRunPageKind::tutorial;
    p.topBar = topBar(flow_.progressPosition(), flow_.progressTotal(), flow_.showsSkip());
    if (p.page == FirstRunPageKind::consent) {
        p.consent = consent_.presentation(flow_.consentSaveFailed());
    } else {
        p.tutorial = FirstRunTutorialView::page(flow_.tutorialPage());
    }
    p.diagrams = FirstRunDiagrams::make();
    return p;
}

void FirstRunFlowView::choose(FirstRunConsentChoice choice) {
    flow_.choose(choice);
    noticePage();
}

void FirstRunFlowView::setShowsDetails(bool shows) {
    if (flow_.phase() == FirstRunFlow::Phase::consent) {
        consent_.setShowsDetails(shows);
    }
}

} // namespace quandrel
