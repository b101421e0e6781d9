#include "Core/Protocol/ScreenTopology.hpp"

#include "Core/Protocol/ProtocolModels+Fields.hpp"

#include <cmath>
#include <tuple>
#include <utility>

namespace quandrel {

namespace {

using wirefields::field;

constexpr std::pair<ScreenRelativePlacement, std::string_view> placementWords[] = {
    {ScreenRelativePlacement::left, "left"},       {ScreenRelativePlacement::right, "right"},
    {ScreenRelativePlacement::above, "above"},     {ScreenRelativePlacement::below, "below"},
    {ScreenRelativePlacement::overlap, "overlap"}, {ScreenRelativePlacement::unknown, "unknown"},
};

// clang-format off
const auto boundsFields = std::make_tuple(
    field("x", &ScreenDisplayBounds::x),
    field("y", &ScreenDisplayBounds::y),
    field("width", &ScreenDisplayBounds::width),
    field("height", &ScreenDisplayBounds::height));
// clang-format on

} // namespace

std::string_view toString(ScreenRelativePlacement placement) {
    for (const auto& [each, word] : placementWords) {
        if (each == placement) {
            return word;
        }
    }
    return {};
}

std::optional<ScreenRelativePlacement> parseScreenRelativePlacement(std::string_view rawValue) {
    for (const auto& [each, word] : placementWords) {
        if (word == rawValue) {
            return each;
        }
    }
    return std::nullopt;
}

platform::Json toJson(ScreenRelativePlacement placement) {
    return std::string(toString(placement));
}

ScreenRelativePlacement screenRelativePlacementFromJson(const platform::Json& json) {
    if (!json.is_string()) {
        throw platform::JsonReadError::typeMismatch("", "string");
    }
    if (auto placement = parseScreenRelativePlacement(json.get_ref<const std::string&>())) {
        return *placement;
    }
    throw platform::JsonReadError::unknownValue("", "ScreenRelativePlacement");
}

ScreenDisplayBounds ScreenDisplayBounds::fromRect(const platform::Rect& rect) {
    return {rect.origin.x, rect.origin.y, rect.size.width, rect.size.height};
}

platform::Rect ScreenDisplayBounds::rect() const {
    return {{x, y}, {width, height}};
}

bool ScreenDisplayBounds::isFiniteAndPositive() const {
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(width) && std::isfinite(height) &&
           width > 0 && height > 0;
}

platform::Json ScreenDisplayBounds::toJson() const {
    return wirefields::encodeRecord(*this, boundsFields);
}

ScreenDisplayBounds ScreenDisplayBounds::fromJson(const platform::Json& json) {
    return wirefields::decodeRecord<ScreenDisplayBounds>(json, boundsFields);
}

} // namespace quandrel
