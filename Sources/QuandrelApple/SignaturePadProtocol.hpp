#pragma once

// The signature-pad frames that host and client exchange about one operation.
// Fields are kept as received ("type" and "protocol_version" included); the
// receivers' rules judge them.

#include "Platform/Json/Json.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace quandrel {

// Either side reports the state of the operation.
struct SignaturePadStateFrame {
    std::string type;
    std::string protocolVersion;
    std::string requestID;
    std::string hostDeviceID;
    std::string clientDeviceID;
    std::string sessionID;
    std::string connectionInstanceID;
    std::string signatureOperationID;
    std::string state;
    std::string message;
    std::optional<std::string> reason;
    std::uint64_t lastAcceptedSequence = 0;
    std::int64_t timestampNs = 0; // wall clock, nanoseconds since 1970

    bool operator==(const SignaturePadStateFrame&) const = default;

    platform::Json toJson() const;
    static SignaturePadStateFrame fromJson(const platform::Json& json); // throws JsonReadError
};

// Either side ends the operation.
struct SignaturePadStopFrame {
    std::string type;
    std::string protocolVersion;
    std::string requestID;
    std::string hostDeviceID;
    std::string clientDeviceID;
    std::string sessionID;
    std::string connectionInstanceID;
    std::string signatureOperationID;
    std::string stoppedByDeviceID;
    std::string reason;

    bool operator==(const SignaturePadStopFrame&) const = default;

    platform::Json toJson() const;
    static SignaturePadStopFrame fromJson(const platform::Json& json); // throws JsonReadError
};

} // namespace quandrel
