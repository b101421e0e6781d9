#include "Core/ClientShell/ClipboardClientState.hpp"

#include "Platform/Core/EnumWords.hpp"
#include "Platform/Text/Text.hpp"

namespace quandrel {

namespace {

constexpr platform::EnumWordTable<DisplayPreviewPhase, 3> previewPhaseWords{{
    {DisplayPreviewPhase::idle, "idle"},
    {DisplayPreviewPhase::frameReady, "frame_ready"},
    {DisplayPreviewPhase::failed, "failed"},
}};

constexpr platform::EnumWordTable<ClipboardClientPhase, 4> clipboardPhaseWords{{
    {ClipboardClientPhase::idle, "idle"},
    {ClipboardClientPhase::offerReceived, "offer_received"},
    {ClipboardClientPhase::requestPrepared, "request_prepared"},
    {ClipboardClientPhase::failed, "failed"},
}};

} // namespace

std::string_view toString(ClipboardClientPhase phase) {
    return platform::enumWord(clipboardPhaseWords, phase);
}
std::optional<ClipboardClientPhase> parseClipboardClientPhase(std::string_view rawValue) {
    return platform::parseEnumWord(clipboardPhaseWords, rawValue);
}
std::string_view toString(DisplayPreviewPhase phase) {
    return platform::enumWord(previewPhaseWords, phase);
}
std::optional<DisplayPreviewPhase> parseDisplayPreviewPhase(std::string_view rawValue) {
    return platform::parseEnumWord(previewPhaseWords, rawValue);
}

std::string normalizedClientFailureReason(std::string reason) {
    return platform::trimWhitespaceAndNewlines(reason).empty() ? std::string("Unknown failure.")
                                                               : std::move(reason);
}

ClipboardClientState ClipboardClientState::received(const ClipboardOffer& offer, std::string payloadText) {
    return {ClipboardClientPhase::offerReceived, offer, std::nullopt,
            offer.previewText ? *offer.previewText : std::move(payloadText), std::nullopt};
}

ClipboardClientState ClipboardClientState::requested(const ClipboardRequest& request,
                                                     const ClipboardClientState& from) {
    return {ClipboardClientPhase::requestPrepared, from.offer, request, from.payloadPreview, std::nullopt};
}

ClipboardClientState ClipboardClientState::failed(std::string reason) {
    return {ClipboardClientPhase::failed, std::nullopt, std::nullopt, std::nullopt,
            normalizedClientFailureReason(std::move(reason))};
}

} // namespace quandrel
