#include "Platform/Text/Format.hpp"

#include <algorithm>
#include <charconv>

namespace quandrel::platform {
namespace {

struct Token {
    bool literal = true;
    std::string_view text; // for literals
    FormatPlaceholder placeholder;
};

// Splits a format into literal runs and placeholders; absent on anything else.
std::optional<std::vector<Token>> tokenize(std::string_view format) {
    std::vector<Token> tokens;
    std::size_t sequential = 0;
    bool positional = false;
    std::size_t i = 0;
    while (i < format.size()) {
        const std::size_t percent = format.find('%', i);
        if (percent == std::string_view::npos) {
            tokens.push_back({true, format.substr(i), {}});
            break;
        }
        if (percent > i) {
            tokens.push_back({true, format.substr(i, percent - i), {}});
        }
        std::size_t j = percent + 1;
        if (j >= format.size()) {
            return std::nullopt;
        }
        if (format[j] == '%') {
            tokens.push_back({true, format.substr(j, 1), {}});
            i = j + 1;
            continue;
        }
        std::size_t place = 0;
        if (format[j] >= '1' && format[j] <= '9') {
            std::size_t k = j;
            while (k < format.size() && format[k] >= '0' && format[k] <= '9') {
                ++k;
            }
            const auto [end, error] = std::from_chars(format.data() + j, format.data() + k, place);
            if (error != std::errc() || end != format.data() + k || k >= format.size() || format[k] != '$' ||
                place > 64) {
                return std::nullopt;
            }
            if (sequential > 0) {
                return std::nullopt;
            }
            positional = true;
            j = k + 1;
        } else {
            if (positional) {
                return std::nullopt;
            }
            place = ++sequential;
        }
        // "%lld" is how catalogues write a 64-bit integer; it reads as "%d".
        if (format.substr(j, 3) == "lld") {
            j += 2;
        }
        if (j >= format.size() || (format[j] != '@' && format[j] != 'd')) {
            return std::nullopt;
        }
        const auto kind = format[j] == '@' ? FormatPlaceholderKind::text : FormatPlaceholderKind::integer;
        tokens.push_back({false, {}, {place, kind}});
        i = j + 1;
    }
    return tokens;
}

} // namespace

std::optional<std::vector<FormatPlaceholder>> formatPlaceholders(std::string_view format) {
    const auto tokens = tokenize(format);
    if (!tokens) {
        return std::nullopt;
    }
    std::vector<FormatPlaceholder> places;
    for (const Token& token : *tokens) {
        if (!token.literal) {
            places.push_back(token.placeholder);
        }
    }
    std::sort(places.begin(), places.end());
    places.erase(std::unique(places.begin(), places.end()), places.end());
    for (std::size_t i = 1; i < places.size(); ++i) {
        if (places[i].argument == places[i - 1].argument) {
            return std::nullopt;
        }
    }
    return places;
}

std::optional<std::string> fillFormat(std::string_view format, std::span<const FormatArgument> arguments) {
    const auto tokens = tokenize(format);
    if (!tokens || !formatPlaceholders(format)) {
        return std::nullopt;
    }
    std::string out;
    out.reserve(format.size());
    for (const Token& token : *tokens) {
        if (token.literal) {
            out += token.text;
            continue;
        }
        if (token.placeholder.argument > arguments.size()) {
            return std::nullopt;
        }
        const FormatArgument& argument = arguments[token.placeholder.argument - 1];
        if (token.placeholder.kind == FormatPlaceholderKind::text) {
            const auto* text = std::get_if<std::string>(&argument);
            if (text == nullptr) {
                return std::nullopt;
            }
            out += *text;
        } else {
            const auto* number = std::get_if<std::int64_t>(&argument);
            if (number == nullptr) {
                return std::nullopt;
            }
            char buffer[24];
            const auto result = std::to_chars(buffer, buffer + sizeof buffer, *number);
            out.append(buffer, result.ptr);
        }
    }
    return out;
}

std::string fillTranslatedFormat(std::string_view translated, std::string_view englishFormat,
                                 std::span<const FormatArgument> arguments) {
    const auto english = formatPlaceholders(englishFormat);
    if (translated != englishFormat && english && formatPlaceholders(translated) == english) {
        if (auto filled = fillFormat(translated, arguments)) {
            return *filled;
        }
    }
    if (auto filled = fillFormat(englishFormat, arguments)) {
        return *filled;
    }
    return std::string(englishFormat);
}

std::string fillTranslatedFormat(std::string_view translated, std::string_view englishFormat,
                                 std::initializer_list<FormatArgument> arguments) {
    return fillTranslatedFormat(translated, englishFormat,
                                std::span<const FormatArgument>(arguments.begin(), arguments.size()));
}

} // namespace quandrel::platform
