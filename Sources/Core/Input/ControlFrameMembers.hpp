#pragma once

// The members of the control frames that a phone or tablet and
// the host exchange to drive the host's pointer on a shared screen, and the one
// rule for a batch of touch and pencil samples. The host's frames and the tablet
// client's are both made of them; their wire tables are in +Fields.hpp.

#include "Platform/Json/JsonFwd.hpp"
#include "Core/Protocol/WorkspaceOperationHead.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace quandrel {

struct ControlRequestMembers : WorkspaceOperationHead {
    std::string screenOperationID;
    std::string requesterDeviceID;
    std::string inputKind;

    bool operator==(const ControlRequestMembers&) const = default;
};

// "active", "denied", "stopped" or "failed" on the wire.
struct ControlStateMembers : WorkspaceOperationHead {
    std::string screenOperationID;
    std::string state;
    std::string message;
    std::optional<std::string> reasonCode;

    bool operator==(const ControlStateMembers&) const = default;
};

// One touch or pencil sample of a batch; not a frame of its own.
struct ControlInputSample {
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

    bool operator==(const ControlInputSample&) const = default;
    platform::Json toJson() const; // throws JsonWriteError for a non-finite number
    static ControlInputSample fromJson(const platform::Json& json);
};

// Up to 64 samples in the order taken.
struct ControlInputBatchMembers : WorkspaceOperationHead {
    std::string screenOperationID;
    std::vector<ControlInputSample> samples;

    bool operator==(const ControlInputBatchMembers&) const = default;
};

struct ControlStopMembers : WorkspaceOperationHead {
    std::string screenOperationID;
    std::string stoppedByDeviceID;
    std::string reason;

    bool operator==(const ControlStopMembers&) const = default;
};

namespace ControlSampleRule {
inline constexpr std::int64_t maximumSamplesPerBatch = 64;
inline constexpr std::uint32_t maximumConcurrentContacts = 2;
inline constexpr std::string_view batchSizeText = "Control input batch size is unsupported.";
inline constexpr std::string_view samplesText =
    "Control samples must be ordered, normalized, and use contact ids 1 or 2.";

// 1 to 64 samples (batchSizeText), each with a larger event identifier than the
// one before (the first at least 1), contact 1 or 2, a known source and phase,
// coordinates within 0 to 1, a timestamp of at least 1, pressure, altitude and
// azimuth finite and in range when present, and pressure on every pencil sample
// (samplesText). The text of the first broken rule, or nothing.
std::optional<std::string_view> firstFailure(const std::vector<ControlInputSample>& samples) noexcept;
} // namespace ControlSampleRule

} // namespace quandrel
