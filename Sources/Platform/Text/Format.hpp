#pragma once

// Fills interface formats without printf: only "%@" (a text), "%d" and "%lld" (a
// 64-bit integer), their positional forms "%N$@", "%N$d" and "%N$lld", and "%%"
// are understood.
// A looked-up translation is outside input, so it never decides what memory is
// read: its placeholders must equal the English format's or it is not used.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quandrel::platform {

using FormatArgument = std::variant<std::string, std::int64_t>;

enum class FormatPlaceholderKind { text, integer };

struct FormatPlaceholder {
    std::size_t argument = 0; // 1-based place in the argument list
    FormatPlaceholderKind kind = FormatPlaceholderKind::text;

    bool operator==(const FormatPlaceholder&) const = default;
    auto operator<=>(const FormatPlaceholder&) const = default;
};

// The argument places a format uses, each with its kind, sorted and without
// repeats. Absent when the format has any other conversion, mixes positional and
// sequential placeholders, gives one place two kinds or names place 0.
std::optional<std::vector<FormatPlaceholder>> formatPlaceholders(std::string_view format);

// The format filled with the arguments; integers are written with std::to_chars,
// whatever the process locale. Absent when the format is not understood or uses a
// place that is missing or of the other kind. Argument texts are inserted as they
// are, never read as formats.
std::optional<std::string> fillFormat(std::string_view format, std::span<const FormatArgument> arguments);

// Fills `translated` when its placeholders equal `englishFormat`'s, else fills the
// English format. Never fails: an English format that cannot be filled is
// returned unfilled.
std::string fillTranslatedFormat(std::string_view translated, std::string_view englishFormat,
                                 std::span<const FormatArgument> arguments);
std::string fillTranslatedFormat(std::string_view translated, std::string_view englishFormat,
                                 std::initializer_list<FormatArgument> arguments);

} // namespace quandrel::platform
