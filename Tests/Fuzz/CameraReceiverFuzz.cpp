// Exists for: the host's receiver of an incoming camera stream, from its connection's
// bytes through framing and validation to the decoder its start makes.
// Pictures (the camera's frames, clipboard images) decode in the system's uninstrumented
// libavcodec: coverage guides only our own code around it.
// Reach: CameraReceiverRuntime::newConnection CameraReceiverRuntime::consume
// Reach: CameraReceiverRuntime::fail CameraStreamBinaryFrameDecoder::decode
// Reach: CameraStreamReceiveValidator::accept CameraVideoDecoder::decode
// An incoming camera stream as the host takes it: the bytes a peer sends over
// TCP into the receiver runtime (framing, validation, one connection),
// whose start makes a video decoder and whose packets it decodes, as the
// workspace does. Every input ends in exactly one stop or failure, a decoded
// picture has a sane size, and no packet reaches the decoder after the end.
//
// Input: a flags byte (bit 0: no start first), then records of an operation byte
// and a 2-byte length:
//   0 packet: the bytes are an Annex-B payload, the metadata is made to match
//   1 packet with one field spoiled (the first byte picks which)
//   2 heartbeat   3 stop   4 start (the first byte picks the size)
//   5 an envelope of the first byte's kind with the rest as metadata
//   6, 7 the bytes as they are (framing, truncation, oversized lengths)
//
// The receiver refuses loopback peers, so the target runs inside
// scripts/run-in-veth-netns: the peer connects from one veth address to the other.
#include "FuzzInput.hpp"
#include "FuzzSupport.hpp"
#include "PlatformTests/Network/NetworkTestSupport.hpp"

#include "Platform/Crypto/Crypto.hpp"
#include "Platform/Json/Json.hpp"
#include "Core/Camera/CameraStreamBinaryFrameCodec.hpp"
#include "Workspace/Camera/CameraReceiverRuntime.hpp"
#include "Workspace/Camera/CameraVideoDecoder.hpp"

#include <condition_variable>
#include <cstdlib>
#include <optional>
#include <sys/socket.h>

