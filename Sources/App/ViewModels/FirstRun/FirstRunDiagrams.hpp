#pragma once

// The tutorial's example diagrams: their fixed texts and symbols, and the link
// wire's dot, the one thing on the first-run pages that moves.

#include <array>
#include <optional>
#include <string>

namespace quandrel {

struct FirstRunDiagramNode {
    int number = 0;
    std::string symbol;
    double symbolSize = 0;
    std::string title;
    std::optional<std::string> caption;
    bool operator==(const FirstRunDiagramNode&) const = default;
};

struct FirstRunDiagrams {
    std::string tag; // upper-cased as a whole
    std::array<FirstRunDiagramNode, 2> pairingNodes;
    std::string pairingCodeLabel; // upper-cased as a whole
    std::string sampleCode;
    std::string pairingMatch;
    std::array<FirstRunDiagramNode, 3> viewingNodes;
    std::array<FirstRunDiagramNode, 3> transferNodes;
    bool operator==(const FirstRunDiagrams&) const = default;

    static FirstRunDiagrams make();
};

// The dot on the line between two nodes: in the middle while motion is reduced,
// else at the left end, opaque, until it has arrived at the right end, faded.
struct FirstRunLinkWire {
    static constexpr double height = 8;
    static constexpr double dotSize = 8;
    static constexpr int passMilliseconds = 2400;

    struct Dot {
        double x = 0;
        double opacity = 1;
        bool operator==(const Dot&) const = default;
    };

    static Dot dot(double width, bool reduceMotion, bool arrived);
};

} // namespace quandrel
