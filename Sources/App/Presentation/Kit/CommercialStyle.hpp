#pragma once

// The home palette (token colours under their own names plus two translucent card
// colours), the system colours the views draw with, and the first-frame reveal.

#include "Core/Generated/TessalyTokens.hpp"

#include <optional>

namespace quandrel {

// A palette colour: a token colour drawn at an opacity.
struct StyleColor {
    TessalyColor color;
    double opacity = 1;

    static constexpr StyleColor clear() { return {TessalyColor::tessalyHex(0), 0}; }

    constexpr TessalyRGBA resolve(std::optional<TessalyAppearance> match) const {
        auto rgba = color.resolve(match);
        rgba.opacity = opacity;
        return rgba;
    }

    bool operator==(const StyleColor&) const = default;
};

// The desktop's system colours, drawn with the tokens (the desktop's own theme
// colours would not match the kit).
namespace SystemColor {
inline constexpr StyleColor windowBackground{TessalyTokens::canvas};
inline constexpr StyleColor controlBackground{TessalyTokens::surface};
inline constexpr StyleColor label{TessalyTokens::ink};
inline constexpr StyleColor secondaryLabel{TessalyTokens::muted};
inline constexpr StyleColor separator{TessalyTokens::line};
inline constexpr StyleColor tint{TessalyTokens::accent};
inline constexpr StyleColor red{TessalyTokens::danger};
inline constexpr StyleColor green{TessalyTokens::success};
inline constexpr StyleColor white{TessalyColor::tessalyHex(0xFFFFFF)};
} // namespace SystemColor

namespace CommercialStyle {
inline constexpr StyleColor accent{TessalyTokens::accent};
inline constexpr StyleColor accentSoft{TessalyTokens::accentSoft};
inline constexpr StyleColor accentLine{TessalyTokens::accentLine};
inline constexpr StyleColor attention{TessalyTokens::attention};
inline constexpr StyleColor attentionSoft{TessalyTokens::attentionSoft};
inline constexpr StyleColor danger{TessalyTokens::danger};
inline constexpr StyleColor dangerLine{TessalyTokens::dangerLine};
inline constexpr StyleColor dangerSoft{TessalyTokens::dangerSoft};
inline constexpr StyleColor infoAccent{TessalyTokens::infoAccent};
inline constexpr StyleColor infoSoft{TessalyTokens::infoSoft};
inline constexpr StyleColor soft{TessalyTokens::soft};
inline constexpr StyleColor card{SystemColor::windowBackground.color, 0.97};
inline constexpr StyleColor cardBorder{SystemColor::separator.color, 0.42};

struct NamedColor {
    std::string_view name;
    StyleColor color;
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
} // namespace CommercialStyle

// An ease-out (cubic Bezier 0, 0, 0.58, 1) of a duration in seconds.
struct EaseOut {
    double duration = 0;
    static constexpr double x1 = 0, y1 = 0, x2 = 0.58, y2 = 1;

    bool operator==(const EaseOut&) const = default;
};

// Draws content slightly faded until its first real frame is there.
struct FirstFrameReveal {
    bool active = false;
    bool reduceMotion = false;

    constexpr double opacity() const { return active || reduceMotion ? 1.0 : 0.96; }
    // How a change of `active` moves; none under Reduce Motion.
    constexpr std::optional<EaseOut> animation() const {
        if (reduceMotion) {
            return std::nullopt;
        }
        return EaseOut{0.32};
    }

    bool operator==(const FirstFrameReveal&) const = default;
};

} // namespace quandrel
