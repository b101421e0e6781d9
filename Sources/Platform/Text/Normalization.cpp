#include "Platform/Text/Normalization.hpp"

#include "Platform/Text/Unicode.hpp"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace quandrel::platform {

std::string canonicalComposition(std::string_view input) {
    const std::string text = repairedUtf8(input);
    bool ascii = true;
    for (const unsigned char c : text) {
        if (c >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) {
        return text;
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || nfc == nullptr) {
        return text;
    }
    const icu::UnicodeString normalized = nfc->normalize(
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))),
        status);
    if (U_FAILURE(status)) {
        return text;
    }
    std::string out;
    normalized.toUTF8String(out);
    return out;
}

} // namespace quandrel::platform
