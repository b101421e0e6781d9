#pragma once

// The control frames: the client asks to drive the pointer of the host's shared
// screen, the host answers, the client sends pointer samples (one per frame) or
// touch and pencil samples (batches), and either side stops. Every frame names the
// controlled screen operation. Reading checks presence, JSON types and integer
// ranges only (the feature validator judges the values); writing refuses a
// non-finite number with platform::JsonWriteError.

#include "QuandrelApple/Input/AppleControlFrameMembers.hpp"
#include "QuandrelMacUnified/Features/MacUnifiedFeatureWireContracts.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quandrel {

struct MacUnifiedControlRequestFrame : AppleControlRequestMembers {
    MacUnifiedControlRequestFrame() = default;
    // Always requests "input.pointer".
    MacUnifiedControlRequestFrame(const MacUnifiedOperationOwner& owner, std::string screenOperationID,
                                  std::string requesterDeviceID);

    bool operator==(const MacUnifiedControlRequestFrame&) const = default;
    platform::Json toJson() const;
    static MacUnifiedControlRequestFrame fromJson(const platform::Json& json); // throws JsonReadError
};

// "active", "denied", "stopped" or "failed" on the wire.
struct MacUnifiedControlStateFrame : AppleControlStateMembers {
    MacUnifiedControlStateFrame() = default;
    MacUnifiedControlStateFrame(const MacUnifiedOperationOwner& owner, std::string screenOperationID,
                                std::string state, std::string message,
                                std::optional<std::string> reasonCode);

    bool operator==(const MacUnifiedControlStateFrame&) const = default;
    platform::Json toJson() const;
    static MacUnifiedControlStateFrame fromJson(const platform::Json& json);
};

// One pointer sample; x and y are fractions of the shared screen (0 at the left and top).
struct MacUnifiedControlInputFrame : WorkspaceOperationHead {
    std::string screenOperationID;
    std::uint64_t eventID = 0;
    std::string phase; // "began", "moved", "ended" or "cancelled"
    double x = 0;
    double y = 0;
    std::int64_t timestampNs = 0; // the sender's monotonic clock

    MacUnifiedControlInputFrame() = default;
    // Stores every value unchanged: the caller clamps the coordinates.
    MacUnifiedControlInputFrame(const MacUnifiedOperationOwner& owner, std::string screenOperationID,
                                std::uint64_t eventID, std::string phase, double x, double y,
                                std::int64_t timestampNs);

    bool operator==(const MacUnifiedControlInputFrame&) const = default;
    platform::Json toJson() const;
    static MacUnifiedControlInputFrame fromJson(const platform::Json& json);
};

// One touch or pencil sample of a batch; not a frame of its own.
using MacUnifiedControlInputSample = AppleControlInputSample;

// Up to 64 samples in the order taken; phones and tablets send it, this system only receives it.
struct MacUnifiedControlInputBatchFrame : AppleControlInputBatchMembers {
    bool operator==(const MacUnifiedControlInputBatchFrame&) const = default;
    platform::Json toJson() const;
    static MacUnifiedControlInputBatchFrame fromJson(const platform::Json& json);
};

struct MacUnifiedControlStopFrame : AppleControlStopMembers {
    MacUnifiedControlStopFrame() = default;
    MacUnifiedControlStopFrame(const MacUnifiedOperationOwner& owner, std::string screenOperationID,
                               std::string stoppedByDeviceID, std::string reason);

    bool operator==(const MacUnifiedControlStopFrame&) const = default;
    platform::Json toJson() const;
    static MacUnifiedControlStopFrame fromJson(const platform::Json& json);
};

static_assert(MacUnifiedOperationFrame<MacUnifiedControlRequestFrame>);
static_assert(MacUnifiedOperationFrame<MacUnifiedControlStateFrame>);
static_assert(MacUnifiedOperationFrame<MacUnifiedControlInputFrame>);
static_assert(MacUnifiedOperationFrame<MacUnifiedControlInputBatchFrame>);
static_assert(MacUnifiedOperationFrame<MacUnifiedControlStopFrame>);

} // namespace quandrel
