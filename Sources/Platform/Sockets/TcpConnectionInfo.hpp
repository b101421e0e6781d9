#pragma once

#include <cstdint>
#include <optional>

namespace quandrel::platform {

// The kernel's view of one TCP connection, in the five values the display
// stream's congestion control reads.
struct TcpConnectionInfo {
    std::uint32_t smoothedRoundTripTimeMilliseconds = 0;
    std::uint32_t sendBufferBytes = 0;       // unacknowledged plus unsent
    std::uint64_t retransmitPacketCount = 0; // running total of the connection
    std::uint64_t retransmitByteCount = 0;   // running total of the connection
    bool lossRecovery = false;               // congestion state Recovery or Loss
    bool reorderingDetected = false;

    bool operator==(const TcpConnectionInfo&) const = default;
};

// One sample of a connected TCP socket (TCP_INFO and SIOCOUTQ), or absent with
// errno set when the socket cannot be read.
std::optional<TcpConnectionInfo> readTcpConnectionInfo(int socket) noexcept;

} // namespace quandrel::platform
