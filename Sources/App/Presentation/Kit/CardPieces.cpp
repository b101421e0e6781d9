#include "App/Presentation/Kit/CardPieces.hpp"

#include "App/Presentation/Kit/StudioStyle.hpp"
#include "App/Text/Strings.hpp"

#include <algorithm>

namespace quandrel {
namespace {

// Unicode whitespace in UTF-8: ASCII, NEL, NBSP, ogham space, U+2000-200A,
// line and paragraph separators, narrow NBSP, medium math space, ideographic space.
std::size_t whitespaceLength(const std::string& text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = byte(i);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) {
        return 1;
    }
    if (c == 0xC2 && i + 1 < text.size() && (byte(i + 1) == 0x85 || byte(i + 1) == 0xA0)) {
        return 2;
    }
    if (i + 2 >= text.size()) {
        return 0;
    }
    const unsigned char d = byte(i + 1);
    const unsigned char e = byte(i + 2);
    if (c == 0xE1 && d == 0x9A && e == 0x80) {
        return 3;
    }
    if (c == 0xE2 && d == 0x80 && ((e >= 0x80 && e <= 0x8A) || e == 0xA8 || e == 0xA9 || e == 0xAF)) {
        return 3;
    }
    if (c == 0xE2 && d == 0x81 && e == 0x9F) {
        return 3;
    }
    if (c == 0xE3 && d == 0x80 && e == 0x80) {
        return 3;
    }
    return 0;
}

// Bytes of the UTF-8 character starting at `i` (1 for a stray byte).
std::size_t characterLength(const std::string& text, std::size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    length = std::min(length, text.size() - i);
    for (std::size_t k = 1; k < length; ++k) {
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
            return 1;
        }
    }
    return length;
}

} // namespace

std::vector<std::string> CardPairingCode::digits() const {
    std::vector<std::string> result;
    std::size_t i = 0;
    while (i < challenge.size()) {
        if (const auto space = whitespaceLength(challenge, i); space > 0) {
            i += space;
            continue;
        }
        const auto length = characterLength(challenge, i);
        result.push_back(challenge.substr(i, length));
        i += length;
    }
    return result;
}

std::string CardPairingCode::accessibilityLabel() const {
    std::string joined;
    for (const auto& digit : digits()) {
        if (!joined.empty()) {
            joined += ' ';
        }
        joined += digit;
    }
    return Strings::pairingCodeAccessibility(joined);
}

TessalyChoiceCard::Look TessalyChoiceCard::look() const {
    Look result;
    result.markSymbol = selected ? "checkmark.circle.fill" : "circle";
    result.markColor = selected ? CommercialStyle::accent : SystemColor::secondaryLabel;
    result.fill = selected ? CommercialStyle::accentSoft : SystemColor::windowBackground;
    result.border =
        selected ? CommercialStyle::accent : StyleColor{SystemColor::secondaryLabel.color, 0.25};
    result.borderWidth = selected ? 1.5 : 1;
    result.showsDetail = detail.has_value();
    result.identifier = accessibilityIdentifier.value_or("");
    return result;
}

TessalyFieldGroup::Look TessalyFieldGroup::look() const {
    Look result;
    result.showsTitle = !title.empty();
    result.framed = card;
    result.horizontalInset = card ? 16 : 0;
    result.verticalInset = card ? 4 : 0;
    return result;
}

} // namespace quandrel
