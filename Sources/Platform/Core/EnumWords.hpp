#pragma once

// One table per enumeration ties each case to its exact word; these two
// lookups are the only code that walks such a table.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace quandrel::platform {

template <class E, std::size_t N>
using EnumWordTable = std::array<std::pair<E, std::string_view>, N>;

// The word of a case; empty for a value the table does not hold.
template <class E, std::size_t N>
constexpr std::string_view enumWord(const EnumWordTable<E, N>& table, E value) {
    for (const auto& [candidate, word] : table) {
        if (candidate == value) {
            return word;
        }
    }
    return {};
}

// The case whose word is exactly rawValue (no trimming, no case folding).
template <class E, std::size_t N>
constexpr std::optional<E> parseEnumWord(const EnumWordTable<E, N>& table, std::string_view rawValue) {
    for (const auto& [candidate, word] : table) {
        if (word == rawValue) {
            return candidate;
        }
    }
    return std::nullopt;
}

} // namespace quandrel::platform
