// Exists for: the binary display-stream receive loop and the live preview it feeds.
// Reach: DisplayStreamBinaryReceive::receiveBinaryDisplayStream
// Reach: DisplayStreamBinaryReceive::parseBinaryDisplayStreamPacket DisplayStreamH264LivePreviewRenderer::render
// The decoding runs in the system's uninstrumented libavcodec: coverage guides only our own code around it.
// A display stream as the viewer and the signature pad receive it: the bytes a
// peer sends, through a socket pair into the binary receive loop, whose packets go
// on to the live preview as the viewer's do. The receive ends with a result or one
// of its declared errors, its counts agree with what it handed out, and every
// picture the preview gives has a sane size.
//
// Input: the stream's flags and records (DisplayStreamWriter.hpp); flags bit 2: keep
// every packet, bit 3: no live preview.
#include "DisplayStreamWriter.hpp"
#include "FuzzInput.hpp"

#include "Platform/Sockets/Sockets.hpp"
#include "Core/Display/DisplayStreamH264LivePreview.hpp"
#include "Core/Display/DisplayStreamReceiver.hpp"

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <sys/socket.h>
#include <thread>

namespace {

using namespace quandrel;
using fuzzing::InputReader;

void checkPicture(const DisplayStreamDecodedPreviewFrame& frame) {
    if (frame.decodedFrameCount < 1 || frame.preview.frame.width < 1 || frame.preview.frame.width > 16384 ||
        frame.preview.frame.height < 1 || frame.preview.frame.height > 16384 || !frame.renderImage) {
        std::abort();
    }
    fuzzing::countPicture();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    InputReader in(ByteView(data, size));
    const std::uint8_t flags = in.byte();
    Bytes stream = fuzzing::writeDisplayStream(in, flags);

    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        std::abort();
    }
    platform::UniqueFd receiving(ends[0]);
    platform::UniqueFd sending(ends[1]);
    // The peer writes everything, then ends the stream; a receive that stops early
    // closes its end, which ends the write.
    std::thread peer([&, stream = std::move(stream)] {
        std::size_t sent = 0;
        while (sent < stream.size()) {
            const auto n = platform::sendNoSignal(sending.get(), stream.data() + sent, stream.size() - sent);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            sent += static_cast<std::size_t>(n);
        }
        ::shutdown(sending.get(), SHUT_WR);
    });

    const bool keepAll = (flags & 4) != 0;
    DisplayStreamH264LivePreviewSession preview(false, DisplayStreamLivePreviewRenderSurface::cgImage);
    std::int64_t handedOut = 0;
    std::uint64_t cursors = 0;
    try {
        const auto result = DisplayStreamBinaryReceive::receiveBinaryDisplayStream(
            receiving.get(), "peer", 1, keepAll ? std::nullopt : std::optional<std::int64_t>(2),
            [&](const DisplayStreamBinaryTcpReceiveCursorProgress& progress) {
                if (progress.cursor.sequence != ++cursors) {
                    std::abort();
                }
            },
            [&](const DisplayStreamBinaryTcpReceiveProgress& progress) {
                ++handedOut;
                if (progress.packetCount != handedOut ||
                    progress.latestPacket.sequence != static_cast<std::uint64_t>(handedOut)) {
                    std::abort();
                }
                if (!keepAll && progress.packets.size() > 2) {
                    std::abort();
                }
                if ((flags & 8) != 0) {
                    return;
                }
                try {
                    if (auto frame = preview.render(progress)) {
                        checkPicture(*frame);
                    }
                } catch (const DisplayStreamH264StreamDecodeError&) {
                } catch (const DisplayStreamContractError&) {
                }
            });
        if (result.packetCount != handedOut || result.packetCount < 1 ||
            result.keyframeCount > result.packetCount ||
            (keepAll && static_cast<std::int64_t>(result.packets.size()) != result.packetCount)) {
            std::abort();
        }
    } catch (const Error&) {
        // Every refusal is one of the receive's declared errors.
    }
    receiving.reset(); // a writer still blocked sees the end
    peer.join();
    return 0;
}
