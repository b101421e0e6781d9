#include "App/Presentation/Kit/StudioStyle.hpp"

namespace quandrel {

StudioCardButtonStyle::Look StudioCardButtonStyle::look(bool pressed, bool enabled,
                                                              bool reduceMotion) const {
    Look result;
    // Pressing wins over hovering; the border follows hover only.
    if (primary) {
        result.fill = pressed   ? StudioStyle::heroPressed
                      : hovered ? StudioStyle::heroHover
                                : StudioStyle::hero;
        result.border = StyleColor::clear();
    } else {
        result.fill = pressed   ? StudioStyle::tilePressed
                      : hovered ? StudioStyle::hover
                                : StudioStyle::surface;
        result.border = {hovered ? StudioStyle::hoverLine : StudioStyle::tileLine};
    }
    result.opacity = enabled ? 1.0 : 0.5;
    if (!reduceMotion) {
        result.hoverAnimation = EaseOut{0.12};
    }
    return result;
}

} // namespace quandrel
