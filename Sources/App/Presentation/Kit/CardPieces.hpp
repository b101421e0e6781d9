#pragma once

// The card pieces' rules: the header's icon tile, the facts table's dividers, the
// pairing code's digits and label, and the settings kit's choice card and field
// group.

#include "App/Presentation/Kit/CommercialStyle.hpp"

#include <optional>
#include <string>
#include <vector>

namespace quandrel {

struct CardHeaderTile {
    double tileSize = 0;

    double symbolSize() const { return 0.45 * tileSize; }
    double cornerRadius() const { return 0.28 * tileSize; }
};

struct CardFact {
    std::string label;
    std::string value;

    bool operator==(const CardFact&) const = default;
};

struct CardFacts {
    std::vector<CardFact> facts;

    // Every row but the first has a divider above it.
    static bool dividerAbove(std::size_t row) { return row > 0; }
    std::size_t dividerCount() const { return facts.empty() ? 0 : facts.size() - 1; }
};

struct CardPairingCode {
    std::string challenge; // whitespace in it is ignored
    double boxHeight = 0;

    // One entry per box, in order.
    std::vector<std::string> digits() const;
    // Read out digit by digit, whatever spacing the challenge had.
    std::string accessibilityLabel() const;

    bool operator==(const CardPairingCode&) const = default;
};

struct TessalyChoiceCard {
    std::string title;
    std::optional<std::string> detail;
    bool selected = false;
    std::optional<std::string> accessibilityIdentifier;

    struct Look {
        std::string markSymbol;
        StyleColor markColor;
        StyleColor fill;
        StyleColor border;
        double borderWidth = 1;
        double minimumHeight = 66;
        double padding = 12;
        double cornerRadius = 12;
        bool showsDetail = false;
        // The identifier the card carries; empty when none was given.
        std::string identifier;

        bool operator==(const Look&) const = default;
    };
    Look look() const;
};

struct TessalyFieldGroup {
    std::string title;
    bool card = false;

    struct Look {
        bool showsTitle = false;
        bool framed = false; // padded, filled and bordered
        double horizontalInset = 0;
        double verticalInset = 0;
        double spacing = 8;
        double cornerRadius = 12;

        bool operator==(const Look&) const = default;
    };
    Look look() const;
};

} // namespace quandrel
