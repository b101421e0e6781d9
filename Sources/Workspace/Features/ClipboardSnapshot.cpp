#include "QuandrelMacUnified/Features/MacUnifiedClipboardSnapshot.hpp"

#include "Platform/Crypto/Base64.hpp"

#include <utility>

namespace quandrel {

namespace {

constexpr std::array<std::pair<MacUnifiedClipboardPhase, std::string_view>, 7> clipboardPhaseWords = {{
    {MacUnifiedClipboardPhase::idle, "idle"},
    {MacUnifiedClipboardPhase::sent, "sent"},
    {MacUnifiedClipboardPhase::offered, "offered"},
    {MacUnifiedClipboardPhase::accepted, "accepted"},
    {MacUnifiedClipboardPhase::applied, "applied"},
    {MacUnifiedClipboardPhase::declined, "declined"},
    {MacUnifiedClipboardPhase::failed, "failed"},
}};

} // namespace

std::string_view toString(MacUnifiedClipboardPhase phase) {
    for (const auto& [value, word] : clipboardPhaseWords) {
        if (value == phase) {
            return word;
        }
    }
    return {};
}

std::optional<MacUnifiedClipboardPhase> parseMacUnifiedClipboardPhase(std::string_view rawValue) {
    for (const auto& [value, word] : clipboardPhaseWords) {
        if (word == rawValue) {
            return value;
        }
    }
    return std::nullopt;
}

MacUnifiedClipboardImagePreview
MacUnifiedClipboardImagePreview::fromOffer(const ClipboardImageOfferFrame& offer) {
    MacUnifiedClipboardImagePreview preview;
    preview.format = offer.format;
    preview.thumbnailPNG = platform::base64Decode(offer.preview.payloadBase64).value_or(Bytes{});
    preview.thumbnailWidth = offer.preview.pixelWidth;
    preview.thumbnailHeight = offer.preview.pixelHeight;
    preview.pixelWidth = offer.pixelWidth;
    preview.pixelHeight = offer.pixelHeight;
    preview.byteLength = offer.byteLength;
    return preview;
}

} // namespace quandrel
