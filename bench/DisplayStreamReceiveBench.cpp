// Receiving a binary display stream of 256 KiB packets over loopback, beside the
// work a packet requires measured alone: a plain loopback receive of the same
// bytes, two SHA-256 passes, one Base64 encode and one decode. The receiver
// should take at most 1.25x the time of the work alone.
#include "Platform/Crypto/Base64.hpp"
#include "Platform/Crypto/Crypto.hpp"
#include "Platform/Json/Json.hpp"
#include "Core/Display/DisplayStreamReceiver.hpp"
#include "Core/FileTransfer/FileTransferChunkValidator.hpp"
#include "HarnessKit/Protocol/LoopbackServingSide.hpp"

#include <benchmark/benchmark.h>

#include <sys/socket.h>

#include <thread>

namespace {

using namespace quandrel;

constexpr std::size_t kPacketBytes = 256 * 1024;
constexpr std::uint64_t kPackets = 32;

Bytes envelope(std::uint8_t kind, const std::string& metadata, ByteView raw = {}) {
    Bytes out{kind, static_cast<std::uint8_t>(metadata.size() >> 24),
              static_cast<std::uint8_t>(metadata.size() >> 16),
              static_cast<std::uint8_t>(metadata.size() >> 8), static_cast<std::uint8_t>(metadata.size())};
    out.insert(out.end(), metadata.begin(), metadata.end());
    out.insert(out.end(), raw.begin(), raw.end());
    return FrameCodec{}.encodePayload(out);
}

// One whole stream, framed, in one buffer.
const Bytes& streamBytes() {
    static const Bytes bytes = [] {
        DisplayStreamStart start;
        start.type = "display.stream.start";
        start.sessionId = "session";
        start.streamId = "stream";
        start.codec = "video/h264-annexb";
        start.width = 1920;
        start.height = 1080;
        start.fpsTarget = 60;
        start.timescale = 1'000'000'000;
        start.transport = "tcp.length-prefixed-binary-display-stream";
        start.fallbackMessageType = "display.frame";
        start.startedAtNs = 1;
        Bytes out = envelope(1, start.toJson().dump());
        for (std::uint64_t s = 1; s <= kPackets; ++s) {
            Bytes raw(kPacketBytes);
            for (std::size_t i = 0; i < raw.size(); ++i) {
                raw[i] = static_cast<std::uint8_t>((i * 131 + s * 7) & 0xFF);
            }
            raw[0] = 0, raw[1] = 0, raw[2] = 0, raw[3] = 1;
            const DisplayStreamBinaryPacketMetadata metadata{"display.stream.packet",
                                                             "session",
                                                             "stream",
                                                             s,
                                                             static_cast<std::int64_t>(s) * 16'666'667,
                                                             16'666'667,
                                                             s == 1,
                                                             static_cast<std::int64_t>(raw.size()),
                                                             FileTransferChunkValidator::sha256Hex(raw)};
            const Bytes frame = envelope(2, metadata.toJson().dump(), raw);
            out.insert(out.end(), frame.begin(), frame.end());
        }
        const Bytes stop = envelope(
            3, DisplayStreamStop{"display.stream.stop", "session", "stream", "user_stop", 2}.toJson().dump());
        out.insert(out.end(), stop.begin(), stop.end());
        return out;
    }();
    return bytes;
}

// Serves the stream once on 127.0.0.1 and hands the connected client socket to `receive`.
template <class Receive> void overLoopback(Receive&& receive) {
    auto server = makeServerSocket();
    std::thread sender([&] {
        platform::UniqueFd connection(::accept(server.fileDescriptor.get(), nullptr, nullptr));
        writeAll(streamBytes(), connection.get());
        ::shutdown(connection.get(), SHUT_WR);
        std::uint8_t sink[64];
        while (::recv(connection.get(), sink, sizeof sink, 0) > 0) {
        }
    });
    {
        const auto client = connectToHost("127.0.0.1", server.port, 10);
        receive(client.get(), server.port);
    }
    sender.join();
}

void BM_BinaryReceiver(benchmark::State& state) {
    streamBytes();
    for (auto _ : state) {
        overLoopback([](int socket, std::uint16_t port) {
            const auto result = DisplayStreamBinaryReceive::receiveBinaryDisplayStream(
                socket, "127.0.0.1", port, 0, nullptr, nullptr);
            benchmark::DoNotOptimize(result.packetCount);
        });
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPackets * kPacketBytes));
}
BENCHMARK(BM_BinaryReceiver)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RequiredWorkAlone(benchmark::State& state) {
    streamBytes();
    for (auto _ : state) {
        overLoopback([](int socket, std::uint16_t) {
            for (;;) {
                Bytes payload;
                try {
                    payload = readFramedPayload(FrameCodec{}, socket);
                } catch (const FrameError&) {
                    break;
                }
                if (payload[0] != 2) {
                    continue;
                }
                const std::size_t m = (std::size_t{payload[3]} << 8) | payload[4];
                const ByteView raw = ByteView(payload).subspan(5 + m);
                benchmark::DoNotOptimize(platform::sha256(raw));
                const std::string text = platform::base64Encode(raw);
                const auto decoded = platform::base64Decode(text);
                benchmark::DoNotOptimize(platform::sha256(*decoded));
            }
        });
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPackets * kPacketBytes));
}
BENCHMARK(BM_RequiredWorkAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
