#include "Platform/Text/DisplayText.hpp"

#include "Platform/Text/Characters.hpp"
#include "Platform/Text/Unicode.hpp"

#include <unicode/uchar.h>
#include <unicode/uscript.h>

namespace quandrel::platform {

namespace {

constexpr char32_t zeroWidthNonJoiner = 0x200C;
constexpr char32_t zeroWidthJoiner = 0x200D;

bool hidesOrReorders(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool isInvisible(char32_t c) {
    const auto scalar = static_cast<UChar32>(c);
    return u_hasBinaryProperty(scalar, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) ||
           u_charType(scalar) == U_FORMAT_CHAR;
}

// White space, and the letters and patterns that are drawn as nothing at all.
bool looksBlank(char32_t c) {
    return u_isUWhiteSpace(static_cast<UChar32>(c)) || c == 0x2800 /* blank Braille pattern */ ||
           c == 0x3164 || c == 0x115F || c == 0x1160 || c == 0xFFA0 /* Hangul fillers */;
}

bool isVariationSelector(char32_t c) {
    return (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF);
}

bool has(char32_t c, UProperty property) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), property);
}

// Scripts whose spelling needs the zero-width joiner and non-joiner between letters.
bool spellsWithJoiners(char32_t before, char32_t after) {
    UErrorCode status = U_ZERO_ERROR;
    const UScriptCode script = uscript_getScript(static_cast<UChar32>(before), &status);
    UErrorCode afterStatus = U_ZERO_ERROR;
    if (U_FAILURE(status) || uscript_getScript(static_cast<UChar32>(after), &afterStatus) != script ||
        U_FAILURE(afterStatus)) {
        return false;
    }
    switch (script) {
    case USCRIPT_ARABIC:
    case USCRIPT_SYRIAC:
    case USCRIPT_DEVANAGARI:
    case USCRIPT_BENGALI:
    case USCRIPT_GURMUKHI:
    case USCRIPT_GUJARATI:
    case USCRIPT_ORIYA:
    case USCRIPT_TAMIL:
    case USCRIPT_TELUGU:
    case USCRIPT_KANNADA:
    case USCRIPT_MALAYALAM:
    case USCRIPT_SINHALA:
        return true;
    default:
        return false;
    }
}

// Whether the invisible character at `i` belongs to what its neighbours draw.
bool isPartOfWhatIsDrawn(const std::u32string& scalars, std::size_t i, char32_t keptBefore) {
    const char32_t c = scalars[i];
    const char32_t after = i + 1 < scalars.size() ? scalars[i + 1] : 0;
    if (keptBefore == 0) {
        return false; // nothing drawn before it to join or vary
    }
    if (c == 0xFE0E || c == 0xFE0F) {
        return has(keptBefore, UCHAR_EMOJI) || has(keptBefore, UCHAR_IDEOGRAPHIC);
    }
    if (isVariationSelector(c)) {
        return has(keptBefore, UCHAR_IDEOGRAPHIC);
    }
    if (c == zeroWidthJoiner && (has(keptBefore, UCHAR_EMOJI) || has(keptBefore, UCHAR_EMOJI_MODIFIER) ||
                                 keptBefore == 0xFE0F)) {
        return has(after, UCHAR_EXTENDED_PICTOGRAPHIC);
    }
    if (c == zeroWidthJoiner || c == zeroWidthNonJoiner) {
        return spellsWithJoiners(keptBefore, after);
    }
    return false;
}

// Each scalar of valid text, and whether it is shown as U+FFFD.
template <class Visit> void forEachScalar(const std::u32string& scalars, Visit&& visit) {
    char32_t keptBefore = 0; // the scalar drawn before, for the joiners' rule
    for (std::size_t i = 0; i < scalars.size(); ++i) {
        const char32_t c = scalars[i];
        const bool hidden =
            hidesOrReorders(c) || (isInvisible(c) && !isPartOfWhatIsDrawn(scalars, i, keptBefore));
        keptBefore = hidden ? 0 : c;
        visit(c, hidden);
    }
}

} // namespace

std::string displayText(std::string_view text) {
    const std::u32string scalars = unicodeScalars(repairedUtf8(text));
    std::string out;
    out.reserve(text.size());
    forEachScalar(scalars, [&](char32_t c, bool hidden) { appendUtf8(out, hidden ? 0xFFFD : c); });
    return out;
}

std::string displayTextInSentence(std::string_view text) {
    return "\u2068" + displayText(text) + "\u2069";
}

bool isPlainDisplayText(std::string_view text) {
    if (!isValidUtf8(text)) {
        return false;
    }
    bool plain = true;
    forEachScalar(unicodeScalars(text), [&](char32_t, bool hidden) { plain = plain && !hidden; });
    return plain;
}

std::string nameText(std::string_view name) {
    const std::u32string scalars = unicodeScalars(repairedUtf8(name));
    std::string out;
    out.reserve(name.size());
    bool blankBefore = false; // a run of blanks inside the name is drawn as one space
    forEachScalar(scalars, [&](char32_t c, bool hidden) {
        if (looksBlank(c)) { // line breaks and tabs too: a name is drawn on one line
            blankBefore = !out.empty();
            return;
        }
        if (hidden) {
            return;
        }
        if (blankBefore) {
            out += ' ';
            blankBefore = false;
        }
        appendUtf8(out, c);
    });
    return out;
}

std::string shortIdentifier(std::string_view identifier) {
    const std::string text = nameText(identifier);
    const auto characters = splitCharacters(text);
    std::string out;
    for (std::size_t i = 0; i < characters.size() && i < 8; ++i) {
        out += characters[i];
    }
    return out;
}

std::string displayName(std::string_view name, std::string_view fallback) {
    std::string text = nameText(name);
    return text.empty() ? displayText(fallback) : text;
}

std::string displayNameInSentence(std::string_view name, std::string_view fallback) {
    return "\u2068" + displayName(name, fallback) + "\u2069";
}

} // namespace quandrel::platform
