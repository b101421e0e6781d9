// Exists for: the direct-screen handshake's reads of a peer's request and decision.
// Reach: DirectScreenHandshakeTransport::receiveRequestWithin
// Reach: DirectScreenHandshakeTransport::sendRequestAndReceiveDecision DirectScreenContract::validate
// Bytes a receiver sends as its direct-screen request (or a host as its
// decision) end in a framing, socket, JSON or handshake error, or in a record
// that passed the contract and reads back equal from its own JSON. The reads
// never block: the sending side is closed after the bytes.
#include "Platform/Json/Json.hpp"
#include "Core/Display/DirectScreenHandshake.hpp"
#include "Core/Protocol/FrameTransport.hpp"

#include "Platform/Sockets/Sockets.hpp"

#include <cstdlib>
#include <sys/socket.h>

namespace {

using namespace quandrel;

struct Pair {
    platform::UniqueFd reader;
    platform::UniqueFd writer;
};

// A connected pair whose writer already sent `data` and closed its side.
Pair sent(const std::uint8_t* data, std::size_t size) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
        std::abort();
    }
    Pair pair{platform::UniqueFd(fds[0]), platform::UniqueFd(fds[1])};
    if (size > 0 && platform::sendNoSignal(pair.writer.get(), data, size) != static_cast<ssize_t>(size)) {
        std::abort(); // inputs stay far below the socket buffer
    }
    ::shutdown(pair.writer.get(), SHUT_WR);
    return pair;
}

template <class Read> void expectKnownOutcome(Read read) {
    try {
        read();
    } catch (const FrameError&) {
    } catch (const DisplayStreamBinaryTcpServerError&) {
    } catch (const DirectScreenHandshakeError&) {
    } catch (const platform::JsonReadError&) {
    } catch (const platform::JsonWriteError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr const char* host = "mac-1";
    constexpr const char* target = "direct-screen://192.0.2.10:50123";
    if (size > 65'536) {
        return 0;
    }
    expectKnownOutcome([&] {
        const Pair pair = sent(data, size);
        const auto request = DirectScreenHandshakeTransport::receiveRequestWithin(
            pair.reader.get(), host, target, 5, [] { return false; });
        DirectScreenContract::validate(request, host, target);
        if (DirectScreenRequest::fromJson(request.toJson()) != request) {
            std::abort();
        }
    });
    expectKnownOutcome([&] {
        const Pair pair = sent(data, size);
        const DirectScreenRequest request{"display.direct.request",
                                          "0.1",
                                          "req-1",
                                          host,
                                          "ipad-7",
                                          "Studio iPad",
                                          "ipados",
                                          "client",
                                          "direct_screen",
                                          target,
                                          "tcp.length-prefixed-binary-display-stream",
                                          1};
        const auto decision =
            DirectScreenHandshakeTransport::sendRequestAndReceiveDecision(pair.reader.get(), request);
        if (!decision.allowed || !decision.operationID || decision.requestID != "req-1" ||
            DirectScreenDecision::fromJson(decision.toJson()) != decision) {
            std::abort();
        }
    });
    return 0;
}
