#pragma once

// A display stream in the legacy JSON form (start, packets, stop, each one JSON
// message behind the 4-byte length prefix): the blocking client of a PC host's
// stream port.

#include "QuandrelApple/Protocol/FileTransferFrameTransport+DisplayStream.hpp"
#include "QuandrelApple/Protocol/FileTransferFrameTransport.hpp"

#include <cstdint>
#include <string_view>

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

} // namespace quandrel
