#include "Platform/Crypto/Base64.hpp"

#include <array>

namespace quandrel::platform {

namespace {

constexpr char standardAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char urlAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Writes into a buffer sized once: media payloads of a few hundred KiB go
// through here for every frame.
std::string encode(ByteView bytes, const char* alphabet, bool pad) {
    const std::size_t whole = bytes.size() / 3;
    const std::size_t rest = bytes.size() - whole * 3;
    const std::size_t tail = rest == 0 ? 0 : (pad ? 4 : rest + 1);
    std::string out(whole * 4 + tail, '\0');
    char* p = out.data();
    const std::uint8_t* in = bytes.data();
    for (std::size_t i = 0; i < whole; ++i, in += 3, p += 4) {
        const std::uint32_t group = (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | in[2];
        p[0] = alphabet[(group >> 18) & 0x3F];
        p[1] = alphabet[(group >> 12) & 0x3F];
        p[2] = alphabet[(group >> 6) & 0x3F];
        p[3] = alphabet[group & 0x3F];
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
    for (std::size_t i = 0; i < body; i += 4, p += 3) {
        const std::int8_t a = standardValues[in[i]], b = standardValues[in[i + 1]];
        const std::int8_t c = standardValues[in[i + 2]], d = standardValues[in[i + 3]];
        if ((a | b | c | d) < 0) {
            return std::nullopt; // also '=' anywhere but the end
        }
        const std::uint32_t group =
            (std::uint32_t(a) << 18) | (std::uint32_t(b) << 12) | (std::uint32_t(c) << 6) | std::uint32_t(d);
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
