// Exists for: the binary display-stream receive loop and the live preview it feeds.
// Reach: DisplayStreamBinaryReceive::receiveBinaryDisplayStream
// Reach: DisplayStreamBinaryReceive::parseBinaryDisplayStreamPacket
// A display stream as the viewer and the signature pad receive it: the bytes a
// peer sends, through a socket pair into the binary receive loop, whose packets go
// on to the live preview as the viewer's do. The receive ends with a result or one
// of its declared errors, its counts agree with what it handed out, and every
// picture the preview gives has a sane size.
//
// Input: a flags byte (bit 0: no start first, bit 1: cursor metadata on, bit 2:
// keep every packet, bit 3: no live preview), then records of an operation byte
// and a 2-byte length:
//   0 packet: the bytes are an Annex-B payload, the metadata is made to match
//   1 packet with one field spoiled (the first byte picks which)
//   2 heartbeat   3 stop   4 cursor   5 start (the first two bytes give the width)
//   6 an envelope of the first byte's kind with the rest as metadata
//   7 the bytes as they are (framing, truncation)
#include "FuzzInput.hpp"

#include "Platform/Crypto/Crypto.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Sockets/Sockets.hpp"
#include "QuandrelApple/Display/DisplayStreamBinaryTcpServer+Frames.hpp"
#include "QuandrelApple/Display/DisplayStreamReceiver.hpp"
#include "QuandrelApple/Display/DisplayStreamVideoToolboxLivePreview.hpp"

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <sys/socket.h>
#include <thread>

namespace {

using namespace quandrel;
using fuzzing::InputReader;
using fuzzing::streamEnvelope;

constexpr std::uint8_t startKind = 1, packetKind = 2, stopKind = 3, heartbeatKind = 4, cursorKind = 5;

std::string text(const platform::Json& json) {
    return platform::writeJson(json);
}

DisplayStreamStart start(bool cursor, std::int64_t width) {
    DisplayStreamStart s;
    s.type = "display.stream.start";
    s.sessionId = "s";
    s.streamId = "t";
    s.codec = "video/h264-annexb";
    s.width = width;
    s.height = 64;
    s.fpsTarget = 30;
    s.timescale = 1'000'000'000;
    s.transport = "tcp.length-prefixed-binary-display-stream";
    s.fallbackMessageType = "display.frame";
    s.startedAtNs = 1;
    if (cursor) {
        s.cursorMode = "metadata_v1";
    }
    return s;
}

class StreamWriter {
public:
    explicit StreamWriter(bool cursor) : cursor_(cursor) {}
    Bytes bytes;

    void startFrame(std::int64_t width) {
        append(streamEnvelope(startKind, text(start(cursor_, width).toJson()), {}));
    }
    // `spoil` picks the one field made wrong; none: all of them right.
    void packet(ByteView payload, std::optional<std::uint8_t> spoil) {
        DisplayStreamBinaryPacketMetadata m;
        m.type = "display.stream.packet";
        m.sessionId = "s";
        m.streamId = "t";
        m.sequence = ++sequence_;
        m.timestampNs = 1 + static_cast<std::int64_t>(sequence_) * 33'333'333;
        m.durationNs = 33'333'333;
        m.isKeyframe = fuzzing::hasIdrSlice(payload);
        m.byteLength = static_cast<std::int64_t>(payload.size());
        m.sha256 = hexEncodeLower(platform::sha256(payload));
        switch (spoil.value_or(8) % 9) {
        case 0:
            m.sha256[0] = m.sha256[0] == '0' ? '1' : '0';
            break;
        case 1:
            m.byteLength += 1;
            break;
        case 2:
            m.sequence += 1;
            break;
        case 3:
            m.streamId = "other";
            break;
        case 4:
            m.timestampNs = -1;
            break;
        case 5:
            m.type = "display.stream.start";
            break;
        case 6:
            m.durationNs = -1;
            break;
        default:
            m.isKeyframe = !m.isKeyframe;
            break;
        }
        append(streamEnvelope(packetKind, text(m.toJson()), payload));
    }
    void heartbeat() {
        DisplayStreamBinaryHeartbeatMetadata h{"display.stream.heartbeat", "s", "t", 5};
        append(streamEnvelope(heartbeatKind, text(h.toJson()), {}));
    }
    void stop() {
        DisplayStreamStop s{"display.stream.stop", "s", "t", "stopped", 9};
        append(streamEnvelope(stopKind, text(s.toJson()), {}));
    }
    void cursor(ByteView data) {
        InputReader in(data);
        DisplayStreamCursor c;
        c.type = "display.stream.cursor";
        c.sessionId = "s";
        c.streamId = "t";
        c.sequence = ++cursors_ + (in.byte() == 0xFF ? 1 : 0);
        c.timestampNs = 3;
        c.visible = in.byte() & 1;
        c.normalizedX = in.byte() / 255.0;
        c.normalizedY = in.byte() / 128.0;
        c.imageWidthPoints = in.byte();
        c.imageHeightPoints = in.byte();
        c.appearanceId = "a";
        c.kind = "arrow";
        append(streamEnvelope(cursorKind, text(c.toJson()), {}));
    }
    void append(const Bytes& more) { bytes.insert(bytes.end(), more.begin(), more.end()); }

private:
    bool cursor_;
    std::uint64_t sequence_ = 0;
    std::uint64_t cursors_ = 0;
};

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
    StreamWriter writer((flags & 2) != 0);
    if ((flags & 1) == 0) {
        writer.startFrame(64);
    }
    while (!in.empty()) {
        const std::uint8_t operation = in.byte();
        const ByteView record = in.record();
        switch (operation % 8) {
        case 0:
            writer.packet(record, std::nullopt);
            break;
        case 1:
            writer.packet(record.empty() ? record : record.subspan(1), record.empty() ? 0 : record[0] % 8);
            break;
        case 2:
            writer.heartbeat();
            break;
        case 3:
            writer.stop();
            break;
        case 4:
            writer.cursor(record);
            break;
        case 5:
            writer.startFrame(record.size() >= 2 ? (record[0] << 8 | record[1]) - 1 : 0);
            break;
        case 6:
            if (!record.empty()) {
                writer.append(streamEnvelope(
                    record[0],
                    std::string_view(reinterpret_cast<const char*>(record.data()) + 1, record.size() - 1),
                    {}));
            }
            break;
        default:
            writer.append(Bytes(record.begin(), record.end()));
            break;
        }
    }

    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        std::abort();
    }
    platform::UniqueFd receiving(ends[0]);
    platform::UniqueFd sending(ends[1]);
    // The peer writes everything, then ends the stream; a receive that stops early
    // closes its end, which ends the write.
    std::thread peer([&, stream = std::move(writer.bytes)] {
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
    DisplayStreamVideoToolboxLivePreviewSession preview(false,
                                                        DisplayStreamLivePreviewRenderSurface::cgImage);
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
                } catch (const DisplayStreamVideoToolboxStreamDecodeError&) {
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
