// Exists for: the viewer's receive that rides out a drop of its link, which reads
// whatever bytes arrive and cuts the frames itself.
// Reach: receiveRidingOutDrops@40 DisplayStreamBinaryReceive::parseBinaryDisplayStreamPacket
// (The frame assembler's steps are inlined into the receive, so its edges count there.)
// A display stream as the viewer receives it: the client connects over TCP on
// 127.0.0.1 to the harness, which plays the host and writes the stream in pieces
// the input sizes, each read by the receiver before the next goes out, so a frame's
// header and payload can be cut anywhere; then it ends the stream. The receive ends
// with a result or one of its declared errors, and its counts agree with what it
// handed out. No piece waits long enough for the receive to see a stall.
//
// Input: the stream's flags and records (DisplayStreamWriter.hpp); flags bit 2:
// keep every packet (else the latest two, as the viewer keeps a few); the byte
// after the flags: the size of each of the first 15 pieces (0: everything at once).
#include "DisplayStreamWriter.hpp"
#include "FuzzInput.hpp"

#include "Platform/Sockets/Sockets.hpp"
#include "PlatformTests/Network/NetworkTestSupport.hpp"
#include "Core/Display/DisplayStreamReceiver.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

namespace {

using namespace quandrel;
using fuzzing::InputReader;

const network_testing::RawListener& hostListener() {
    static const auto* value = new network_testing::RawListener(); // lives for the process
    return *value;
}

// The receiver's socket in this process: the one whose local port is the accepted
// connection's peer port (-1 when none is found).
int receiverSocketOf(int accepted) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(accepted, reinterpret_cast<sockaddr*>(&peer), &length) != 0) {
        return -1;
    }
    // It was opened just before the host accepted: a number close to the accepted one.
    for (int fd = 3; fd < accepted + 64; ++fd) {
        sockaddr_in local{};
        socklen_t localLength = sizeof local;
        if (fd != accepted && ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) == 0 &&
            local.sin_family == AF_INET && local.sin_port == peer.sin_port) {
            return fd;
        }
    }
    return -1;
}

// Until the receiver has read all that arrived; false once its socket is gone.
bool waitUntilRead(int receiver) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        int unread = 0;
        if (::ioctl(receiver, FIONREAD, &unread) != 0) {
            return false;
        }
        if (unread == 0) {
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            std::abort(); // a receiver that stopped reading without ending
        }
        std::this_thread::yield();
    }
}

bool sendAll(int fd, const std::uint8_t* bytes, std::size_t length) {
    std::size_t sent = 0;
    while (sent < length) {
        const auto n = platform::sendNoSignal(fd, bytes + sent, length - sent);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false; // the receive ended early and closed its end
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    InputReader in(ByteView(data, size));
    const std::uint8_t flags = in.byte();
    const std::size_t piece = in.byte();
    const Bytes stream = fuzzing::writeDisplayStream(in, flags);

    std::thread host([&] {
        const auto accepted = hostListener().accept(10'000);
        if (!accepted.valid()) {
            std::abort();
        }
        const int on = 1;
        (void)::setsockopt(accepted.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        const int receiver = piece == 0 ? -1 : receiverSocketOf(accepted.get());
        // A read costs about a millisecond here: after the first pieces the rest goes at once.
        constexpr std::size_t mostPieces = 16;
        for (std::size_t at = 0, count = 0; at < stream.size(); ++count) {
            const std::size_t step =
                piece == 0 || count + 1 >= mostPieces ? stream.size() - at : std::min(piece, stream.size() - at);
            if (!sendAll(accepted.get(), stream.data() + at, step) ||
                (receiver >= 0 && !waitUntilRead(receiver))) {
                break;
            }
            at += step;
        }
        ::shutdown(accepted.get(), SHUT_WR);
        // Open until the receive has seen the end, so it never reads a reset.
        char byte = 0;
        while (::recv(accepted.get(), &byte, 1, 0) > 0) {
        }
    });

    const bool keepAll = (flags & 4) != 0;
    std::int64_t handedOut = 0;
    std::uint64_t cursors = 0;
    try {
        const auto result = DisplayStreamBinaryTcpClient{}.receiveStream(
            "127.0.0.1", hostListener().port(), 10, nullptr, std::nullopt, {},
            keepAll ? std::nullopt : std::optional<std::int64_t>(2),
            [&](const DisplayStreamBinaryTcpReceiveCursorProgress& progress) {
                if (progress.cursor.sequence != ++cursors) {
                    std::abort();
                }
            },
            [&](const DisplayStreamBinaryTcpReceiveProgress& progress) {
                ++handedOut;
                if (progress.packetCount != handedOut ||
                    progress.latestPacket.sequence != static_cast<std::uint64_t>(handedOut) ||
                    (!keepAll && progress.packets.size() > 2)) {
                    std::abort();
                }
            },
            DisplayStreamLinkDropRideOut{});
        if (result.packetCount != handedOut || result.packetCount < 1 ||
            result.keyframeCount > result.packetCount ||
            (keepAll && static_cast<std::int64_t>(result.packets.size()) != result.packetCount)) {
            std::abort();
        }
    } catch (const Error&) {
        // Every refusal is one of the receive's declared errors.
    }
    host.join();
    return 0;
}
