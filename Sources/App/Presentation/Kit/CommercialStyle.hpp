#pragma once

// The home palette (token colours under their own names plus two translucent card
// colours), the system colours the views draw with, and the first-frame reveal.

#include "QuandrelApple/Generated/TessalyTokens.hpp"

#include <optional>

namespace quandrel {

// A palette colour: a token colour drawn at an opacity.
struct MacStyleColor {
    TessalyColor color;
    double opacity = 1;

    static constexpr MacStyleColor clear() { return {TessalyColor::tessalyHex(0), 0}; }

    constexpr TessalyRGBA resolve(std::optional<TessalyAppearance> match) const {
        auto rgba = color.resolve(match);
        rgba.opacity = opacity;
        return rgba;
    }

    bool operator==(const MacStyleColor&) const = default;
};

// The desktop's system colours, drawn with the tokens (the desktop's own theme
// colours would not match the kit).
namespace MacSystemColor {
inline constexpr MacStyleColor windowBackground{TessalyTokens::canvas};
inline constexpr MacStyleColor controlBackground{TessalyTokens::surface};
inline constexpr MacStyleColor label{TessalyTokens::ink};
inline constexpr MacStyleColor secondaryLabel{TessalyTokens::muted};
inline constexpr MacStyleColor separator{TessalyTokens::line};
inline constexpr MacStyleColor tint{TessalyTokens::accent};
inline constexpr MacStyleColor red{TessalyTokens::danger};
inline constexpr MacStyleColor green{TessalyTokens::success};
inline constexpr MacStyleColor white{TessalyColor::tessalyHex(0xFFFFFF)};
} // namespace MacSystemColor

namespace MacCommercialStyle {
inline constexpr MacStyleColor accent{TessalyTokens::accent};
inline constexpr MacStyleColor accentSoft{TessalyTokens::accentSoft};
inline constexpr MacStyleColor accentLine{TessalyTokens::accentLine};
inline constexpr MacStyleColor attention{TessalyTokens::attention};
inline constexpr MacStyleColor attentionSoft{TessalyTokens::attentionSoft};
inline constexpr MacStyleColor danger{TessalyTokens::danger};
inline constexpr MacStyleColor dangerLine{TessalyTokens::dangerLine};
inline constexpr MacStyleColor dangerSoft{TessalyTokens::dangerSoft};
inline constexpr MacStyleColor infoAccent{TessalyTokens::infoAccent};
inline constexpr MacStyleColor infoSoft{TessalyTokens::infoSoft};
inline constexpr MacStyleColor soft{TessalyTokens::soft};
inline constexpr MacStyleColor card{MacSystemColor::windowBackground.color, 0.97};
inline constexpr MacStyleColor cardBorder{MacSystemColor::separator.color, 0.42};

struct NamedColor {
    std::string_view name;
    MacStyleColor color;
};
inline constexpr std::array<NamedColor, 13> colors = {{
    {"accent", accent},
    {"accentSoft", accentSoft},
    {"accentLine", accentLine},
    {"attention", attention},
    {"attentionSoft", attentionSoft},
    {"danger", danger},
    {"dangerLine", dangerLine},
    {"dangerSoft", dangerSoft},
    {"infoAccent", infoAccent},
    {"infoSoft", infoSoft},
    {"soft", soft},
    {"card", card},
    {"cardBorder", cardBorder},
}};
} // namespace MacCommercialStyle

// An ease-out (cubic Bezier 0, 0, 0.58, 1) of a duration in seconds.
struct MacEaseOut {
    double duration = 0;
    static constexpr double x1 = 0, y1 = 0, x2 = 0.58, y2 = 1;

    bool operator==(const MacEaseOut&) const = default;
};

// Draws content slightly faded until its first real frame is there.
struct FirstFrameReveal {
    bool active = false;
    bool reduceMotion = false;

    constexpr double opacity() const { return active || reduceMotion ? 1.0 : 0.96; }
    // How a change of `active` moves; none under Reduce Motion.
    constexpr std::optional<MacEaseOut> animation() const {
        if (reduceMotion) {
            return std::nullopt;
        }
        return MacEaseOut{0.32};
    }

    bool operator==(const FirstFrameReveal&) const = default;
};

} // namespace quandrel
