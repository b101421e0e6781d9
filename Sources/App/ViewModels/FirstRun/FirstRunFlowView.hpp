#pragma once

// The first-run flow view: the top bar (step text, one bar per step, the Skip
// slot) over the consent page while the flow asks for consent and the tutorial
// otherwise. All state lives in the flow; the view keeps only the consent page's
// open details, which a newly shown consent page starts without. Main thread only.

#include "App/ViewModels/FirstRun/FirstRunConsentView.hpp"
#include "App/ViewModels/FirstRun/FirstRunDiagrams.hpp"
#include "App/ViewModels/FirstRun/FirstRunTutorialView.hpp"
#include "Workspace/Preferences/FirstRunFlow.hpp"

#include <optional>
#include <string>
#include <vector>

namespace quandrel {

struct FirstRunTopBar {
    static constexpr double skipSlotWidth = 104;

    std::string stepText;
    std::string progressLabel;
    std::vector<bool> bars; // true: dark (up to and including the current step)
    std::string skipTitle;
    bool showsSkip = false; // otherwise transparent, disabled and out of the accessibility tree
    bool operator==(const FirstRunTopBar&) const = default;
};

enum class FirstRunPageKind { consent, tutorial };

struct FirstRunFlowPresentation {
    FirstRunPageKind page = FirstRunPageKind::consent;
    FirstRunTopBar topBar;
    std::optional<FirstRunConsentPresentation> consent;
    std::optional<FirstRunTutorialPage> tutorial;
    FirstRunDiagrams diagrams;
    bool operator==(const FirstRunFlowPresentation&) const = default;
};

class FirstRunFlowView {
public:
    explicit FirstRunFlowView(FirstRunFlow& flow) : flow_(flow) {}

    // Whether the main window shows the flow now; a consent page that comes on
    // screen (again) is a new page with its details closed.
    void setPresented(bool presented);

    FirstRunFlowPresentation presentation() const;
    static FirstRunTopBar topBar(std::int64_t progressPosition, std::int64_t progressTotal, bool showsSkip);

    // The user's actions, passed to the flow, which ignores those out of place.
    void choose(FirstRunConsentChoice choice);
    void nextTutorialPage() { flow_.nextTutorialPage(); }
    void finish() { flow_.finish(); }
    // The button reads "Skip tour": it leaves the tour, through the last page, which marks it seen.
    void skipTutorial() {
        flow_.skipTutorial();
        flow_.finish();
    }
    void setShowsDetails(bool shows);

private:
    void noticePage();

    FirstRunFlow& flow_;
    FirstRunConsentView consent_;
    bool presented_ = false;
    bool consentShown_ = false;
};

} // namespace quandrel
