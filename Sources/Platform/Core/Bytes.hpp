#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

inline Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

inline std::string stringOf(ByteView bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// The bytes read as text, without a copy; valid as long as the bytes are.
inline std::string_view textViewOf(ByteView bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Lower-case hexadecimal, two digits a byte.
std::string hexEncodeLower(ByteView bytes);

// Copies `source` into `destination` (at least as large; the two apart) with stores
// that go past this core's cache, for a buffer another thread reads next and that
// was last used on other cores: none of its lines is fetched only to be overwritten.
// That costs a third of a plain copy there. Short copies are plain.
void copyHandedOn(std::uint8_t* destination, ByteView source);

} // namespace quandrel
