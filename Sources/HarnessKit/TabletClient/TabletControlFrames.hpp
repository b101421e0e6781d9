#pragma once

// The client's control frames with the host's members and keys: its request for
// the pointer of an offered screen, the host's state, batches of touch and pencil
// samples, either side's stop; and the batch rule the client applies before sending.

#include "Platform/Json/JsonFwd.hpp"
#include "QuandrelApple/Input/AppleControlFrameMembers.hpp"
#include "QuandrelApple/TabletClient/IpadUnifiedScreenFrames.hpp"

#include <string>
#include <vector>

namespace quandrel {

using IpadUnifiedControlInputSample = AppleControlInputSample;

struct IpadUnifiedControlRequestFrame : AppleControlRequestMembers {
    IpadUnifiedControlRequestFrame() = default;
    // The offer's workspace and screen operation; the offer's client asks.
    IpadUnifiedControlRequestFrame(const IpadUnifiedScreenOfferFrame& offer, std::string operationID,
                                   std::string inputKind);

    bool operator==(const IpadUnifiedControlRequestFrame&) const = default;
    platform::Json toJson() const;
    static IpadUnifiedControlRequestFrame fromJson(const platform::Json& json);
};

struct IpadUnifiedControlStateFrame : AppleControlStateMembers {
    bool operator==(const IpadUnifiedControlStateFrame&) const = default;
    platform::Json toJson() const;
    static IpadUnifiedControlStateFrame fromJson(const platform::Json& json);
};

struct IpadUnifiedControlInputBatchFrame : AppleControlInputBatchMembers {
    IpadUnifiedControlInputBatchFrame() = default;
    // Stores the samples unchecked: senders run the wire validator first.
    IpadUnifiedControlInputBatchFrame(const IpadUnifiedControlRequestFrame& request,
                                      std::vector<IpadUnifiedControlInputSample> samples);

    bool operator==(const IpadUnifiedControlInputBatchFrame&) const = default;
    platform::Json toJson() const; // throws JsonWriteError for a non-finite number
    static IpadUnifiedControlInputBatchFrame fromJson(const platform::Json& json);
};

struct IpadUnifiedControlStopFrame : AppleControlStopMembers {
    IpadUnifiedControlStopFrame() = default;
    // An empty reason becomes "user_stop".
    IpadUnifiedControlStopFrame(const IpadUnifiedControlRequestFrame& request, std::string stoppedByDeviceID,
                                std::string reason);

    bool operator==(const IpadUnifiedControlStopFrame&) const = default;
    platform::Json toJson() const;
    static IpadUnifiedControlStopFrame fromJson(const platform::Json& json);
};

namespace IpadUnifiedControlWireValidator {
// The shared batch rule; its text as IpadUnifiedWorkspaceError::invalidFrame.
void validate(const std::vector<IpadUnifiedControlInputSample>& samples);
} // namespace IpadUnifiedControlWireValidator

} // namespace quandrel
