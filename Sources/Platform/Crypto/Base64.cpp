#include "Platform/Crypto/Base64.hpp"

#include <array>
#include <cstring>

namespace quandrel::platform {

namespace {

constexpr char standardAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char urlAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

using DigitPairs = std::array<char, 2 * 4096>;

// Two digits a lookup: the digit pair of every 12-bit value.
constexpr DigitPairs makeDigitPairs(const char* alphabet) {
    DigitPairs pairs{};
    for (std::size_t value = 0; value < 4096; ++value) {
        pairs[2 * value] = alphabet[value >> 6];
        pairs[2 * value + 1] = alphabet[value & 0x3F];
    }
    return pairs;
}

const DigitPairs& digitPairs(const char* alphabet) {
    static constexpr DigitPairs standard = makeDigitPairs(standardAlphabet);
    static constexpr DigitPairs url = makeDigitPairs(urlAlphabet);
    return alphabet == urlAlphabet ? url : standard;
}

// Writes into a buffer sized once: media payloads of a few hundred KiB go
// through here for every frame.
std::string encode(ByteView bytes, const char* alphabet, bool pad) {
    const std::size_t whole = bytes.size() / 3;
    const std::size_t rest = bytes.size() - whole * 3;
    const std::size_t tail = rest == 0 ? 0 : (pad ? 4 : rest + 1);
    std::string out(whole * 4 + tail, '\0');
    char* p = out.data();
    const std::uint8_t* in = bytes.data();
    const auto& pairs = digitPairs(alphabet);
    for (std::size_t i = 0; i < whole; ++i, in += 3, p += 4) {
        const std::uint32_t group = (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | in[2];
        std::memcpy(p, &pairs[2 * (group >> 12)], 2);
        std::memcpy(p + 2, &pairs[2 * (group & 0xFFF)], 2);
    }
    if (rest > 0) {
        const std::uint32_t group =
            (std::uint32_t{in[0]} << 16) | (rest == 2 ? std::uint32_t{in[1]} << 8 : 0);
        p[0] = alphabet[(group >> 18) & 0x3F];
        p[1] = alphabet[(group >> 12) & 0x3F];
        if (rest == 2) {
            p[2] = alphabet[(group >> 6) & 0x3F];
        }
        if (pad) {
            p[2] = rest == 2 ? p[2] : '=';
            p[3] = '=';
        }
    }
    return out;
}

constexpr std::array<std::int8_t, 256> standardValues = [] {
    std::array<std::int8_t, 256> table{};
    table.fill(-1);
    for (int v = 0; v < 64; ++v) {
        table[static_cast<unsigned char>(standardAlphabet[v])] = static_cast<std::int8_t>(v);
    }
    return table;
}();

// Two digits at a time: the 12 bits of each pair of standard digits, indexed by
// the pair's two bytes (first byte low); invalidPair where either is no digit.
constexpr std::uint16_t invalidPair = 0x8000;

// Never destroyed: threads still decoding while the process exits find it intact.
const std::array<std::uint16_t, 65'536>& standardPairValues() {
    static const auto* const table = [] {
        auto* pairs = new std::array<std::uint16_t, 65'536>();
        for (std::size_t index = 0; index < pairs->size(); ++index) {
            const std::int8_t high = standardValues[index & 0xFF];
            const std::int8_t low = standardValues[index >> 8];
            (*pairs)[index] =
                (high < 0 || low < 0) ? invalidPair : static_cast<std::uint16_t>((high << 6) | low);
        }
        return pairs;
    }();
    return *table;
}

} // namespace

std::string base64Encode(ByteView bytes) {
    return encode(bytes, standardAlphabet, true);
}

std::string base64UrlEncodeUnpadded(ByteView bytes) {
    return encode(bytes, urlAlphabet, false);
}

std::optional<Bytes> base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') {
        padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    }
    Bytes out(text.size() / 4 * 3);
    std::uint8_t* p = out.data();
    // Every group but the last has four digits and no padding.
    const std::size_t body = text.empty() ? 0 : text.size() - 4;
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const auto& pairs = standardPairValues();
    for (std::size_t i = 0; i < body; i += 4, p += 3) {
        const std::uint16_t high = pairs[in[i] | (std::size_t{in[i + 1]} << 8)];
        const std::uint16_t low = pairs[in[i + 2] | (std::size_t{in[i + 3]} << 8)];
        if (((high | low) & invalidPair) != 0) {
            return std::nullopt; // also '=' anywhere but the end
        }
        const std::uint32_t group = (std::uint32_t{high} << 12) | low;
        p[0] = static_cast<std::uint8_t>(group >> 16);
        p[1] = static_cast<std::uint8_t>(group >> 8);
        p[2] = static_cast<std::uint8_t>(group);
    }
    out.resize(body / 4 * 3);
    for (std::size_t i = body; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        const std::size_t digits = last ? 4 - padding : 4;
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            std::int8_t value = 0;
            if (k < digits) {
                value = standardValues[static_cast<unsigned char>(text[i + k])];
                if (value < 0) {
                    return std::nullopt; // also '=' anywhere but the end
                }
            }
            group = (group << 6) | static_cast<std::uint32_t>(value);
        }
        out.push_back(static_cast<std::uint8_t>(group >> 16));
        if (digits > 2) {
            out.push_back(static_cast<std::uint8_t>(group >> 8));
        }
        if (digits > 3) {
            out.push_back(static_cast<std::uint8_t>(group));
        }
    }
    return out;
}

} // namespace quandrel::platform
