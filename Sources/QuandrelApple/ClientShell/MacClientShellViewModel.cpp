#include "QuandrelApple/ClientShell/MacClientShellViewModel.hpp"

#include "QuandrelApple/Clipboard/ClipboardClientCore.hpp"

namespace quandrel {

MacClientShellViewModel::MacClientShellViewModel(AppleClientIdentity identity)
    : snapshot_{std::move(identity), ClipboardClientState::idle(), DisplayPreviewState::idle()} {}

ClipboardClientState MacClientShellViewModel::recordClipboardOffer(const ClipboardOffer& offer) {
    // Validates first: a refused offer leaves the model as it was.
    ClipboardClientState state =
        ClipboardClientState::received(offer, ClipboardClientCore::payloadText(offer));
    snapshot_.clipboard = state;
    return state;
}

DisplayPreviewState MacClientShellViewModel::recordDisplayFrame(const DisplayFrame& frame) {
    snapshot_.displayPreview = DisplayPreviewState::ready(DisplayFramePreviewCore::makePreview(frame));
    return snapshot_.displayPreview;
}

} // namespace quandrel
