#pragma once

// The control frames: the client asks to drive the pointer of the host's shared
// screen, the host answers, the client sends pointer samples (one per frame) or
// touch and pencil samples (batches), and either side stops. Every frame names the
// controlled screen operation. Reading checks presence, JSON types and integer
// ranges only (the feature validator judges the values); writing refuses a
// non-finite number with platform::JsonWriteError.

#include "QuandrelMacUnified/Features/MacUnifiedFeatureWireContracts.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quandrel {

struct MacUnifiedControlRequestFrame {
    std::string type;
    std::string protocolVersion;
    std::string requestID;
    std::string hostDeviceID;
    std::string clientDeviceID;
    std::string sessionID;
    std::string connectionInstanceID;
    std::string operationID;
    std::string screenOperationID;
    std::string requesterDeviceID;
    std::string inputKind;

    MacUnifiedControlRequestFrame() = default;
    // Always requests "input.pointer".
    MacUnifiedControlRequestFrame(const MacUnifiedOperationOwner& owner, std::string screenOperationID,
                                  std::string requesterDeviceID);

    bool operator==(const MacUnifiedControlRequestFrame&) const = default;
    platform::Json toJson() const;
    static MacUnifiedControlRequestFrame fromJson(const platform::Json& json); // throws JsonReadError
};

// "active", "denied", "stopped" or "failed" on the wire.
struct MacUnifiedControlStateFrame {
    std::string type;
    std::string protocolVersion;
    std::string requestID;
    std::string hostDeviceID;
    std::string clientDeviceID;
    std::string sessionID;
    std::string connectionInstanceID;
    std::string operationID;
    std::string screenOperationID;
    std::string state;
    std::string message;
    std::optional<std::string> reasonCode;

    MacUnifiedControlStateFrame() = default;
    MacUnifiedControlStateFrame(const MacUnifiedOperationOwner& owner, std::string screenOperationID,
                                std::string state, std::string message,
                                std::optional<std::string> reasonCode);

    bool operator==(const MacUnifiedControlStateFrame&) const = default;
    platform::Json toJson() const;
    static MacUnifiedControlStateFrame fromJson(const platform::Json& json);
};

// One pointer sample; x and y are fractions of the shared screen (0 at the left and top).
struct MacUnifiedControlInputFrame {
    std::string type;
    std::string protocolVersion;
    std::string requestID;
    std::string hostDeviceID;
    std::string clientDeviceID;
    std::string sessionID;
    std::string connectionInstanceID;
    std::string operationID;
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
struct MacUnifiedControlInputSample {
    std::uint64_t eventID = 0;
    std::uint32_t contactID = 0; // 1 or 2
    std::string source;          // "touch" or "pencil"
    std::string phase;
    double x = 0;
    double y = 0;
    std::optional<double> pressure; // 0 to 1; every pencil sample has one
    std::optional<double> altitude; // radians, 0 to pi/2
    std::optional<double> azimuth;  // radians, 0 to 2 pi
    std::int64_t timestampNs = 0;

    bool operator==(const MacUnifiedControlInputSample&) const = default;
    platform::Json toJson() const;
    static MacUnifiedControlInputSample fromJson(const platform::Json& json);
};

// Up to 64 samples in the order taken; phones and tablets send it, this system only receives it.
struct MacUnifiedControlInputBatchFrame {
    std::string type;
    std::string protocolVersion;
    std::string requestID;
    std::string hostDeviceID;
    std::string clientDeviceID;
    std::string sessionID;
    std::string connectionInstanceID;
    std::string operationID;
    std::string screenOperationID;
    std::vector<MacUnifiedControlInputSample> samples;

    bool operator==(const MacUnifiedControlInputBatchFrame&) const = default;
    platform::Json toJson() const;
    static MacUnifiedControlInputBatchFrame fromJson(const platform::Json& json);
};

struct MacUnifiedControlStopFrame {
    std::string type;
    std::string protocolVersion;
    std::string requestID;
    std::string hostDeviceID;
    std::string clientDeviceID;
    std::string sessionID;
    std::string connectionInstanceID;
    std::string operationID;
    std::string screenOperationID;
    std::string stoppedByDeviceID;
    std::string reason;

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
