// Exists for: the workspace's receive of a clipboard image: offer, preview, chunks, digest, pasteboard write.
// Reach: ClipboardImageReceiveOperation::receive ClipboardImageReceiveOperation::verify
// Reach: ClipboardImageCodec::decodePreview ClipboardImageCodec::writePasteboardImage
// Reach: ClipboardImageValidator::validate(quandrel::ClipboardImageOfferFrame
// The decoding runs in the system's uninstrumented libavcodec: coverage guides only our own code around it.
// An image a peer puts on this computer's clipboard, the way the workspace takes
// it: the offer's checks, its preview decoded, the chunks received in order, the
// digest verified, then the checked PNG decode and the pasteboard write. A refusal
// is a ClipboardImageError and leaves the pasteboard as it was; an image that is
// written is exactly the offered bytes; a decoded preview is exactly its size.
//
// Input: a flags byte, the offered width and height (2 bytes each), the preview's
// width and height (1 byte each), a 2-byte preview length and the preview's bytes,
// then the image's bytes. Flags: bit 0 offers JPEG, bit 1 spoils the digest, bit 2
// offers one byte more than sent, bit 3 sends the chunks with a gap, bit 4 uses
// the image's own bytes as its preview.
#include "FuzzInput.hpp"

#include "Platform/Crypto/Base64.hpp"
#include "Platform/Pasteboard/Pasteboard.hpp"
#include "Core/Clipboard/ClipboardImageTransfer+Operations.hpp"
#include "Core/FileTransfer/FileTransferChunkValidator.hpp"
#include "Workspace/Clipboard/ClipboardImageCodec.hpp"

#include <cstdlib>

namespace {

using namespace quandrel;
namespace C = ClipboardImageContract;

const ClipboardImageOperationOwner owner("r", "mac-host", "peer", "s", "i", "op");

std::string digestOf(ByteView bytes, bool spoiled) {
    std::string digest = FileTransferChunkValidator::sha256Hex(bytes);
    if (spoiled) {
        digest[0] = digest[0] == '0' ? '1' : '0';
    }
    return digest;
}

void checkPreview(ByteView png, std::int64_t width, std::int64_t height) {
    try {
        const auto image = ClipboardImageCodec::decodePreview(png, width, height);
        if (image.width != width || image.height != height ||
            image.rgba.size() != static_cast<std::size_t>(width * height * 4)) {
            std::abort();
        }
    } catch (const ClipboardImageError& error) {
        if (error.reason() != C::decodeFailedReason) {
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::InputReader in(ByteView(data, size));
    const std::uint8_t flags = in.byte();
    const std::int64_t width = in.u16();
    const std::int64_t height = in.u16();
    const std::int64_t previewWidth = in.byte();
    const std::int64_t previewHeight = in.byte();
    const ByteView previewBytes = in.record();
    const ByteView image = in.rest();
    const ByteView preview = (flags & 16) != 0 ? image : previewBytes;

    ClipboardImageOfferFrame offer(
        owner, "peer", std::string((flags & 1) != 0 ? C::jpegFormat : C::pngFormat), image, width, height,
        ClipboardImagePreview(std::string(C::pngFormat), static_cast<std::int64_t>(preview.size()),
                              digestOf(preview, false), platform::base64Encode(preview), previewWidth,
                              previewHeight));
    offer.sha256 = digestOf(image, (flags & 2) != 0);
    if ((flags & 4) != 0) {
        offer.byteLength += 1;
    }

    // The workspace's own checks before an operation exists.
    if (!C::canDecode(offer.format) || offer.pixelWidth <= 0 || offer.pixelHeight <= 0 ||
        static_cast<std::uint64_t>(offer.pixelWidth) * static_cast<std::uint64_t>(offer.pixelHeight) >
            platform::maximumCheckedPixelCount) {
        return 0;
    }
    std::optional<ClipboardImageReceiveOperation> receive;
    try {
        receive.emplace(offer);
    } catch (const ClipboardImageError&) {
        return 0;
    }
    checkPreview(preview, previewWidth, previewHeight);
    receive->decide(true, std::string(C::acceptedReason), "Accepted.");

    platform::MemoryPasteboard pasteboard;
    pasteboard.writeString("before");
    const auto before = pasteboard.changeCount();
    try {
        const auto total = (offer.byteLength + C::maxChunkBytes - 1) / C::maxChunkBytes;
        for (std::int64_t index = 0; index < total; ++index) {
            if ((flags & 8) != 0 && index == 0) {
                continue;
            }
            const auto offset = static_cast<std::size_t>(index * C::maxChunkBytes);
            const auto length =
                std::min<std::size_t>(C::maxChunkBytes, image.size() - std::min(offset, image.size()));
            if (length == 0) {
                break;
            }
            receive->receive(ClipboardImageChunkFrame(owner, index, static_cast<std::int64_t>(offset), total,
                                                      image.subspan(offset, length)));
        }
        if (!receive->isComplete()) {
            return 0; // the workspace waits for more, or the peer's end
        }
        const Bytes received = receive->verify();
        if (received.size() != image.size() || !std::equal(received.begin(), received.end(), image.begin())) {
            std::abort();
        }
        ClipboardImageCodec::writePasteboardImage(received, offer.format, pasteboard, offer.pixelWidth,
                                                     offer.pixelHeight);
        const auto written = pasteboard.readPng();
        if (!written || *written != received) {
            std::abort();
        }
    } catch (const ClipboardImageError& error) {
        if (error.reason() != C::transferFailedReason &&
            (pasteboard.changeCount() != before || pasteboard.readString() != "before")) {
            std::abort(); // a refusal touched the pasteboard
        }
    }
    return 0;
}
