#include "App/ViewModels/FirstRun/FirstRunTutorialView.hpp"

#include "App/Text/Strings.hpp"
#include "App/ViewModels/FirstRun/FirstRunDiagrams.hpp"

#include <algorithm>

namespace quandrel::FirstRunTutorialView {

FirstRunTutorialPage page(std::int64_t tutorialPage) {
    using S = Strings;
    FirstRunTutorialPage p;
    p.index = tutorialPage == 0 ? 0 : tutorialPage == 1 ? 1 : 2;
    switch (p.index) {
    case 0:
        p.title = S::firstRunTutorialPage1Title();
        p.points = {{{"person.2", S::firstRunTutorialPage1Point1Title(), S::firstRunTutorialPage1Point1Detail()},
                     {"number", S::firstRunTutorialPage1Point2Title(), S::firstRunTutorialPage1Point2Detail()},
                     {"lock", S::firstRunTutorialPage1Point3Title(), S::firstRunTutorialPage1Point3Detail()}}};
        p.note = S::firstRunTutorialPage1Note();
        p.diagram = FirstRunDiagramKind::pairing;
        break;
    case 1:
        p.title = S::firstRunTutorialPage2Title();
        p.points = {{{"eye", S::firstRunTutorialPage2Point1Title(), S::firstRunTutorialPage2Point1Detail()},
                     {"cursorarrow.click", S::firstRunTutorialPage2Point2Title(),
                      S::firstRunTutorialPage2Point2Detail()},
                     {"stop.circle", S::firstRunTutorialPage2Point3Title(), S::firstRunTutorialPage2Point3Detail()}}};
        p.note = S::firstRunTutorialPage2Note();
        p.diagram = FirstRunDiagramKind::viewing;
        break;
    default:
        p.title = S::firstRunTutorialPage3Title();
        p.points = {{{"hand.tap", S::firstRunTutorialPage3Point1Title(), S::firstRunTutorialPage3Point1Detail()},
                     {"square.and.arrow.down", S::firstRunTutorialPage3Point2Title(),
                      S::firstRunTutorialPage3Point2Detail()},
                     {"checkmark.shield", S::firstRunTutorialPage3Point3Title(),
                      S::firstRunTutorialPage3Point3Detail()}}};
        p.replayHint = S::firstRunReplayHint();
        p.diagram = FirstRunDiagramKind::transfers;
        break;
    }
    p.buttonFinishes = p.index == 2;
    p.buttonTitle = p.buttonFinishes ? S::firstRunStart() : S::firstRunNext();
    p.buttonIdentifier = p.buttonFinishes ? FirstRunTutorialPage::startIdentifier
                                          : FirstRunTutorialPage::nextIdentifier;
    return p;
}

std::vector<std::string> symbolNames() {
    std::vector<std::string> names;
    const auto add = [&names](const std::string& name) {
        if (std::find(names.begin(), names.end(), name) == names.end()) {
            names.push_back(name);
        }
    };
    for (std::int64_t index = 0; index < 3; ++index) {
        for (const auto& point : page(index).points) {
            add(point.symbol);
        }
    }
    const auto diagrams = FirstRunDiagrams::make();
    for (const auto& node : diagrams.pairingNodes) {
        add(node.symbol);
    }
    for (const auto& node : diagrams.viewingNodes) {
        add(node.symbol);
    }
    for (const auto& node : diagrams.transferNodes) {
        add(node.symbol);
    }
    add("checkmark"); // the pairing diagram's match line
    return names;
}

} // namespace quandrel::FirstRunTutorialView
