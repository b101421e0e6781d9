#include "QuandrelMacUnified/Features/MacUnifiedControlInjector.hpp"

#include <string>

namespace quandrel {

std::uint32_t MacUnifiedControlInjector::mainDisplayID() {
    return 0;
}

DiagnosticDetails
MacUnifiedControlInjector::displayDiagnosticDetails(std::optional<std::uint32_t> targetDisplayID) {
    const auto id = targetDisplayID.value_or(0) != 0 ? *targetDisplayID : mainDisplayID();
    return {
        {"target_display_id", std::to_string(id)},
        {"target_display_pixel_width", "0"},
        {"target_display_pixel_height", "0"},
        {"target_display_physical_width_mm", "0.0000"},
        {"target_display_physical_height_mm", "0.0000"},
        {"target_display_bounds", "unavailable"},
        {"display_layout", ""},
    };
}

std::optional<platform::Rect> MacUnifiedControlInjector::targetFrame(std::optional<std::uint32_t>) {
    return std::nullopt;
}

} // namespace quandrel