namespace {

using namespace quandrel;
using fuzzing::InputReader;
using fuzzing::streamEnvelope;
using Kind = CameraStreamBinaryFrameKind;

template <class Message> void owned(Message& m, std::string type) {
    m.type = std::move(type);
    m.protocolVersion = "0.1";
    m.requestId = "r";
    m.hostDeviceId = "h";
    m.clientDeviceId = "c";
    m.sessionId = "s";
    m.connectionInstanceId = "i";
    m.cameraOperationId = "o";
    m.cameraStreamId = "t";
}

CameraStreamStart expectedStart() {
    CameraStreamStart s;
    owned(s, "camera.stream.start");
    s.codec = "video/h264-annexb";
    s.width = 1280;
    s.height = 720;
    s.fpsTarget = 30;
    s.timescale = 1'000'000'000;
    s.transport = "tcp.length-prefixed-binary-camera-stream";
    s.mediaPort = 48227;
    s.sourceKind = CameraSourceKind::camera;
    return s;
}

std::string text(const platform::Json& json) {
    return platform::writeJson(json);
}

std::string_view textOf(ByteView bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

class StreamWriter {
public:
    Bytes bytes;

    void start(std::uint8_t choice) {
        auto s = expectedStart();
        if (choice & 1) {
            s.width = 1920;
            s.height = 1080;
        }
        if (choice & 2) {
            s.cameraStreamId = "other";
        }
        if (choice & 4) {
            s.sourceKind = CameraSourceKind::screen;
        }
        append(streamEnvelope(std::uint8_t(Kind::start), text(s.toJson()), {}));
    }
    // `spoil` picks the one field made wrong; none: all of them right.
    void packet(ByteView payload, std::optional<std::uint8_t> spoil) {
        CameraStreamPacket p;
        owned(p, "camera.stream.packet");
        p.sequence = ++sequence_;
        p.timestampNs = static_cast<std::int64_t>(sequence_) * 33'333'333;
        p.durationNs = 33'333'333;
        p.isKeyframe = fuzzing::hasIdrSlice(payload);
        p.byteLength = static_cast<std::int64_t>(payload.size());
        p.sha256 = hexEncodeLower(platform::sha256(payload));
        switch (spoil.value_or(8) % 9) {
        case 0:
            p.sha256[0] = p.sha256[0] == '0' ? '1' : '0';
            break;
        case 1:
            p.byteLength += 1;
            break;
        case 2:
            p.sequence += 1;
            break;
        case 3:
            p.cameraStreamId = "other";
            break;
        case 4:
            p.contentRect = CameraContentRect{2, 2, 60, 60, 90};
            break;
        case 5:
            p.contentRect = CameraContentRect{0, 0, 100'000, 4, std::nullopt};
            break;
        case 6:
            p.durationNs = 0;
            break;
        default:
            p.isKeyframe = !p.isKeyframe;
            break;
        }
        append(streamEnvelope(std::uint8_t(Kind::packet), text(p.toJson()), payload));
    }
    void heartbeat() {
        CameraStreamHeartbeat h;
        owned(h, "camera.stream.heartbeat");
        h.lastSequence = sequence_;
        h.timestampNs = 5;
        append(streamEnvelope(std::uint8_t(Kind::heartbeat), text(h.toJson()), {}));
    }
    void stop() {
        CameraStreamStop s;
        owned(s, "camera.stream.stop");
        s.reason = "end_of_stream";
        s.stoppedAtNs = 9;
        append(streamEnvelope(std::uint8_t(Kind::stop), text(s.toJson()), {}));
    }
    void append(const Bytes& more) { bytes.insert(bytes.end(), more.begin(), more.end()); }

private:
    std::uint64_t sequence_ = 0;
};

// What the workspace keeps across streams: one runtime, one picture pool.
struct Host {
    std::shared_ptr<CameraReceiverRuntime> runtime = CameraReceiverRuntime::make();
    std::shared_ptr<platform::PixelBufferPool> pictures =
        CameraVideoDecoder::makePictureBufferPool();
};

Host& host() {
    static auto* value = new Host(); // lives for the process
    return *value;
}

// One input's state, written on the receiver's queue and read by the harness.
struct Run {
    std::mutex lock;
    std::condition_variable changed;
    bool ready = false;
    int ends = 0; // stops and failures
    std::unique_ptr<CameraVideoDecoder> decoder;

    void note(const std::function<void()>& change) {
        {
            std::lock_guard guard(lock);
            change();
        }
        changed.notify_all();
    }
    bool waitFor(const std::function<bool()>& condition) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(10), condition);
    }
};

void decode(Run& run, const CameraStreamPacket& packet, const Bytes& payload) {
    std::lock_guard guard(run.lock);
    if (run.ends != 0) {
        std::abort(); // a packet after the end
    }
    if (!run.decoder) {
        return; // as the workspace: no decoder, no picture
    }
    try {
        if (const auto frame = run.decoder->decode(packet, payload)) {
            if (frame->width < 1 || frame->width > 16384 || frame->height < 1 || frame->height > 16384 ||
                frame->pixelBuffer.width() != frame->width || frame->sequence != packet.sequence ||
                (frame->contentRect && !frame->contentRect->fits(frame->width, frame->height))) {
                std::abort();
            }
            fuzzing::countPicture();
        }
    } catch (const Error&) {
        // The workspace ends the stream on a decode error; the receive goes on here.
    }
}

constexpr const char* hostAddress = "198.18.0.1";
constexpr const char* peerAddress = "198.18.0.2";

// The peer's connection, from its veth address to the host's.
platform::UniqueFd connectFromPeer(std::uint16_t port) {
    platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in source{};
    source.sin_family = AF_INET;
    ::inet_pton(AF_INET, peerAddress, &source.sin_addr);
    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    destination.sin_port = htons(port);
    ::inet_pton(AF_INET, hostAddress, &destination.sin_addr);
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
        ::connect(fd.get(), reinterpret_cast<sockaddr*>(&destination), sizeof destination) != 0) {
        throw std::runtime_error("peer connect");
    }
    return fd;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* netns = std::getenv("QUANDREL_TEST_NETNS");
    if (netns == nullptr || std::string_view(netns) != "veth") {
        std::fprintf(stderr, "fuzz_CameraReceiver: run it inside scripts/run-in-veth-netns\n");
        std::exit(1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::quietSystemLog();
    InputReader in(ByteView(data, size));
    StreamWriter writer;
    if ((in.byte() & 1) == 0) {
        writer.start(0);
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
            writer.start(record.empty() ? 0 : record[0]);
            break;
        case 5:
            if (!record.empty()) {
                writer.append(streamEnvelope(record[0], textOf(record.subspan(1)), {}));
            }
            break;
        default:
            writer.append(Bytes(record.begin(), record.end()));
            break;
        }
    }

    // Shared with the callbacks: one may still be running on the receiver's queue
    // when the harness cancels.
    const auto run = std::make_shared<Run>();
    auto& runtime = *host().runtime;
    const auto pictures = host().pictures;
    const std::uint16_t port = network_testing::unusedPort();
    try {
        runtime.prepare(
            expectedStart(), peerAddress, port, [run] { run->note([&] { run->ready = true; }); },
            [run, pictures](const CameraStreamStart& start) {
                std::lock_guard guard(run->lock);
                try {
                    run->decoder = std::make_unique<CameraVideoDecoder>(
                        start, CameraVideoDecoder::SessionFactory{}, pictures);
                } catch (const Error&) {
                }
            },
            [run](const CameraStreamPacket& packet, const Bytes& payload) { decode(*run, packet, payload); },
            [run](const CameraStreamStop&, const CameraStreamReceiveSnapshot&) {
                run->note([&] { ++run->ends; });
            },
            [run](const std::exception_ptr& error) {
                try {
                    std::rethrow_exception(error);
                } catch (const Error&) {
                } catch (...) {
                    std::abort(); // only declared errors
                }
                run->note([&] { ++run->ends; });
            });
    } catch (const Error&) {
        std::abort(); // the start and the port are the harness's own
    }

    if (run->waitFor([&] { return run->ready || run->ends > 0; }) && run->ready) {
        try {
            auto peer = connectFromPeer(port);
            try {
                network_testing::writeAllRaw(peer.get(),
                                             std::string(writer.bytes.begin(), writer.bytes.end()));
            } catch (const std::runtime_error&) {
                // The receiver ended the connection first.
            }
            ::shutdown(peer.get(), SHUT_WR);
            if (!run->waitFor([&] { return run->ends > 0; })) {
                std::abort(); // neither a stop nor a failure
            }
        } catch (const std::runtime_error&) {
            // Another program took the port between its choice and the listen.
        }
    }
    runtime.cancel();
    std::lock_guard guard(run->lock);
    if (run->ends > 1) {
        std::abort();
    }
    run->decoder.reset();
    return 0;
}
