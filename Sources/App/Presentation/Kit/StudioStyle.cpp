#include "QuandrelMacApp/Presentation/Kit/MacStudioStyle.hpp"

namespace quandrel {

MacStudioCardButtonStyle::Look MacStudioCardButtonStyle::look(bool pressed, bool enabled,
                                                              bool reduceMotion) const {
    Look result;
    // Pressing wins over hovering; the border follows hover only.
    if (primary) {
        result.fill = pressed   ? MacStudioStyle::heroPressed
                      : hovered ? MacStudioStyle::heroHover
                                : MacStudioStyle::hero;
        result.border = MacStyleColor::clear();
    } else {
        result.fill = pressed   ? MacStudioStyle::tilePressed
                      : hovered ? MacStudioStyle::hover
                                : MacStudioStyle::surface;
        result.border = {hovered ? MacStudioStyle::hoverLine : MacStudioStyle::tileLine};
    }
    result.opacity = enabled ? 1.0 : 0.5;
    if (!reduceMotion) {
        result.hoverAnimation = MacEaseOut{0.12};
    }
    return result;
}

} // namespace quandrel
