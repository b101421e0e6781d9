#include "QuandrelHarnessKit/ClientShell/MacClientShellViewModel.hpp"

#include "QuandrelApple/Clipboard/ClipboardClientCore.hpp"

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
MacClientShellViewModel::commitProductClipboard(ProductClipboardPreviewUIState productClipboard) {
    MacClientShellSnapshot next = snapshot_;
    next.productClipboard = std::move(productClipboard);
    commit(next);
    return next.productClipboard;
}

// MARK: product clipboard

ProductClipboardPreviewUIState
MacClientShellViewModel::recordProductClipboardShareState(const WindowsDashboardStatus& status) {
    if (!status.clipboardSharing || !status.clipboardSharing->product) {
        throw ProductClipboardPreviewUIStateError::missingWindowsProductClipboard();
    }
    return recordProductClipboardShareState(*status.clipboardSharing->product);
}

ProductClipboardPreviewUIState
MacClientShellViewModel::recordProductClipboardShareState(const WindowsDashboardProductClipboard& product) {
    return commitProductClipboard(ProductClipboardPreviewUIState::ready(product));
}

ProductClipboardPreviewUIState
MacClientShellViewModel::recordProductClipboardOffer(const ClipboardOffer& offer,
                                                     std::string sourceDeviceName) {
    ClipboardClientState clipboard;
    try {
        clipboard = ClipboardClientState::received(offer, ClipboardClientCore::payloadText(offer));
    } catch (const std::exception& error) {
        // The one operation that records its failure before reporting it: the
        // card must show why the offer cannot be reviewed.
        MacClientShellSnapshot next = snapshot_;
        next.productClipboard = snapshot_.productClipboard.invalid(error.what());
        next.clipboard = ClipboardClientState::failed(error.what());
        commit(std::move(next));
        throw;
    }
    MacClientShellSnapshot next = snapshot_;
    next.productClipboard = snapshot_.productClipboard.previewReady(clipboard, std::move(sourceDeviceName));
    next.clipboard = std::move(clipboard);
    commit(next);
    return next.productClipboard;
}

ProductClipboardAcceptResult MacClientShellViewModel::acceptOrCopy(std::string_view requestId,
                                                                   std::int64_t timestampNs, bool copy) {
    const std::optional<std::string>& preview = snapshot_.clipboard.payloadPreview;
    if (!preview || preview->empty()) {
        throw ProductClipboardPreviewUIStateError::missingClipboardPreview();
    }
    const std::string previewText = *preview;
    MacClientShellSnapshot next = snapshot_;
    next.clipboard = preparedClipboard(snapshot_.clipboard, requestId, timestampNs);
    const ClipboardRequest& request = *next.clipboard.request;
    next.productClipboard = copy ? snapshot_.productClipboard.copied(request, previewText)
                                 : snapshot_.productClipboard.accepted(request, previewText);
    commit(next);
    return {request, previewText, next.productClipboard, copy};
}

ProductClipboardAcceptResult MacClientShellViewModel::acceptProductClipboardOffer(std::string_view requestId,
                                                                                  std::int64_t timestampNs) {
    return acceptOrCopy(requestId, timestampNs, false);
}

ProductClipboardAcceptResult MacClientShellViewModel::copyProductClipboardOffer(std::string_view requestId,
                                                                                std::int64_t timestampNs) {
    return acceptOrCopy(requestId, timestampNs, true);
}

ProductClipboardPreviewUIState MacClientShellViewModel::rejectProductClipboardOffer() {
    MacClientShellSnapshot next = snapshot_;
    next.productClipboard = snapshot_.productClipboard.rejected();
    next.clipboard = ClipboardClientState::idle();
    commit(next);
    return next.productClipboard;
}

ClipboardRequest MacClientShellViewModel::prepareClipboardRequest(std::string_view requestId,
                                                                  std::int64_t timestampNs) {
    MacClientShellSnapshot next = snapshot_;
    next.clipboard = preparedClipboard(snapshot_.clipboard, requestId, timestampNs);
    commit(next);
    return *next.clipboard.request;
}

ProductClipboardPreviewUIState
MacClientShellViewModel::recordProductClipboardFailure(const std::exception& error) {
    return commitProductClipboard(snapshot_.productClipboard.failed(error.what()));
}

// MARK: clipboard offer and display preview

ClipboardClientState MacClientShellViewModel::recordClipboardOffer(const ClipboardOffer& offer) {
    // Validates first: a refused offer leaves the model as it was.
    ClipboardClientState state =
        ClipboardClientState::received(offer, ClipboardClientCore::payloadText(offer));
    MacClientShellSnapshot next = snapshot_;
    next.clipboard = state;
    commit(std::move(next));
    return state;
}

DisplayPreviewState MacClientShellViewModel::recordDisplayFrame(const DisplayFrame& frame) {
    DisplayPreviewState state = DisplayPreviewState::ready(DisplayFramePreviewCore::makePreview(frame));
    MacClientShellSnapshot next = snapshot_;
    next.displayPreview = state;
    commit(std::move(next));
    return state;
}

ClipboardClientState MacClientShellViewModel::recordClipboardFailure(const std::exception& error) {
    MacClientShellSnapshot next = snapshot_;
    next.clipboard = ClipboardClientState::failed(error.what());
    commit(next);
    return next.clipboard;
}

DisplayPreviewState MacClientShellViewModel::recordDisplayPreviewFailure(const std::exception& error) {
    MacClientShellSnapshot next = snapshot_;
    next.displayPreview = DisplayPreviewState::failed(error.what());
    commit(next);
    return next.displayPreview;
}

DisplayPreviewState MacClientShellViewModel::clearDisplayPreview() {
    MacClientShellSnapshot next = snapshot_;
    next.displayPreview = DisplayPreviewState::idle();
    commit(next);
    return next.displayPreview;
}

} // namespace quandrel
