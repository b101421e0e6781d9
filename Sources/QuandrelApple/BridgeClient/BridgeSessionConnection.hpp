#pragma once

// One client connection to a desktop host's bridge session: a connected TCP socket
// and the framed JSON messages written on it. Writes are serialised by the
// connection's lock, so each message reaches the socket whole.

#include "Platform/Sockets/Sockets.hpp"
#include "QuandrelApple/BridgeClient/BridgeSessionFrames.hpp"
#include "QuandrelApple/Protocol/ProtocolModels.hpp"

#include <cstdint>
#include <mutex>
#include <string>

namespace quandrel {

class BridgeSessionConnection {
public:
    BridgeSessionConnection(std::string host, std::uint16_t port);
    BridgeSessionConnection(const BridgeSessionConnection&) = delete;
    BridgeSessionConnection& operator=(const BridgeSessionConnection&) = delete;

    // Connects to the host ("localhost" or a dotted quad); throws FileTransferFrameError.
    void connect(double timeout);
    // Shuts the socket down and forgets it; later sends fail with notConnected.
    void close();
    bool isConnected() const;

    // Validates and encodes the message, then writes it as one length-prefixed frame.
    // Throws BridgeSessionClientError::notConnected, SessionHealthReporterError,
    // FileTransferFrameError (length, or posix("send", errno)).
    void sendSessionHealth(const SessionHealth& message);

    std::string endpoint() const;

private:
    mutable std::mutex lock_;
    std::string host_;
    std::uint16_t port_;
    platform::UniqueFd socket_;
};

} // namespace quandrel
