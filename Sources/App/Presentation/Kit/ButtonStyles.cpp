#include "App/Presentation/Kit/ButtonStyles.hpp"

#include "App/Presentation/Kit/StudioStyle.hpp"

#include <algorithm>
#include <utility>

namespace quandrel {
namespace {

using Role = TessalyButtonStyle::Role;

constexpr std::array<std::pair<Role, std::string_view>, 7> roleNames = {{
    {Role::primary, "primary"},
    {Role::secondary, "secondary"},
    {Role::attention, "attention"},
    {Role::danger, "danger"},
    {Role::dangerSoft, "dangerSoft"},
    {Role::equalChoice, "equalChoice"},
    {Role::heroAction, "heroAction"},
}};

struct RoleColors {
    StyleColor fill;
    StyleColor text;
    StyleColor border;
};

RoleColors colorsFor(Role role) {
    switch (role) {
    case Role::primary:
        return {CommercialStyle::accent, SystemColor::white, StyleColor::clear()};
    case Role::secondary:
        return {SystemColor::controlBackground, SystemColor::label, CommercialStyle::cardBorder};
    case Role::attention:
        return {CommercialStyle::attention, SystemColor::white, StyleColor::clear()};
    case Role::danger:
        return {SystemColor::controlBackground, CommercialStyle::danger,
                CommercialStyle::dangerLine};
    case Role::dangerSoft:
        return {CommercialStyle::dangerSoft, CommercialStyle::danger, CommercialStyle::dangerLine};
    case Role::equalChoice:
        return {{StudioStyle::mint}, {StudioStyle::hero}, {StudioStyle::mint}};
    case Role::heroAction:
        return {{StudioStyle::hero}, {StudioStyle::heroText}, {StudioStyle::hero}};
    }
    return {CommercialStyle::accent, SystemColor::white, StyleColor::clear()};
}

} // namespace

TessalyButtonStyle::Look TessalyButtonStyle::look(bool enabled, bool pressed) const {
    const auto colors = colorsFor(role);
    Look result;
    result.fill = colors.fill;
    result.text = colors.text;
    result.border = colors.border;
    const bool large = minimumHeight >= 42;
    result.horizontalPadding = large ? 18 : 16;
    result.verticalPadding = large ? 8 : 0;
    result.labelKeepsIdealHeight = minimumHeight >= 36;
    result.minimumHeight = minimumHeight;
    result.fillsWidth = fillsWidth;
    result.opacity = enabled ? 1.0 : 0.42;
    result.brightness = pressed ? -0.06 : 0.0;
    return result;
}

std::string_view toString(TessalyButtonStyle::Role role) {
    for (const auto& [value, name] : roleNames) {
        if (value == role) {
            return name;
        }
    }
    return "primary";
}

std::optional<TessalyButtonStyle::Role> parseTessalyButtonStyleRole(std::string_view text) {
    for (const auto& [value, name] : roleNames) {
        if (name == text) {
            return value;
        }
    }
    return std::nullopt;
}

TessalyRGBA tessalyBrightened(TessalyRGBA color, double brightness) {
    const auto channel = [brightness](double value) { return std::clamp(value + brightness, 0.0, 1.0); };
    return {channel(color.red), channel(color.green), channel(color.blue), color.opacity};
}

} // namespace quandrel
