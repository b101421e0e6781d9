#pragma once

// The legacy clipboard lane of a PC host: a blocking client that receives one
// framed "clipboard.offer" from the host's offer port, checks it, records it as
// the clipboard panel would and returns it; and the loopback check that plays
// the host with a fixed offer.

#include "Platform/Core/Bytes.hpp"
#include "Core/ClientShell/ClipboardClientState.hpp"
#include "Core/Protocol/ClientIdentity.hpp"
#include "Core/Protocol/FrameTransport.hpp"
#include "Core/Protocol/ProtocolModels.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace quandrel {

struct ClipboardOfferTcpClientResult {
    std::string host; // as the caller gave it
    std::uint16_t port = 0;
    ClipboardOffer offer;
    std::string payloadText;
    std::int64_t receivedFrameBytes = 0; // the payload, without the length prefix
    ClipboardClientPhase state = ClipboardClientPhase::idle;

    bool operator==(const ClipboardOfferTcpClientResult&) const = default;
};

struct ClipboardOfferTcpClient {
    static constexpr std::uint16_t defaultPort = 48225;

    FrameCodec codec;

    // Reads exactly one frame and sends nothing; anything after the first frame
    // is never read. The time-out bounds the connect and every read.
    ClipboardOfferTcpClientResult connect(std::string_view host, std::uint16_t port, double timeout) const;
};

struct ClipboardOfferTcpConnectSmokeResult {
    ClipboardOfferTcpClientResult client;
    std::int64_t encodedFrameBytes = 0; // length prefix included

    bool operator==(const ClipboardOfferTcpConnectSmokeResult&) const = default;
};

namespace ClipboardOfferTcpConnectSmoke {
ClipboardOfferTcpConnectSmokeResult run(double timeout);
}

} // namespace quandrel
