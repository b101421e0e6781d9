#pragma once

// The client's control frames with the host's members and keys: its request for
// the pointer of an offered screen, the host's state, batches of touch and pencil
// samples, either side's stop; and the batch rule the client applies before sending.

#include "Platform/Json/JsonFwd.hpp"
#include "Core/Input/ControlFrameMembers.hpp"
#include "Core/TabletClient/TabletScreenFrames.hpp"

#include <string>
#include <vector>

namespace quandrel {

using TabletControlInputSample = ControlInputSample;

struct TabletControlRequestFrame : ControlRequestMembers {
    TabletControlRequestFrame() = default;
    // The offer's workspace and screen operation; the offer's client asks.
    TabletControlRequestFrame(const TabletScreenOfferFrame& offer, std::string operationID,
                                   std::string inputKind);

    bool operator==(const TabletControlRequestFrame&) const = default;
    platform::Json toJson() const;
    static TabletControlRequestFrame fromJson(const platform::Json& json);
};

struct TabletControlStateFrame : ControlStateMembers {
    bool operator==(const TabletControlStateFrame&) const = default;
    platform::Json toJson() const;
    static TabletControlStateFrame fromJson(const platform::Json& json);
};

struct TabletControlInputBatchFrame : ControlInputBatchMembers {
    TabletControlInputBatchFrame() = default;
    // Stores the samples unchecked: senders run the wire validator first.
    TabletControlInputBatchFrame(const TabletControlRequestFrame& request,
                                      std::vector<TabletControlInputSample> samples);

    bool operator==(const TabletControlInputBatchFrame&) const = default;
    platform::Json toJson() const; // throws JsonWriteError for a non-finite number
    static TabletControlInputBatchFrame fromJson(const platform::Json& json);
};

struct TabletControlStopFrame : ControlStopMembers {
    TabletControlStopFrame() = default;
    // An empty reason becomes "user_stop".
    TabletControlStopFrame(const TabletControlRequestFrame& request, std::string stoppedByDeviceID,
                                std::string reason);

    bool operator==(const TabletControlStopFrame&) const = default;
    platform::Json toJson() const;
    static TabletControlStopFrame fromJson(const platform::Json& json);
};

namespace TabletControlWireValidator {
// The shared batch rule; its text as TabletWorkspaceError::invalidFrame.
void validate(const std::vector<TabletControlInputSample>& samples);
} // namespace TabletControlWireValidator

} // namespace quandrel
