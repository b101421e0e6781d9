#pragma once

// The studio look of the idle home: its fixed palette and the tile button look.

#include "App/Presentation/Kit/CommercialStyle.hpp"

namespace quandrel {

// The studio look's colours: the same in every appearance and contrast.
namespace StudioStyle {
inline constexpr TessalyColor hero = TessalyColor::tessalyHex(0x173E36);
inline constexpr TessalyColor heroHover = TessalyColor::tessalyHex(0x204D43);
inline constexpr TessalyColor heroPressed = TessalyColor::tessalyHex(0x102F29);
inline constexpr TessalyColor heroText = TessalyColor::tessalyHex(0xF5FBF8);
inline constexpr TessalyColor heroMuted = TessalyColor::tessalyHex(0xC9DFD7);
inline constexpr TessalyColor mint = TessalyColor::tessalyHex(0x9DE0C3);
inline constexpr TessalyColor canvas = TessalyColor::tessalyHex(0xF7F8F4);
inline constexpr TessalyColor surface = TessalyColor::tessalyHex(0xFFFFFE);
inline constexpr TessalyColor inset = TessalyColor::tessalyHex(0xEFF4EE);
inline constexpr TessalyColor border = TessalyColor::tessalyHex(0xDCE4DC);
inline constexpr TessalyColor toolInk = TessalyColor::tessalyHex(0x315E50);
inline constexpr TessalyColor hover = TessalyColor::tessalyHex(0xF0F5F0);
inline constexpr TessalyColor hoverLine = TessalyColor::tessalyHex(0xAAC3B5);
inline constexpr TessalyColor drawingLine = TessalyColor::tessalyHex(0x739F8E);
inline constexpr TessalyColor drawingSoft = TessalyColor::tessalyHex(0x356354);
inline constexpr TessalyColor tileLine = TessalyColor::tessalyHex(0xDDE1E4);
inline constexpr TessalyColor tilePressed = TessalyColor::tessalyHex(0xE9EEEE);

inline constexpr std::array<TessalyNamedColor, 17> colors = {{
    {"hero", hero},
    {"heroHover", heroHover},
    {"heroPressed", heroPressed},
    {"heroText", heroText},
    {"heroMuted", heroMuted},
    {"mint", mint},
    {"canvas", canvas},
    {"surface", surface},
    {"inset", inset},
    {"border", border},
    {"toolInk", toolInk},
    {"hover", hover},
    {"hoverLine", hoverLine},
    {"drawingLine", drawingLine},
    {"drawingSoft", drawingSoft},
    {"tileLine", tileLine},
    {"tilePressed", tilePressed},
}};
} // namespace StudioStyle

// The studio's tile look: the hero card or a tool tile, hover owned by the card.
struct StudioCardButtonStyle {
    bool primary = false;
    bool hovered = false;

    struct Look {
        TessalyColor fill;
        StyleColor border;
        double opacity = 1;
        double cornerRadius = 12;
        double borderWidth = 1;
        std::optional<EaseOut> hoverAnimation; // a change of `hovered` eases; none under Reduce Motion

        bool operator==(const Look&) const = default;
    };

    Look look(bool pressed, bool enabled, bool reduceMotion) const;

    bool operator==(const StudioCardButtonStyle&) const = default;
};

} // namespace quandrel
