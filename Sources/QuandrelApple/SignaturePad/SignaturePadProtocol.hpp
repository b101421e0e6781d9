#pragma once

// The signature-pad frames that host and client exchange about one operation.
// Fields are kept as received ("type" and "protocol_version" included); the
// receivers' rules judge them.

#include "Platform/Core/Error.hpp"
#include "Platform/Json/Json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quandrel {

// The host offers a locked region and the stream that shows it.
struct SignaturePadOfferFrame {
    std::string type;
    std::string protocolVersion;
    std::string requestID;
    std::string hostDeviceID;
    std::string clientDeviceID;
    std::string sessionID;
    std::string connectionInstanceID;
    std::string signatureOperationID;
    std::string regionTargetID;
    std::int64_t regionX = 0;
    std::int64_t regionY = 0;
    std::int64_t regionWidth = 0;
    std::int64_t regionHeight = 0;
    std::string coordinateSpace;
    std::int64_t sourceWidth = 0;
    std::int64_t sourceHeight = 0;
    std::string orientation;
    std::string streamID;
    std::string mediaHost;
    std::int64_t mediaPort = 0;
    std::string codec;
    std::string transport;
    std::optional<std::string> previewMode;
    std::optional<std::string> parentScreenOperationID;
    std::optional<std::string> parentScreenStreamID;
    std::optional<std::int64_t> parentSourceWidth;
    std::optional<std::int64_t> parentSourceHeight;
    std::optional<std::int64_t> sourceRegionX;
    std::optional<std::int64_t> sourceRegionY;
    std::optional<std::int64_t> sourceRegionWidth;
    std::optional<std::int64_t> sourceRegionHeight;

    bool operator==(const SignaturePadOfferFrame&) const = default;

    platform::Json toJson() const;
    static SignaturePadOfferFrame fromJson(const platform::Json& json); // throws JsonReadError
};

// The client asks the host to lock a region it marked on the shared screen.
struct SignaturePadRegionRequestFrame {
    std::string type;
    std::string protocolVersion;
    std::string requestID;
    std::string hostDeviceID;
    std::string clientDeviceID;
    std::string sessionID;
    std::string connectionInstanceID;
    std::string signatureOperationID;
    std::string regionTargetID;
    std::string screenOperationID;
    std::string screenStreamID;
    std::int64_t sourceWidth = 0;
    std::int64_t sourceHeight = 0;
    double regionU = 0;
    double regionV = 0;
    double regionWidth = 0;
    double regionHeight = 0;
    std::uint64_t frameSequence = 0;
    std::string orientation;
    std::int64_t timestampNs = 0;

    bool operator==(const SignaturePadRegionRequestFrame&) const = default;

    platform::Json toJson() const;
    static SignaturePadRegionRequestFrame fromJson(const platform::Json& json);
};

// One pen or finger event; u and v are fractions of the visible preview.
struct SignaturePadInputSample {
    std::uint64_t sequence = 0;
    std::uint32_t pointerID = 0;
    std::string eventType;
    std::string tool;
    double u = 0;
    double v = 0;
    std::optional<double> pressure;
    std::int64_t timestampNs = 0;

    bool operator==(const SignaturePadInputSample&) const = default;

    platform::Json toJson() const;
    static SignaturePadInputSample fromJson(const platform::Json& json);
};

// The client sends pen or finger input, live or as a replayed draft.
struct SignaturePadInputBatchFrame {
    std::string type;
    std::string protocolVersion;
    std::string requestID;
    std::string hostDeviceID;
    std::string clientDeviceID;
    std::string sessionID;
    std::string connectionInstanceID;
    std::string signatureOperationID;
    std::optional<std::string> deliveryMode; // kept as sent, so an unknown word reaches the validator
    std::optional<std::string> applyID;
    std::optional<bool> isFinalBatch;
    std::vector<SignaturePadInputSample> samples;

    bool operator==(const SignaturePadInputBatchFrame&) const = default;

    platform::Json toJson() const;
    static SignaturePadInputBatchFrame fromJson(const platform::Json& json);
};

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

// One case per frame kind; a refusal names no check.
class SignaturePadProtocolError : public Error {
public:
    enum class Case { invalidOffer, invalidRegionRequest, invalidInputBatch };

    Case kind;

    static SignaturePadProtocolError invalidOffer() { return SignaturePadProtocolError(Case::invalidOffer); }
    static SignaturePadProtocolError invalidRegionRequest() {
        return SignaturePadProtocolError(Case::invalidRegionRequest);
    }
    static SignaturePadProtocolError invalidInputBatch() {
        return SignaturePadProtocolError(Case::invalidInputBatch);
    }

    bool operator==(const SignaturePadProtocolError& other) const { return kind == other.kind; }
    std::int64_t diagnosticCode() const noexcept override { return static_cast<std::int64_t>(kind); }

private:
    explicit SignaturePadProtocolError(Case kind);
};

// Whether a received offer, region request or input batch is well formed. This Mac
// does not run signature-pad operations yet, so each refuses with its own case.
namespace SignaturePadProtocolValidator {
void validate(const SignaturePadOfferFrame& offer);
void validate(const SignaturePadRegionRequestFrame& request);
void validate(const SignaturePadInputBatchFrame& batch);
} // namespace SignaturePadProtocolValidator

} // namespace quandrel
