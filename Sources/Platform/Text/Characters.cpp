#include "Platform/Text/Characters.hpp"

#include "Platform/Text/Unicode.hpp"

#include <cstdint>
#include <memory>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

namespace quandrel::platform {

namespace {

bool isAscii(std::string_view text) noexcept {
    for (unsigned char c : text) {
        if (c >= 0x80) {
            return false;
        }
    }
    return true;
}

bool isSingleScalar(std::string_view text) noexcept {
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    UChar32 c = 0;
    U8_NEXT(s, i, length, c);
    return i == length;
}

} // namespace

std::vector<std::string_view> splitCharacters(std::string_view text) {
    std::vector<std::string_view> out;
    if (text.empty()) {
        return out;
    }
    if (isAscii(text)) {
        out.reserve(text.size());
        for (std::size_t i = 0; i < text.size(); ++i) {
            const std::size_t length =
                (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
            out.push_back(text.substr(i, length));
            i += length - 1;
        }
        return out;
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UText, decltype(&utext_close)> utext(
        utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status), &utext_close);
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_SUCCESS(status)) {
        characters->setText(utext.get(), status);
    }
    if (U_FAILURE(status)) {
        // Without break rules every scalar stands alone.
        const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
        const auto length = static_cast<std::int32_t>(text.size());
        std::int32_t i = 0;
        while (i < length) {
            const std::int32_t start = i;
            UChar32 c = 0;
            U8_NEXT(s, i, length, c);
            out.push_back(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
        }
        return out;
    }
    std::int32_t start = characters->first();
    for (std::int32_t end = characters->next(); end != icu::BreakIterator::DONE; end = characters->next()) {
        out.push_back(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
        start = end;
    }
    return out;
}

std::size_t characterCount(std::string_view text) {
    return splitCharacters(text).size();
}

std::u32string unicodeScalars(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        UChar32 c = 0;
        U8_NEXT(s, i, length, c);
        out += c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
    }
    return out;
}

char32_t firstScalar(std::string_view text) noexcept {
    if (text.empty()) {
        return 0;
    }
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    UChar32 c = 0;
    U8_NEXT(s, i, length, c);
    return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

bool isLetter(std::string_view character) noexcept {
    return !character.empty() &&
           u_hasBinaryProperty(static_cast<UChar32>(firstScalar(character)), UCHAR_ALPHABETIC);
}

bool isNumber(std::string_view character) noexcept {
    return !character.empty() && u_getIntPropertyValue(static_cast<UChar32>(firstScalar(character)),
                                                       UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isAlphanumericScalar(char32_t scalar) noexcept {
    return (U_GET_GC_MASK(static_cast<UChar32>(scalar)) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

bool holdsNonAsciiWordOrSpace(std::string_view text) noexcept {
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < length;) {
        if (s[i] < 0x80) {
            ++i;
            continue;
        }
        UChar32 c = 0;
        U8_NEXT(s, i, length, c);
        if (c < 0 || isAlphanumericScalar(static_cast<char32_t>(c)) || u_isUWhiteSpace(c) ||
            u_hasBinaryProperty(c, UCHAR_CHANGES_WHEN_CASEFOLDED) || u_hasBinaryProperty(c, UCHAR_CASED)) {
            return true;
        }
    }
    return false;
}

bool isLowercase(std::string_view character) {
    if (character.empty()) {
        return false;
    }
    if (isSingleScalar(character)) {
        return u_hasBinaryProperty(static_cast<UChar32>(firstScalar(character)), UCHAR_LOWERCASE);
    }
    return lowercased(character) == character && uppercased(character) != character;
}

bool canonicallyEquivalent(std::string_view a, std::string_view b) {
    if (a == b) {
        return true;
    }
    if ((isAscii(a) && isAscii(b)) || !isValidUtf8(a) || !isValidUtf8(b)) {
        return false; // invalid bytes have no equivalent but themselves
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) {
        return false;
    }
    const auto normalized = [&](std::string_view text) {
        return nfc->normalize(
            icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))),
            status);
    };
    const icu::UnicodeString left = normalized(a);
    const icu::UnicodeString right = normalized(b);
    return U_SUCCESS(status) && left == right;
}

} // namespace quandrel::platform
