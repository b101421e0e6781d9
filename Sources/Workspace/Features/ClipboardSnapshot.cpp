#include "Workspace/Features/ClipboardSnapshot.hpp"

#include "Platform/Crypto/Base64.hpp"

#include <utility>

namespace quandrel {

namespace {

constexpr std::array<std::pair<ClipboardPhase, std::string_view>, 7> clipboardPhaseWords = {{
    {ClipboardPhase::idle, "idle"},
    {ClipboardPhase::sent, "sent"},
    {ClipboardPhase::offered, "offered"},
    {ClipboardPhase::accepted, "accepted"},
    {ClipboardPhase::applied, "applied"},
    {ClipboardPhase::declined, "declined"},
    {ClipboardPhase::failed, "failed"},
}};

} // namespace

std::string_view toString(ClipboardPhase phase) {
    for (const auto& [value, word] : clipboardPhaseWords) {
        if (value == phase) {
            return word;
        }
    }
    return {};
}

std::optional<ClipboardPhase> parseClipboardPhase(std::string_view rawValue) {
    for (const auto& [value, word] : clipboardPhaseWords) {
        if (word == rawValue) {
            return value;
        }
    }
    return std::nullopt;
}

ClipboardOfferPreview
ClipboardOfferPreview::fromOffer(const ClipboardImageOfferFrame& offer) {
    ClipboardOfferPreview preview;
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
