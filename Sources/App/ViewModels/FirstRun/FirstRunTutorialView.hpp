#pragma once

// The tutorial's page area: one of three pages chosen by the flow's page (0, 1,
// anything else the last), each with three points, a note and an example
// diagram, and one primary button that moves on or, on the last page, finishes.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quandrel {

struct MacFirstRunPoint {
    std::string symbol;
    std::string title;
    std::string detail;
    bool operator==(const MacFirstRunPoint&) const = default;
};

enum class MacFirstRunDiagramKind { pairing, viewing, transfers };

struct MacFirstRunTutorialPage {
    static constexpr const char* nextIdentifier = "first-run.tutorial.next";
    static constexpr const char* startIdentifier = "first-run.tutorial.start";

    int index = 0;
    std::string title;
    std::array<MacFirstRunPoint, 3> points;
    std::optional<std::string> note;       // pages 0 and 1
    std::optional<std::string> replayHint; // the last page, in the first run and in a replay
    MacFirstRunDiagramKind diagram = MacFirstRunDiagramKind::pairing;
    std::string buttonTitle;
    std::string buttonIdentifier;
    bool buttonFinishes = false; // "Start using" ends the flow; "Continue" moves on
    bool operator==(const MacFirstRunTutorialPage&) const = default;
};

namespace MacFirstRunTutorialView {

MacFirstRunTutorialPage page(std::int64_t tutorialPage);

// Every symbol the pages and diagrams name, each once.
std::vector<std::string> symbolNames();

} // namespace MacFirstRunTutorialView

} // namespace quandrel
