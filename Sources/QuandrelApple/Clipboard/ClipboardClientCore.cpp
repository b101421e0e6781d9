#include "QuandrelApple/Clipboard/ClipboardClientCore.hpp"

#include "Platform/Text/Unicode.hpp"

namespace quandrel::ClipboardClientCore {

namespace {

constexpr std::string_view ellipsis = "\xE2\x80\xA6"; // U+2026

bool isContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The byte length of the first `count` scalars of UTF-8 text.
std::size_t prefixLength(std::string_view text, std::size_t count) {
    std::size_t i = 0;
    for (std::size_t taken = 0; taken < count && i < text.size(); ++taken) {
        ++i;
        while (i < text.size() && isContinuationByte(text[i])) {
            ++i;
        }
    }
    return i;
}

} // namespace

std::string preview(std::string_view text) {
    if (previewCodePointCount(text) <= previewScalarLimit) {
        return std::string(text);
    }
    std::string out(text.substr(0, prefixLength(text, previewScalarLimit - 1)));
    out += ellipsis;
    return out;
}

std::size_t previewCodePointCount(std::string_view text) noexcept {
    return platform::scalarCount(text);
}

} // namespace quandrel::ClipboardClientCore
