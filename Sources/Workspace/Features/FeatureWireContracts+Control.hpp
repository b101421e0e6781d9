#pragma once

// The control frames: the client asks to drive the pointer of the host's shared
// screen, the host answers, the client sends pointer samples (one per frame) or
// touch and pencil samples (batches), and either side stops. Every frame names the
// controlled screen operation. Reading checks presence, JSON types and integer
// ranges only (the feature validator judges the values); writing refuses a
// non-finite number with platform::JsonWriteError.

#include "Core/Input/ControlFrameMembers.hpp"
#include "Workspace/Features/FeatureWireContracts.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quandrel {

struct ControlRequestFrame : ControlRequestMembers {
    ControlRequestFrame() = default;
    // Always requests "input.pointer".
    ControlRequestFrame(const OperationOwner& owner, std::string screenOperationID,
                                  std::string requesterDeviceID);

    bool operator==(const ControlRequestFrame&) const = default;
    platform::Json toJson() const;
    static ControlRequestFrame fromJson(const platform::Json& json); // throws JsonReadError
};

// "active", "denied", "stopped" or "failed" on the wire.
struct ControlStateFrame : ControlStateMembers {
    ControlStateFrame() = default;
    ControlStateFrame(const OperationOwner& owner, std::string screenOperationID,
                                std::string state, std::string message,
                                std::optional<std::string> reasonCode);

    bool operator==(const ControlStateFrame&) const = default;
    platform::Json toJson() const;
    static ControlStateFrame fromJson(const platform::Json& json);
};

// One pointer sample; x and y are fractions of the shared screen (0 at the left and top).
struct ControlInputFrame : WorkspaceOperationHead {
    std::string screenOperationID;
    std::uint64_t eventID = 0;
    std::string phase; // "began", "moved", "ended" or "cancelled"
    double x = 0;
    double y = 0;
    std::int64_t timestampNs = 0; // the sender's monotonic clock

    ControlInputFrame() = default;
    // Stores every value unchanged: the caller clamps the coordinates.
    ControlInputFrame(const OperationOwner& owner, std::string screenOperationID,
                                std::uint64_t eventID, std::string phase, double x, double y,
                                std::int64_t timestampNs);

    bool operator==(const ControlInputFrame&) const = default;
    platform::Json toJson() const;
    static ControlInputFrame fromJson(const platform::Json& json);
};

// One touch or pencil sample of a batch; not a frame of its own.

// Up to 64 samples in the order taken; phones and tablets send it, this system only receives it.
struct ControlInputBatchFrame : ControlInputBatchMembers {
    bool operator==(const ControlInputBatchFrame&) const = default;
    platform::Json toJson() const;
    static ControlInputBatchFrame fromJson(const platform::Json& json);
};

struct ControlStopFrame : ControlStopMembers {
    ControlStopFrame() = default;
    ControlStopFrame(const OperationOwner& owner, std::string screenOperationID,
                               std::string stoppedByDeviceID, std::string reason);

    bool operator==(const ControlStopFrame&) const = default;
    platform::Json toJson() const;
    static ControlStopFrame fromJson(const platform::Json& json);
};

static_assert(OperationFrame<ControlRequestFrame>);
static_assert(OperationFrame<ControlStateFrame>);
static_assert(OperationFrame<ControlInputFrame>);
static_assert(OperationFrame<ControlInputBatchFrame>);
static_assert(OperationFrame<ControlStopFrame>);

} // namespace quandrel
