#pragma once

// The outcome of a completed handshake, handed to the transport.

#include "Platform/Core/Bytes.hpp"
#include "Core/SecureChannelV1/SecureChannelV1Records.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quandrel {

struct SecureChannelV1Session {
    std::shared_ptr<SecureChannelV1KeySchedule> schedule;
    std::string sessionId;
    std::string localDeviceId;
    // The device id the other end proved in the handshake.
    std::string peerDeviceId;
    std::string peerIdentityFingerprint;
    // A pinned fingerprint was found for the peer and matched.
    bool peerWasPinned = false;
    std::vector<std::string> lanes;
    Bytes transcriptHash;

    // This end's sender and receiver of a negotiated lane (exact name). Fails with
    // laneNotNegotiated for any other name and laneAlreadyOpened the second time.
    std::pair<SecureChannelV1Sender, SecureChannelV1Receiver> openLane(std::string_view lane,
                                                                       std::size_t maxPlaintextBytes) const;
};

} // namespace quandrel
