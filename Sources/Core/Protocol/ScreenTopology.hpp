#pragma once

#include "Platform/Geometry/Geometry.hpp"
#include "Platform/Json/JsonFwd.hpp"

#include <array>
#include <optional>
#include <string_view>

namespace quandrel {

// On which side of the primary display a shared display lies.
enum class ScreenRelativePlacement { left, right, above, below, overlap, unknown };

namespace ScreenRelativePlacements {
inline constexpr std::array allCases = {
    ScreenRelativePlacement::left,    ScreenRelativePlacement::right,
    ScreenRelativePlacement::above,   ScreenRelativePlacement::below,
    ScreenRelativePlacement::overlap, ScreenRelativePlacement::unknown};
}

std::string_view toString(ScreenRelativePlacement placement);
std::optional<ScreenRelativePlacement> parseScreenRelativePlacement(std::string_view rawValue);

// The JSON form is the bare word; any other value fails with JsonReadError.
platform::Json toJson(ScreenRelativePlacement placement);
ScreenRelativePlacement screenRelativePlacementFromJson(const platform::Json& json);

// A display rectangle in the coordinate space it was taken from; never normalised.
struct ScreenDisplayBounds {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    static ScreenDisplayBounds fromRect(const platform::Rect& rect);
    platform::Rect rect() const;
    // All four numbers finite, width and height above zero; the origin may be negative.
    bool isFiniteAndPositive() const;

    // {"x","y","width","height"}, each a JSON number; a non-finite number fails to write.
    platform::Json toJson() const;
    static ScreenDisplayBounds fromJson(const platform::Json& json);
    bool operator==(const ScreenDisplayBounds&) const = default;
};

} // namespace quandrel

namespace quandrel::wirefields {
template <class E> struct EnumText;
// Lets frames carry a placement as a field of their table.
template <> struct EnumText<ScreenRelativePlacement> {
    static constexpr std::string_view name = "ScreenRelativePlacement";
    static std::optional<ScreenRelativePlacement> parse(std::string_view text) {
        return parseScreenRelativePlacement(text);
    }
};
} // namespace quandrel::wirefields
