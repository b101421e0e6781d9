#include "QuandrelApple/Protocol/AppleScreenTopology.hpp"

#include "QuandrelApple/Protocol/ProtocolModels+Fields.hpp"

#include <cmath>
#include <tuple>
#include <utility>

namespace quandrel {

namespace {

using wirefields::field;

constexpr std::pair<AppleScreenRelativePlacement, std::string_view> placementWords[] = {
    {AppleScreenRelativePlacement::left, "left"},       {AppleScreenRelativePlacement::right, "right"},
    {AppleScreenRelativePlacement::above, "above"},     {AppleScreenRelativePlacement::below, "below"},
    {AppleScreenRelativePlacement::overlap, "overlap"}, {AppleScreenRelativePlacement::unknown, "unknown"},
};

// clang-format off
const auto boundsFields = std::make_tuple(
    field("x", &AppleScreenDisplayBounds::x),
    field("y", &AppleScreenDisplayBounds::y),
    field("width", &AppleScreenDisplayBounds::width),
    field("height", &AppleScreenDisplayBounds::height));
// clang-format on

} // namespace

std::string_view toString(AppleScreenRelativePlacement placement) {
    for (const auto& [each, word] : placementWords) {
        if (each == placement) {
            return word;
        }
    }
    return {};
}

std::optional<AppleScreenRelativePlacement> parseAppleScreenRelativePlacement(std::string_view rawValue) {
    for (const auto& [each, word] : placementWords) {
        if (word == rawValue) {
            return each;
        }
    }
    return std::nullopt;
}

platform::Json toJson(AppleScreenRelativePlacement placement) {
    return std::string(toString(placement));
}

AppleScreenRelativePlacement appleScreenRelativePlacementFromJson(const platform::Json& json) {
    if (!json.is_string()) {
        throw platform::JsonReadError::typeMismatch("", "string");
    }
    if (auto placement = parseAppleScreenRelativePlacement(json.get_ref<const std::string&>())) {
        return *placement;
    }
    throw platform::JsonReadError::unknownValue("", "AppleScreenRelativePlacement");
}

AppleScreenDisplayBounds AppleScreenDisplayBounds::fromRect(const platform::Rect& rect) {
    return {rect.origin.x, rect.origin.y, rect.size.width, rect.size.height};
}

platform::Rect AppleScreenDisplayBounds::rect() const {
    return {{x, y}, {width, height}};
}

bool AppleScreenDisplayBounds::isFiniteAndPositive() const {
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(width) && std::isfinite(height) &&
           width > 0 && height > 0;
}

platform::Json AppleScreenDisplayBounds::toJson() const {
    return wirefields::encodeRecord(*this, boundsFields);
}

AppleScreenDisplayBounds AppleScreenDisplayBounds::fromJson(const platform::Json& json) {
    return wirefields::decodeRecord<AppleScreenDisplayBounds>(json, boundsFields);
}

} // namespace quandrel
