#include "App/Presentation/Kit/GeneratedWorkspaceIcons.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace quandrel {
namespace {

constexpr std::array<std::string_view, 17> iconNames = {
    "settingsApp",  "settingsDevices", "settingsDisplay", "settingsSharing", "settingsPrivacy", "lock",
    "display",      "folder",          "clipboard",       "camera",          "signature",       "shieldCheck",
    "chevronRight", "sliders",         "clock",           "statusDot",       "warning"};

std::optional<double> parseNumber(std::string_view text) {
    // Plain decimals only: no sign but a leading minus, no exponent, no words.
    if (text.empty() || !std::all_of(text.begin(), text.end(),
                                     [](char c) { return (c >= '0' && c <= '9') || c == '.' || c == '-'; })) {
        return std::nullopt;
    }
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// "a,b[,c,d]" with exactly `count` numbers.
bool parseGroup(std::string_view text, std::size_t count, double* out) {
    for (std::size_t i = 0; i < count; ++i) {
        const auto comma = text.find(',');
        const bool last = i + 1 == count;
        if (last != (comma == std::string_view::npos)) {
            return false;
        }
        const auto number = parseNumber(last ? text : text.substr(0, comma));
        if (!number) {
            return false;
        }
        out[i] = *number;
        if (!last) {
            text.remove_prefix(comma + 1);
        }
    }
    return true;
}

std::vector<std::string_view> splitOnSpaces(std::string_view text) {
    std::vector<std::string_view> tokens;
    std::size_t start = 0;
    while (true) {
        const auto space = text.find(' ', start);
        tokens.push_back(
            text.substr(start, space == std::string_view::npos ? std::string_view::npos : space - start));
        if (space == std::string_view::npos) {
            return tokens;
        }
        start = space + 1;
    }
}

} // namespace

std::optional<TessalyPath> parseTessalyPath(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    const auto tokens = splitOnSpaces(text);
    TessalyPath path;
    bool open = false; // a subpath is under way
    std::size_t i = 0;
    while (i < tokens.size()) {
        const auto command = tokens[i++];
        TessalyPathElement element;
        std::size_t groups = 0;
        std::size_t perGroup = 2;
        if (command == "M") {
            element.kind = TessalyPathElement::Kind::move;
            groups = 1;
        } else if (command == "L") {
            element.kind = TessalyPathElement::Kind::line;
            groups = 1;
        } else if (command == "C") {
            element.kind = TessalyPathElement::Kind::curve;
            groups = 3;
        } else if (command == "Z") {
            element.kind = TessalyPathElement::Kind::close;
        } else if (command == "E") {
            element.kind = TessalyPathElement::Kind::ellipse;
            groups = 1;
            perGroup = 4;
        } else {
            return std::nullopt;
        }
        const bool needsSubpath = element.kind == TessalyPathElement::Kind::line ||
                                  element.kind == TessalyPathElement::Kind::curve ||
                                  element.kind == TessalyPathElement::Kind::close;
        if (needsSubpath && !open) {
            return std::nullopt;
        }
        for (std::size_t g = 0; g < groups; ++g) {
            if (i >= tokens.size() || !parseGroup(tokens[i++], perGroup, element.values.data() + g * 2)) {
                return std::nullopt;
            }
        }
        if (element.kind == TessalyPathElement::Kind::ellipse &&
            (element.values[2] < 0 || element.values[3] < 0)) {
            return std::nullopt;
        }
        open = element.kind == TessalyPathElement::Kind::move ||
               (open && needsSubpath && element.kind != TessalyPathElement::Kind::close);
        path.push_back(element);
    }
    return path;
}

TessalyPath scaledTessalyPath(const TessalyPath& path, double scale) {
    TessalyPath result = path;
    for (auto& element : result) {
        for (auto& value : element.values) {
            value *= scale;
        }
    }
    return result;
}

std::string_view toString(TessalyWorkspaceIconName name) {
    return iconNames.at(static_cast<std::size_t>(name));
}

std::optional<TessalyWorkspaceIconName> parseTessalyWorkspaceIconName(std::string_view text) {
    for (const auto name : TessalyWorkspaceIconNames::allCases) {
        if (toString(name) == text) {
            return name;
        }
    }
    return std::nullopt;
}

TessalyPath TessalyWorkspaceIcon::path(TessalyWorkspaceIconName name) {
    // The table is checked by the tests; a text that does not read draws nothing.
    return parseTessalyPath(TessalyWorkspaceIconNames::iconPathTexts.at(static_cast<std::size_t>(name)))
        .value_or(TessalyPath{});
}

std::optional<TessalyGlyphDrawing> TessalyWorkspaceIcon::drawing() const {
    if (!std::isfinite(size) || size <= 0) {
        return std::nullopt;
    }
    const double scale = size / 24.0;
    TessalyGlyphDrawing result;
    result.path = scaledTessalyPath(path(name), scale);
    result.filled = name == TessalyWorkspaceIconName::statusDot;
    result.lineWidth = result.filled ? 0 : 1.75 * scale;
    return result;
}

namespace SymbolGlyphs {

bool contains(std::string_view name) {
    return std::any_of(table.begin(), table.end(), [name](const auto& glyph) { return glyph.name == name; });
}

std::optional<TessalyGlyphDrawing> drawing(std::string_view name, double fontSize, int weight) {
    const auto found =
        std::find_if(table.begin(), table.end(), [name](const auto& glyph) { return glyph.name == name; });
    if (found == table.end() || !std::isfinite(fontSize) || fontSize <= 0) {
        return std::nullopt;
    }
    const auto path = parseTessalyPath(found->path);
    if (!path) {
        return std::nullopt;
    }
    const double scale = fontSize / 24.0;
    const double boldness = std::clamp((weight - 400) / 300.0, 0.0, 1.0);
    TessalyGlyphDrawing result;
    result.path = scaledTessalyPath(*path, scale);
    result.filled = name.size() >= 5 && name.substr(name.size() - 5) == ".fill";
    result.evenOdd = result.filled;
    result.lineWidth = result.filled ? 0 : (1.5 + 0.5 * boldness) * scale;
    return result;
}

} // namespace SymbolGlyphs

} // namespace quandrel
