#include "App/ViewModels/Home/Clipboard/HomeClipboardSection.hpp"

#include "Platform/Text/ByteCountFormatter.hpp"
#include "Platform/Text/DisplayText.hpp"
#include "Core/Clipboard/ClipboardClientCore.hpp"
#include "App/Text/Strings.hpp"
#include "App/Text/StringsCatalogue.hpp"
#include "Workspace/Clipboard/ClipboardImageCodec.hpp"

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

ClipboardPreview HomeClipboardSection::clipboardPreview(const ClipboardSnapshot& clipboard) {
    if (clipboard.image) {
        return clipboardImagePreview(*clipboard.image);
    }
    ClipboardPreview preview;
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

ClipboardPreview
HomeClipboardSection::clipboardImagePreview(const ClipboardOfferPreview& image) {
    ClipboardPreview preview;
    preview.isImage = true;
    try {
        // Decoded only when the header names the thumbnail's own size, 1 to 128 a side.
        preview.thumbnail = ClipboardImageCodec::decodePreview(image.thumbnailPNG, image.thumbnailWidth,
                                                                  image.thumbnailHeight);
    } catch (const std::exception&) {
        preview.thumbnail.reset();
    }
    preview.dimensions =
        Strings::text(homePlaceOfUseText::imageSize, {image.pixelWidth, image.pixelHeight});
    preview.byteCount = platform::formatFileByteCount(image.byteLength);
    // The image the other device offers, not an action of this computer's.
    preview.imageLabel = Strings::clipboardOfferedImage();
    return preview;
}

std::string HomeClipboardSection::clipboardMessage(ClipboardMessageKind kind) {
    switch (kind) {
    case ClipboardMessageKind::readyToSelect:
        return Strings::clipboardSelectToSend();
    case ClipboardMessageKind::waitingAccept:
        return Strings::clipboardWaitingAccept();
    case ClipboardMessageKind::acceptThenCopy:
        return Strings::clipboardAcceptThenCopy();
    case ClipboardMessageKind::remoteAcceptedWaitingCopy:
        return Strings::clipboardAcceptedWaitingCopy();
    case ClipboardMessageKind::acceptedNotWritten:
        return Strings::clipboardAcceptedNotWritten();
    case ClipboardMessageKind::declined:
        return Strings::clipboardDeclined();
    case ClipboardMessageKind::sendFailed:
        return Strings::noticeClipboardSendFailed();
    case ClipboardMessageKind::cancelled:
        return Strings::clipboardSendCancelled();
    case ClipboardMessageKind::appliedLocal:
        return Strings::clipboardAppliedLocal();
    case ClipboardMessageKind::appliedRemote:
        return Strings::clipboardAppliedRemote();
    }
    return {};
}

} // namespace quandrel
