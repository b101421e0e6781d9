#pragma once

// A display stream in the legacy JSON form (start, packets, stop, each one JSON
// message behind the 4-byte length prefix): the blocking client of a PC host's
// stream port and its loopback checks.

#include "Core/Display/DisplayStreamReceiver.hpp"
#include "Core/Protocol/FrameTransport.hpp"
#include "HarnessKit/Display/DisplayStreamContractSmoke.hpp"

#include <cstdint>
#include <string_view>
#include <vector>

namespace quandrel {

struct DisplayStreamTcpClient {
    static constexpr std::uint16_t defaultPort = 48224;

    // Receives one whole stream until the peer closes; keeps every packet (up to
    // the retention cap).
    DisplayStreamTcpClientResult connect(std::string_view host, std::uint16_t port, double timeout) const;
};

// Receives one JSON display stream from a connected socket it neither opens nor closes.
DisplayStreamTcpClientResult receiveDisplayStream(int socket, std::string_view host, std::uint16_t port,
                                                  const DisplayStreamRetentionCap& cap = {});

struct DisplayStreamTcpLoopbackReceiverResult {
    DisplayStreamTcpClientResult stream;
    std::int64_t encodedFrameBytes = 0; // length prefixes included

    bool operator==(const DisplayStreamTcpLoopbackReceiverResult&) const = default;
};

struct DisplayStreamTcpConnectSmokeResult {
    DisplayStreamTcpClientResult client;
    std::int64_t encodedFrameBytes = 0;

    bool operator==(const DisplayStreamTcpConnectSmokeResult&) const = default;
};

// The contract self-check's sample stream, sent from the calling thread and
// received on a worker.
struct DisplayStreamTcpLoopbackReceiver {
    FrameCodec codec;

    DisplayStreamTcpLoopbackReceiverResult run(double timeout) const;

    // Start, every packet in order, stop; each encoded as JSON and framed.
    static std::vector<Bytes> encodeFixtureFrames(const DisplayStreamContractSmokeResult& fixture,
                                                  const FrameCodec& codec);
    // Each framed message completely, in order; returns the bytes written.
    static std::int64_t writeFrames(const std::vector<Bytes>& frames, int socket);
};

// The sample stream sent from a worker and received by the client on the
// calling thread, connecting with the time-out.
namespace DisplayStreamTcpConnectSmoke {
DisplayStreamTcpConnectSmokeResult run(double timeout);
}

} // namespace quandrel
