#pragma once

#include "Platform/Geometry/Geometry.hpp"
#include "Platform/Json/JsonFwd.hpp"

#include <array>
#include <optional>
#include <string_view>

namespace quandrel {

// On which side of the primary display a shared display lies.
enum class AppleScreenRelativePlacement { left, right, above, below, overlap, unknown };

namespace AppleScreenRelativePlacements {
inline constexpr std::array allCases = {
    AppleScreenRelativePlacement::left,    AppleScreenRelativePlacement::right,
    AppleScreenRelativePlacement::above,   AppleScreenRelativePlacement::below,
    AppleScreenRelativePlacement::overlap, AppleScreenRelativePlacement::unknown};
}

std::string_view toString(AppleScreenRelativePlacement placement);
std::optional<AppleScreenRelativePlacement> parseAppleScreenRelativePlacement(std::string_view rawValue);

// The JSON form is the bare word; any other value fails with JsonReadError.
platform::Json toJson(AppleScreenRelativePlacement placement);
AppleScreenRelativePlacement appleScreenRelativePlacementFromJson(const platform::Json& json);

// A display rectangle in the coordinate space it was taken from; never normalised.
struct AppleScreenDisplayBounds {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    static AppleScreenDisplayBounds fromRect(const platform::Rect& rect);
    platform::Rect rect() const;
    // All four numbers finite, width and height above zero; the origin may be negative.
    bool isFiniteAndPositive() const;

    // {"x","y","width","height"}, each a JSON number; a non-finite number fails to write.
    platform::Json toJson() const;
    static AppleScreenDisplayBounds fromJson(const platform::Json& json);
    bool operator==(const AppleScreenDisplayBounds&) const = default;
};

} // namespace quandrel

namespace quandrel::wirefields {
template <class E> struct EnumText;
// Lets frames carry a placement as a field of their table.
template <> struct EnumText<AppleScreenRelativePlacement> {
    static constexpr std::string_view name = "AppleScreenRelativePlacement";
    static std::optional<AppleScreenRelativePlacement> parse(std::string_view text) {
        return parseAppleScreenRelativePlacement(text);
    }
};
} // namespace quandrel::wirefields
