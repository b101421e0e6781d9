#include "Platform/Text/Unicode.hpp"

#include <cstdint>
#include <cstring>
#include <memory>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/ucasemap.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

namespace quandrel::platform {

namespace {

using CaseFunction = int32_t (*)(const UCaseMap*, char*, int32_t, const char*, int32_t, UErrorCode*);

std::string mapCase(std::string_view input, CaseFunction function) {
    const std::string text = repairedUtf8(input);
    bool ascii = true;
    for (unsigned char c : text) {
        if (c >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) {
        std::string out = text;
        const bool upper = function == &ucasemap_utf8ToUpper;
        for (char& c : out) {
            if (upper && c >= 'a' && c <= 'z') {
                c = static_cast<char>(c - 'a' + 'A');
            } else if (!upper && c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        return out;
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &status), &ucasemap_close);
    if (U_FAILURE(status)) {
        return text;
    }
    std::string out(text.size() * 3 + 16, '\0');
    status = U_ZERO_ERROR;
    int32_t length = function(map.get(), out.data(), static_cast<int32_t>(out.size()), text.data(),
                              static_cast<int32_t>(text.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        out.assign(static_cast<std::size_t>(length), '\0');
        status = U_ZERO_ERROR;
        length = function(map.get(), out.data(), static_cast<int32_t>(out.size()), text.data(),
                          static_cast<int32_t>(text.size()), &status);
    }
    if (U_FAILURE(status)) {
        return text;
    }
    out.resize(static_cast<std::size_t>(length));
    return out;
}

} // namespace

std::string uppercased(std::string_view text) {
    return mapCase(text, &ucasemap_utf8ToUpper);
}

std::string lowercased(std::string_view text) {
    return mapCase(text, &ucasemap_utf8ToLower);
}

bool lowercasedContainsAny(std::string_view text, std::initializer_list<std::string_view> words) {
    char buffer[128];
    std::string folded;
    std::string_view lower;
    bool ascii = text.size() <= sizeof buffer;
    for (std::size_t i = 0; ascii && i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            ascii = false;
        } else {
            buffer[i] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        }
    }
    if (ascii) {
        lower = std::string_view(buffer, text.size());
    } else {
        folded = lowercased(text);
        lower = folded;
    }
    for (auto word : words) {
        if (lower.find(word) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

bool isValidUtf8(std::string_view text) noexcept {
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        if (i + 8 <= length) {
            std::uint64_t word = 0;
            std::memcpy(&word, s + i, 8);
            if ((word & 0x8080808080808080ull) == 0) {
                i += 8; // eight ASCII bytes
                continue;
            }
        } else if (length >= 8) {
            // The last eight bytes, overlapping those already seen: an ASCII tail ends it.
            std::uint64_t word = 0;
            std::memcpy(&word, s + length - 8, 8);
            if ((word & 0x8080808080808080ull) == 0) {
                return true;
            }
        }
        if (s[i] < 0x80) {
            ++i;
            continue;
        }
        UChar32 c = 0;
        U8_NEXT(s, i, length, c);
        if (c < 0) {
            return false;
        }
    }
    return true;
}

std::string repairedUtf8(std::string_view text) {
    if (isValidUtf8(text)) {
        return std::string(text);
    }
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::string out;
    out.reserve(text.size() + 8);
    std::int32_t i = 0;
    while (i < length) {
        const std::int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(s, i, length, c);
        if (c < 0) {
            out += "\xEF\xBF\xBD"; // U+FFFD for the maximal invalid subpart
        } else {
            out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
        }
    }
    return out;
}

std::string prefixCharacters(std::string_view input, std::size_t count) {
    if (input.size() <= count) {
        return std::string(input); // never more characters than bytes
    }
    const std::string text = repairedUtf8(input);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UText, decltype(&utext_close)> utext(
        utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status), &utext_close);
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) {
        return text;
    }
    characters->setText(utext.get(), status);
    if (U_FAILURE(status)) {
        return text;
    }
    std::int32_t boundary = characters->first();
    for (std::size_t i = 0; i < count; ++i) {
        const std::int32_t next = characters->next();
        if (next == icu::BreakIterator::DONE) {
            return text;
        }
        boundary = next;
    }
    return text.substr(0, static_cast<std::size_t>(boundary));
}

std::size_t scalarCount(std::string_view text) noexcept {
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::size_t count = 0;
    std::int32_t i = 0;
    while (i < length) {
        UChar32 c = 0;
        U8_NEXT(s, i, length, c);
        ++count;
    }
    return count;
}

void appendUtf8(std::string& out, char32_t scalar) {
    if (scalar < 0x80) {
        out += static_cast<char>(scalar);
    } else if (scalar < 0x800) {
        out += static_cast<char>(0xC0 | (scalar >> 6));
        out += static_cast<char>(0x80 | (scalar & 0x3F));
    } else if (scalar < 0x10000) {
        out += static_cast<char>(0xE0 | (scalar >> 12));
        out += static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (scalar & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (scalar >> 18));
        out += static_cast<char>(0x80 | ((scalar >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (scalar & 0x3F));
    }
}

} // namespace quandrel::platform
