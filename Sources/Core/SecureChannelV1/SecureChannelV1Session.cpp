#include "Core/SecureChannelV1/SecureChannelV1Session.hpp"

#include "Core/SecureChannelV1/SecureChannelV1Error.hpp"

#include <algorithm>

namespace quandrel {

std::pair<SecureChannelV1Sender, SecureChannelV1Receiver>
SecureChannelV1Session::openLane(std::string_view lane, std::size_t maxPlaintextBytes) const {
    if (std::find(lanes.begin(), lanes.end(), lane) == lanes.end()) {
        throw SecureChannelV1UsageError::laneNotNegotiated(std::string(lane));
    }
    if (!schedule) {
        throw SecureChannelV1UsageError::wrongState("session has no key schedule");
    }
    return schedule->senderAndReceiver(lane, maxPlaintextBytes);
}

} // namespace quandrel
