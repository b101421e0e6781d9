#include "QuandrelApple/ClientShell/MacClientShellViewModel.hpp"

#include "Platform/Core/EnumWords.hpp"
#include "QuandrelApple/Clipboard/ClipboardClientCore.hpp"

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

MacClientShellViewModel::MacClientShellViewModel(AppleClientIdentity identity)
    : snapshot_{std::move(identity), ClipboardClientState::idle(), DisplayPreviewState::idle()} {}

ClipboardClientState MacClientShellViewModel::recordClipboardOffer(const ClipboardOffer& offer) {
    std::string text = ClipboardClientCore::payloadText(offer); // validates first
    ClipboardClientState state;
    state.phase = ClipboardClientPhase::offerReceived;
    state.offer = offer;
    state.payloadPreview = offer.previewText ? *offer.previewText : std::move(text);
    snapshot_.clipboard = state;
    return state;
}

DisplayPreviewState MacClientShellViewModel::recordDisplayFrame(const DisplayFrame& frame) {
    snapshot_.displayPreview = DisplayPreviewState::ready(DisplayFramePreviewCore::makePreview(frame));
    return snapshot_.displayPreview;
}

} // namespace quandrel
