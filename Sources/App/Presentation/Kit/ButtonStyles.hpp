#pragma once

// The shared button look: a rounded rectangle whose colours follow the button's
// role, with a fixed pressed and disabled treatment and no hover or focus look.

#include "App/Presentation/Kit/CommercialStyle.hpp"

#include <array>
#include <optional>
#include <string_view>

namespace quandrel {

struct TessalyButtonStyle {
    enum class Role { primary, secondary, attention, danger, dangerSoft, equalChoice, heroAction };
    static constexpr std::array<Role, 7> allRoles = {Role::primary,   Role::secondary,  Role::attention,
                                                     Role::danger,    Role::dangerSoft, Role::equalChoice,
                                                     Role::heroAction};

    Role role = Role::primary;
    double minimumHeight = 0; // also selects the paddings and the label's sizing
    bool fillsWidth = false;
    int weight = 600; // font weight, 100...900

    // What one button draws.
    struct Look {
        StyleColor fill;
        StyleColor text;
        StyleColor border;
        double horizontalPadding = 16;
        double verticalPadding = 0;
        bool labelKeepsIdealHeight = false; // wraps instead of truncating
        double minimumHeight = 0;
        bool fillsWidth = false;
        double opacity = 1;
        double brightness = 0; // added to each channel of fill, text and border
        double cornerRadius = 12;
        double borderWidth = 1;

        bool operator==(const Look&) const = default;
    };

    // The opacity follows only `enabled`, the brightness only `pressed`.
    Look look(bool enabled, bool pressed) const;

    bool operator==(const TessalyButtonStyle&) const = default;
};

std::string_view toString(TessalyButtonStyle::Role role);
std::optional<TessalyButtonStyle::Role> parseTessalyButtonStyleRole(std::string_view text);

// A resolved colour with a brightness change added to each channel, kept in 0...1.
TessalyRGBA tessalyBrightened(TessalyRGBA color, double brightness);

} // namespace quandrel
