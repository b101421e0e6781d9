#include "QuandrelMacApp/ViewModels/FirstRun/MacFirstRunFlowView.hpp"

#include "QuandrelMacApp/Text/MacStrings.hpp"

namespace quandrel {

MacFirstRunTopBar MacFirstRunFlowView::topBar(std::int64_t progressPosition, std::int64_t progressTotal,
                                              bool showsSkip) {
    MacFirstRunTopBar bar;
    bar.stepText = MacStrings::firstRunProgress(progressPosition, progressTotal);
    bar.progressLabel = MacStrings::firstRunProgressLabel();
    for (std::int64_t i = 0; i < progressTotal; ++i) {
        bar.bars.push_back(i < progressPosition);
    }
    bar.skipTitle = MacStrings::firstRunSkip();
    bar.showsSkip = showsSkip;
    return bar;
}

void MacFirstRunFlowView::noticePage() {
    const bool consentShown = presented_ && flow_.phase() == MacFirstRunFlow::Phase::consent;
    if (consentShown && !consentShown_) {
        consent_ = MacFirstRunConsentView();
    }
    consentShown_ = consentShown;
}

void MacFirstRunFlowView::setPresented(bool presented) {
    presented_ = presented;
    noticePage();
}

MacFirstRunFlowPresentation MacFirstRunFlowView::presentation() const {
    MacFirstRunFlowPresentation p;
    p.page = flow_.phase() == MacFirstRunFlow::Phase::consent ? MacFirstRunPageKind::consent
                                                               : MacFirstRunPageKind::tutorial;
    p.topBar = topBar(flow_.progressPosition(), flow_.progressTotal(), flow_.showsSkip());
    if (p.page == MacFirstRunPageKind::consent) {
        p.consent = consent_.presentation(flow_.consentSaveFailed());
    } else {
        p.tutorial = MacFirstRunTutorialView::page(flow_.tutorialPage());
    }
    p.diagrams = MacFirstRunDiagrams::make();
    return p;
}

void MacFirstRunFlowView::choose(MacFirstRunConsentChoice choice) {
    flow_.choose(choice);
    noticePage();
}

void MacFirstRunFlowView::setShowsDetails(bool shows) {
    if (flow_.phase() == MacFirstRunFlow::Phase::consent) {
        consent_.setShowsDetails(shows);
    }
}

} // namespace quandrel
