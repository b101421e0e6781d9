#pragma once

// The members and wire tables of the control frames that a phone or tablet and
// the host exchange to drive the host's pointer on a shared screen, and the one
// rule for a batch of touch and pencil samples. The host's frames and the tablet
// client's are both made of them.

#include "Platform/Json/Json.hpp"
#include "QuandrelApple/Protocol/ScreenOfferFields.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace quandrel {

struct AppleControlRequestMembers {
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

    bool operator==(const AppleControlRequestMembers&) const = default;
};

// "active", "denied", "stopped" or "failed" on the wire.
struct AppleControlStateMembers {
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

    bool operator==(const AppleControlStateMembers&) const = default;
};

// One touch or pencil sample of a batch; not a frame of its own.
struct AppleControlInputSample {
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

    bool operator==(const AppleControlInputSample&) const = default;
    platform::Json toJson() const; // throws JsonWriteError for a non-finite number
    static AppleControlInputSample fromJson(const platform::Json& json);
};

// Up to 64 samples in the order taken.
struct AppleControlInputBatchMembers {
    std::string type;
    std::string protocolVersion;
    std::string requestID;
    std::string hostDeviceID;
    std::string clientDeviceID;
    std::string sessionID;
    std::string connectionInstanceID;
    std::string operationID;
    std::string screenOperationID;
    std::vector<AppleControlInputSample> samples;

    bool operator==(const AppleControlInputBatchMembers&) const = default;
};

struct AppleControlStopMembers {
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

    bool operator==(const AppleControlStopMembers&) const = default;
};

namespace AppleControlSampleRule {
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
std::optional<std::string_view> firstFailure(const std::vector<AppleControlInputSample>& samples) noexcept;
} // namespace AppleControlSampleRule

namespace wirefields {

// The eight owner keys and the screen operation every control frame begins with,
// then the frame's own.
template <class Frame, class... Own> auto controlFrameFields(Own... own) {
    return std::make_tuple(memberField<Frame>("type", &Frame::type),
                           memberField<Frame>("protocol_version", &Frame::protocolVersion),
                           memberField<Frame>("request_id", &Frame::requestID),
                           memberField<Frame>("host_device_id", &Frame::hostDeviceID),
                           memberField<Frame>("client_device_id", &Frame::clientDeviceID),
                           memberField<Frame>("session_id", &Frame::sessionID),
                           memberField<Frame>("connection_instance_id", &Frame::connectionInstanceID),
                           memberField<Frame>("operation_id", &Frame::operationID),
                           memberField<Frame>("screen_operation_id", &Frame::screenOperationID), own...);
}

template <class Frame> auto controlRequestFields() {
    return controlFrameFields<Frame>(memberField<Frame>("requester_device_id", &Frame::requesterDeviceID),
                                     memberField<Frame>("input_kind", &Frame::inputKind));
}

template <class Frame> auto controlStateFields() {
    return controlFrameFields<Frame>(memberField<Frame>("state", &Frame::state),
                                     memberField<Frame>("message", &Frame::message),
                                     memberField<Frame>("reason_code", &Frame::reasonCode));
}

template <class Frame> auto controlInputBatchFields() {
    return controlFrameFields<Frame>(memberField<Frame>("samples", &Frame::samples));
}

template <class Frame> auto controlStopFields() {
    return controlFrameFields<Frame>(memberField<Frame>("stopped_by_device_id", &Frame::stoppedByDeviceID),
                                     memberField<Frame>("reason", &Frame::reason));
}

} // namespace wirefields

} // namespace quandrel
