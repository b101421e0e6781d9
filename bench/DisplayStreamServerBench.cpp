// One 256 KiB access unit from the packet queue through the display-stream
// server to a reader on loopback, beside the work that path cannot avoid done
// alone: two SHA-256 passes, one Base64 encode and one decode, and one plain
// TCP loopback send and receive of the frame. The served path should take at
// most 1.25x the time of the work alone.
#include "DisplayStreamBenchInput.hpp"
#include "Platform/Crypto/Base64.hpp"
#include "Platform/Crypto/Crypto.hpp"
#include "Platform/Sockets/Sockets.hpp"
#include "Core/Display/DisplayStreamBinaryTcpServer.hpp"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <future>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {

using namespace quandrel;

constexpr std::size_t kPayload = 256 * 1024;
constexpr std::size_t kMetadataAllowance = 512;

Bytes accessUnit() {
    Bytes payload(kPayload);
    for (std::size_t i = 0; i < payload.size(); ++i) {
        payload[i] = static_cast<std::uint8_t>(i * 131 + (i >> 9));
    }
    payload[0] = payload[1] = payload[2] = 0;
    payload[3] = 1;
    return payload;
}

void readExactly(int fd, std::uint8_t* into, std::size_t n) {
    std::size_t offset = 0;
    while (offset < n) {
        const ssize_t got = ::recv(fd, into + offset, n - offset, 0);
        if (got <= 0) {
            throw std::runtime_error("reader lost the connection");
        }
        offset += static_cast<std::size_t>(got);
    }
}

// Reads one length-prefixed frame into `buffer`; returns its length field.
std::uint32_t readFrame(int fd, Bytes& buffer) {
    std::uint8_t header[4];
    readExactly(fd, header, 4);
    const std::uint32_t length = (std::uint32_t{header[0]} << 24) | (std::uint32_t{header[1]} << 16) |
                                 (std::uint32_t{header[2]} << 8) | header[3];
    buffer.resize(length);
    readExactly(fd, buffer.data(), length);
    return length;
}

platform::UniqueFd connectLoopback(std::uint16_t port) {
    platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        throw std::runtime_error("connect failed");
    }
    return fd;
}

DisplayStreamStart benchStart() {
    DisplayStreamStart start = bench::displayStreamStart1080p60(1'000'000'000);
    start.startedAtNs = 1;
    return start;
}

// A server streaming one queue to a reader connected over loopback.
class ServedStream {
public:
    ServedStream()
        : queue_("session-1", "stream-1", 0, 8,
                 DisplayStreamPacketQueueOverflowPolicy::resyncAtNextKeyframe) {
        std::promise<std::uint16_t> ready;
        auto port = ready.get_future();
        served_ = std::async(std::launch::async, [this, &ready] {
            return DisplayStreamBinaryTcpServer().serveStreaming(
                0, "127.0.0.1", benchStart(), queue_, std::nullopt, 60, 30, {}, std::nullopt, "127.0.0.1",
                nullptr, {}, [&ready](std::uint16_t bound) { ready.set_value(bound); });
        });
        client_ = connectLoopback(port.get());
        Bytes buffer;
        readFrame(client_.get(), buffer); // the start
        frame_.payload = accessUnit();
        frame_.durationNs = 16'666'667;
    }

    // Appends the next access unit (the first one a keyframe).
    void append() {
        frame_.isKeyframe = pts_ == 0;
        frame_.presentationTimestampNs = pts_;
        pts_ += frame_.durationNs;
        queue_.append(frame_);
    }

    // Reads up to the next packet frame (a heartbeat may come first if the
    // machine stalls); false at the stop frame.
    bool readPacket(Bytes& buffer) {
        for (;;) {
            readFrame(client_.get(), buffer);
            if (buffer[0] == 2 || buffer[0] == 3) {
                return buffer[0] == 2;
            }
        }
    }

    // Finishes the queue; the reader then gets the stop frame.
    void endQueue() { queue_.finish("end_of_stream"); }
    void waitServed() { served_.get(); }

private:
    DisplayStreamPacketQueue queue_;
    std::future<DisplayStreamBinaryTcpServeResult> served_;
    platform::UniqueFd client_;
    EncodedH264AnnexBFrame frame_;
    std::int64_t pts_ = 0;
};

// One packet at a time: append, then read the whole frame (the latency of the path).
void BM_QueueToLoopbackReader(benchmark::State& state) {
    ServedStream stream;
    Bytes buffer;
    for (auto _ : state) {
        stream.append();
        stream.readPacket(buffer);
    }
    stream.endQueue();
    while (stream.readPacket(buffer)) {
    }
    stream.waitServed();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPayload));
}
BENCHMARK(BM_QueueToLoopbackReader)->UseRealTime();

// The work alone, on one thread: digest and Base64 text as the queue builds
// them, decode and digest check as the frame is made, then the frame through a
// plain loopback connection.
void BM_RequiredWorkAlone(benchmark::State& state) {
    platform::UniqueFd listener(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::listen(listener.get(), 1);
    const auto sender = connectLoopback(static_cast<std::uint16_t>(platform::boundIPv4Port(listener.get())));
    const platform::UniqueFd receiver(::accept(listener.get(), nullptr, nullptr));
    const int buffer = 4 * 1024 * 1024; // the whole frame fits: send, then receive, on one thread
    ::setsockopt(sender.get(), SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    ::setsockopt(receiver.get(), SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    const int one = 1;
    ::setsockopt(sender.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    const Bytes payload = accessUnit();
    Bytes frame(4 + 5 + kMetadataAllowance + kPayload, 0x20);
    Bytes received;
    for (auto _ : state) {
        const Bytes digest = platform::sha256(payload);
        const std::string text = platform::base64Encode(payload);
        const auto decoded = platform::base64Decode(text);
        const Bytes check = platform::sha256(*decoded);
        benchmark::DoNotOptimize(digest.data());
        benchmark::DoNotOptimize(check.data());
        const std::uint32_t length = static_cast<std::uint32_t>(frame.size() - 4);
        frame[0] = static_cast<std::uint8_t>(length >> 24);
        frame[1] = static_cast<std::uint8_t>(length >> 16);
        frame[2] = static_cast<std::uint8_t>(length >> 8);
        frame[3] = static_cast<std::uint8_t>(length);
        std::copy(decoded->begin(), decoded->end(), frame.end() - static_cast<std::ptrdiff_t>(kPayload));
        std::size_t offset = 0;
        while (offset < frame.size()) {
            const ssize_t sent =
                platform::sendNoSignal(sender.get(), frame.data() + offset, frame.size() - offset);
            if (sent <= 0) {
                state.SkipWithError("send failed");
                return;
            }
            offset += static_cast<std::size_t>(sent);
        }
        readFrame(receiver.get(), received);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPayload));
}
BENCHMARK(BM_RequiredWorkAlone)->UseRealTime();

} // namespace
