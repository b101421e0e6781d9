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

struct FirstRunPoint {
    std::string symbol;
    std::string title;
    std::string detail;
    bool operator==(const FirstRunPoint&) const = default;
};

enum class FirstRunDiagramKind { pairing, viewing, transfers };

struct FirstRunTutorialPage {
    static constexpr const char* nextIdentifier = "first-run.tutorial.next";
    static constexpr const char* startIdentifier = "first-run.tutorial.start";

    int index = 0;
    std::string title;
    std::array<FirstRunPoint, 3> points;
    std::optional<std::string> note;       // pages 0 and 1
    std::optional<std::string> replayHint; // the last page, in the first run and in a replay
    FirstRunDiagramKind diagram = FirstRunDiagramKind::pairing;
    std::string buttonTitle;
    std::string buttonIdentifier;
    bool buttonFinishes = false; // "Start using" ends the flow; "Continue" moves on
    bool operator==(const FirstRunTutorialPage&) const = default;
};

namespace FirstRunTutorialView {

FirstRunTutorialPage page(std::int64_t tutorialPage);

// Every symbol the pages and diagrams name, each once.
std::vector<std::string> symbolNames();

} // namespace FirstRunTutorialView

} // namespace quandrel
