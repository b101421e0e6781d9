#pragma once

// The colour value of the design tokens: one 24-bit sRGB value per appearance,
// resolved for the appearance a window is drawn in.

#include <cstdint>
#include <optional>
#include <string_view>

namespace quandrel {

enum class TessalyAppearance { light, dark };

// sRGB components in 0...1.
struct TessalyRGBA {
    double red = 0;
    double green = 0;
    double blue = 0;
    double opacity = 1;

    bool operator==(const TessalyRGBA&) const = default;
};

// Channels of 0xRRGGBB, each byte over 255; bits above the low 24 do not count.
constexpr TessalyRGBA tessalyDecodeChannels(std::uint32_t value) {
    return {static_cast<double>((value >> 16) & 0xFF) / 255.0,
            static_cast<double>((value >> 8) & 0xFF) / 255.0, static_cast<double>(value & 0xFF) / 255.0, 1.0};
}

struct TessalyColor {
    std::uint32_t light = 0; // 0xRRGGBB
    std::uint32_t dark = 0;
    bool dynamic = false; // follows the appearance

    // A colour that follows the appearance, light value first.
    static constexpr TessalyColor tessalyLightDark(std::uint32_t lightValue, std::uint32_t darkValue) {
        return {lightValue & 0xFFFFFF, darkValue & 0xFFFFFF, true};
    }
    // The same colour in every appearance.
    static constexpr TessalyColor tessalyHex(std::uint32_t value) {
        return {value & 0xFFFFFF, value & 0xFFFFFF, false};
    }

    // `match` is the appearance's best match between dark and light; none draws light.
    constexpr std::uint32_t rgb(std::optional<TessalyAppearance> match) const {
        return dynamic && match == TessalyAppearance::dark ? dark : light;
    }
    constexpr TessalyRGBA resolve(std::optional<TessalyAppearance> match) const {
        return tessalyDecodeChannels(rgb(match));
    }

    bool operator==(const TessalyColor&) const = default;
};

struct TessalyNamedColor {
    std::string_view name;
    TessalyColor color;
};

// A card shadow: blur radius, downward offset, and the opacity `shadowInk` is drawn at.
struct TessalyShadow {
    double radius = 0;
    double y = 0;
    double opacity = 0;
};

} // namespace quandrel
