#include "HarnessKit/ClientShell/ClientShellViewModel.hpp"

#include "Core/Clipboard/ClipboardClientCore.hpp"

namespace quandrel {

namespace {

// The clipboard sub-state with a request prepared for its offer, or the error that
// prevents one; the model itself is not touched.
ClipboardClientState preparedClipboard(const ClipboardClientState& clipboard, std::string_view requestId,
                                       std::int64_t timestampNs) {
    if (!clipboard.offer) {
        throw ClipboardClientError::missingField("clipboard.offer");
    }
    const ClipboardRequest request =
        ClipboardClientCore::makeUserActionRequest(*clipboard.offer, requestId, timestampNs);
    return ClipboardClientState::requested(request, clipboard);
}

} // namespace

ProductClipboardPreviewUIState
ClientShellViewModel::commitProductClipboard(ProductClipboardPreviewUIState productClipboard) {
    ClientShellSnapshot next = snapshot_;
    next.productClipboard = std::move(productClipboard);
    commit(next);
    return next.productClipboard;
}

// MARK: product clipboard

ProductClipboardPreviewUIState
ClientShellViewModel::recordProductClipboardShareState(const WindowsDashboardStatus& status) {
    if (!status.clipboardSharing || !status.clipboardSharing->product) {
        throw ProductClipboardPreviewUIStateError::missingWindowsProductClipboard();
    }
    return recordProductClipboardShareState(*status.clipboardSharing->product);
}

ProductClipboardPreviewUIState
ClientShellViewModel::recordProductClipboardShareState(const WindowsDashboardProductClipboard& product) {
    return commitProductClipboard(ProductClipboardPreviewUIState::ready(product));
}

ProductClipboardPreviewUIState
ClientShellViewModel::recordProductClipboardOffer(const ClipboardOffer& offer,
                                                     std::string sourceDeviceName) {
    ClipboardClientState clipboard;
    try {
        clipboard = ClipboardClientState::received(offer, ClipboardClientCore::payloadText(offer));
    } catch (const std::exception& error) {
        // The one operation that records its failure before reporting it: the
        // card must show why the offer cannot be reviewed.
        ClientShellSnapshot next = snapshot_;
        next.productClipboard = snapshot_.productClipboard.invalid(error.what());
        next.clipboard = ClipboardClientState::failed(error.what());
        commit(std::move(next));
        throw;
    }
    ClientShellSnapshot next = snapshot_;
    next.productClipboard = snapshot_.productClipboard.previewReady(clipboard, std::move(sourceDeviceName));
    next.clipboard = std::move(clipboard);
    commit(next);
    return next.productClipboard;
}

ProductClipboardAcceptResult ClientShellViewModel::acceptOrCopy(std::string_view requestId,
                                                                   std::int64_t timestampNs, bool copy) {
    const std::optional<std::string>& preview = snapshot_.clipboard.payloadPreview;
    if (!preview || preview->empty()) {
        throw ProductClipboardPreviewUIStateError::missingClipboardPreview();
    }
    const std::string previewText = *preview;
    ClientShellSnapshot next = snapshot_;
    next.clipboard = preparedClipboard(snapshot_.clipboard, requestId, timestampNs);
    const ClipboardRequest& request = *next.clipboard.request;
    next.productClipboard = copy ? snapshot_.productClipboard.copied(request, previewText)
                                 : snapshot_.productClipboard.accepted(request, previewText);
    commit(next);
    return {request, previewText, next.productClipboard, copy};
}

ProductClipboardAcceptResult ClientShellViewModel::acceptProductClipboardOffer(std::string_view requestId,
                                                                                  std::int64_t timestampNs) {
    return acceptOrCopy(requestId, timestampNs, false);
}

ProductClipboardAcceptResult ClientShellViewModel::copyProductClipboardOffer(std::string_view requestId,
                                                                                std::int64_t timestampNs) {
    return acceptOrCopy(requestId, timestampNs, true);
}

ProductClipboardPreviewUIState ClientShellViewModel::rejectProductClipboardOffer() {
    ClientShellSnapshot next = snapshot_;
    next.productClipboard = snapshot_.productClipboard.rejected();
    next.clipboard = ClipboardClientState::idle();
    commit(next);
    return next.productClipboard;
}

ClipboardRequest ClientShellViewModel::prepareClipboardRequest(std::string_view requestId,
                                                                  std::int64_t timestampNs) {
    ClientShellSnapshot next = snapshot_;
    next.clipboard = preparedClipboard(snapshot_.clipboard, requestId, timestampNs);
    commit(next);
    return *next.clipboard.request;
}

ProductClipboardPreviewUIState
ClientShellViewModel::recordProductClipboardFailure(const std::exception& error) {
    return commitProductClipboard(snapshot_.productClipboard.failed(error.what()));
}

// MARK: clipboard offer and display preview

ClipboardClientState ClientShellViewModel::recordClipboardOffer(const ClipboardOffer& offer) {
    // Validates first: a refused offer leaves the model as it was.
    ClipboardClientState state =
        ClipboardClientState::received(offer, ClipboardClientCore::payloadText(offer));
    ClientShellSnapshot next = snapshot_;
    next.clipboard = state;
    commit(std::move(next));
    return state;
}

DisplayPreviewState ClientShellViewModel::recordDisplayFrame(const DisplayFrame& frame) {
    DisplayPreviewState state = DisplayPreviewState::ready(DisplayFramePreviewCore::makePreview(frame));
    ClientShellSnapshot next = snapshot_;
    next.displayPreview = state;
    commit(std::move(next));
    return state;
}

ClipboardClientState ClientShellViewModel::recordClipboardFailure(const std::exception& error) {
    ClientShellSnapshot next = snapshot_;
    next.clipboard = ClipboardClientState::failed(error.what());
    commit(next);
    return next.clipboard;
}

DisplayPreviewState ClientShellViewModel::recordDisplayPreviewFailure(const std::exception& error) {
    ClientShellSnapshot next = snapshot_;
    next.displayPreview = DisplayPreviewState::failed(error.what());
    commit(next);
    return next.displayPreview;
}

DisplayPreviewState ClientShellViewModel::clearDisplayPreview() {
    ClientShellSnapshot next = snapshot_;
    next.displayPreview = DisplayPreviewState::idle();
    commit(next);
    return next.displayPreview;
}

} // namespace quandrel
