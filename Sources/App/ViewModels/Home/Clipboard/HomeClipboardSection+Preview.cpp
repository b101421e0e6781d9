#include "QuandrelMacApp/ViewModels/Home/Clipboard/MacHomeClipboardRoom.hpp"

#include "Platform/Text/ByteCountFormatter.hpp"
#include "Platform/Text/DisplayText.hpp"
#include "QuandrelApple/Clipboard/ClipboardClientCore.hpp"
#include "QuandrelMacApp/Text/MacStrings.hpp"
#include "QuandrelMacApp/Text/MacStringsCatalogue.hpp"
#include "QuandrelMacUnified/Clipboard/MacClipboardImageCodec.hpp"

namespace quandrel {

namespace {

// A multi-line text in display form line by line, so its line breaks still break lines.
std::string displayLines(std::string_view text) {
    std::string out;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        std::string_view line =
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        out += platform::displayText(line);
        if (end == std::string_view::npos) {
            return out;
        }
        out += '\n';
        start = end + 1;
    }
}

} // namespace

MacClipboardPreview MacHomeClipboardRoom::clipboardPreview(const MacUnifiedClipboardSnapshot& clipboard) {
    if (clipboard.image) {
        return clipboardImagePreview(*clipboard.image);
    }
    MacClipboardPreview preview;
    // The offer's preview text is the peer's claim; while the text that Copy would
    // write is held, the preview is made from it.
    if (clipboard.acceptedText) {
        preview.text = displayLines(ClipboardClientCore::preview(*clipboard.acceptedText));
    } else if (!clipboard.previewText.empty()) {
        preview.text = displayLines(clipboard.previewText);
    }
    if (preview.text.empty()) {
        preview.text = clipboardMessage(clipboard.kind);
    }
    return preview;
}

MacClipboardPreview
MacHomeClipboardRoom::clipboardImagePreview(const MacUnifiedClipboardImagePreview& image) {
    MacClipboardPreview preview;
    preview.isImage = true;
    try {
        // Decoded only when the header names the thumbnail's own size, 1 to 128 a side.
        preview.thumbnail = MacClipboardImageCodec::decodePreview(image.thumbnailPNG, image.thumbnailWidth,
                                                                  image.thumbnailHeight);
    } catch (const std::exception&) {
        preview.thumbnail.reset();
    }
    preview.dimensions =
        MacStrings::text(homePlaceOfUseText::imageSize, {image.pixelWidth, image.pixelHeight});
    preview.byteCount = platform::formatFileByteCount(image.byteLength);
    // The image the other device offers, not an action of this computer's.
    preview.imageLabel = MacStrings::clipboardOfferedImage();
    return preview;
}

std::string MacHomeClipboardRoom::clipboardMessage(MacUnifiedClipboardMessageKind kind) {
    switch (kind) {
    case MacUnifiedClipboardMessageKind::readyToSelect:
        return MacStrings::clipboardSelectToSend();
    case MacUnifiedClipboardMessageKind::waitingAccept:
        return MacStrings::clipboardWaitingAccept();
    case MacUnifiedClipboardMessageKind::acceptThenCopy:
        return MacStrings::clipboardAcceptThenCopy();
    case MacUnifiedClipboardMessageKind::remoteAcceptedWaitingCopy:
        return MacStrings::clipboardAcceptedWaitingCopy();
    case MacUnifiedClipboardMessageKind::acceptedNotWritten:
        return MacStrings::clipboardAcceptedNotWritten();
    case MacUnifiedClipboardMessageKind::declined:
        return MacStrings::clipboardDeclined();
    case MacUnifiedClipboardMessageKind::sendFailed:
        return MacStrings::noticeClipboardSendFailed();
    case MacUnifiedClipboardMessageKind::cancelled:
        return MacStrings::clipboardSendCancelled();
    case MacUnifiedClipboardMessageKind::appliedLocal:
        return MacStrings::clipboardAppliedLocal();
    case MacUnifiedClipboardMessageKind::appliedRemote:
        return MacStrings::clipboardAppliedRemote();
    }
    return {};
}

} // namespace quandrel
