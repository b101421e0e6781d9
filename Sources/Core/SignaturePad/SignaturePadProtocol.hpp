#pragma once

// The signature-pad frames that host and client exchange about one operation.
// Decoding keeps every field as received ("type" and "protocol_version" included);
// the validator and the receivers' rules judge them. A frame made here carries its
// own type and "0.1": the offer and the region request are filled in member by member,
// the other three are built from the offer they belong to.

#include "Platform/Core/Error.hpp"
#include "Platform/Json/JsonFwd.hpp"
#include "Core/Protocol/ProtocolModels.hpp"
#include "Core/Protocol/WorkspaceOperationHead.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

// How an input batch is delivered: strokes as drawn, or a finished drawing replayed.
enum class SignaturePadDeliveryMode { draft, live };

namespace SignaturePadDeliveryModes {
inline constexpr std::array allCases = {SignaturePadDeliveryMode::draft, SignaturePadDeliveryMode::live};
}

std::string_view toString(SignaturePadDeliveryMode mode);
std::optional<SignaturePadDeliveryMode> parseSignaturePadDeliveryMode(std::string_view rawValue);

// The words the frames carry. Membership is exact and case-sensitive.
namespace SignaturePadProtocolValues {
inline constexpr std::string_view windowsVirtualDesktopPixels = "windows_virtual_desktop_pixels";
inline constexpr std::string_view macGlobalPoints = "mac_global_points";
inline constexpr std::array coordinateSpaces = {windowsVirtualDesktopPixels, macGlobalPoints};

inline constexpr std::string_view portrait = "portrait";
inline constexpr std::string_view landscape = "landscape";
inline constexpr std::array orientations = {portrait, landscape};

inline constexpr std::string_view dedicatedRegionStream = "dedicated_region_stream";
inline constexpr std::string_view reuseCurrentScreenStream = "reuse_current_screen_stream";
inline constexpr std::array previewModes = {dedicatedRegionStream, reuseCurrentScreenStream};

inline constexpr std::array eventTypes = {std::string_view("pointer_down"), std::string_view("pointer_move"),
                                          std::string_view("pointer_up"), std::string_view("cancel")};
inline constexpr std::array tools = {std::string_view("finger"), std::string_view("stylus")};

inline constexpr std::array stateWords = {std::string_view("waiting_client_confirmation"),
                                          std::string_view("ready"),
                                          std::string_view("signing"),
                                          std::string_view("stopping"),
                                          std::string_view("completed"),
                                          std::string_view("failed")};
} // namespace SignaturePadProtocolValues

// Every signature-pad frame opens with the workspace frame head, its own type as the
// head's default, and the pad's operation. Their wire keys open every frame's field
// table, in this order (SignaturePadProtocol.cpp).
template <const std::string_view& Type> struct SignaturePadFrameHead : WorkspaceFrameHead {
    SignaturePadFrameHead() {
        type = Type;
        protocolVersion = ProtocolConstants::version;
    }

    std::string signatureOperationID;

    bool operator==(const SignaturePadFrameHead&) const = default;
};

// The host offers a locked region and the stream that shows it.
struct SignaturePadOfferFrame
    : SignaturePadFrameHead<ProtocolConstants::MessageTypes::workspaceSignaturePadOffer> {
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
struct SignaturePadRegionRequestFrame
    : SignaturePadFrameHead<ProtocolConstants::MessageTypes::workspaceSignaturePadRegionRequest> {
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
struct SignaturePadInputBatchFrame
    : SignaturePadFrameHead<ProtocolConstants::MessageTypes::workspaceSignaturePadInputBatch> {
    std::optional<std::string> deliveryMode; // kept as sent, so an unknown word reaches the validator
    std::optional<std::string> applyID;
    std::optional<bool> isFinalBatch;
    std::vector<SignaturePadInputSample> samples;

    SignaturePadInputBatchFrame() = default;
    // The offer's six identifiers; the mode is stored as its word, absent stays absent.
    SignaturePadInputBatchFrame(const SignaturePadOfferFrame& offer,
                                std::vector<SignaturePadInputSample> samples,
                                std::optional<SignaturePadDeliveryMode> deliveryMode,
                                std::optional<std::string> applyID, std::optional<bool> isFinalBatch);

    bool operator==(const SignaturePadInputBatchFrame&) const = default;

    platform::Json toJson() const;
    static SignaturePadInputBatchFrame fromJson(const platform::Json& json);
};

// Either side reports the state of the operation.
struct SignaturePadStateFrame
    : SignaturePadFrameHead<ProtocolConstants::MessageTypes::workspaceSignaturePadState> {
    std::string state;
    std::string message;
    std::optional<std::string> reason;
    std::uint64_t lastAcceptedSequence = 0;
    std::int64_t timestampNs = 0; // wall clock, nanoseconds since 1970

    SignaturePadStateFrame() = default;
    SignaturePadStateFrame(const SignaturePadOfferFrame& offer, std::string state, std::string message,
                           std::optional<std::string> reason, std::uint64_t lastAcceptedSequence,
                           std::int64_t timestampNs);

    bool operator==(const SignaturePadStateFrame&) const = default;

    platform::Json toJson() const;
    static SignaturePadStateFrame fromJson(const platform::Json& json); // throws JsonReadError
};

// Either side ends the operation.
struct SignaturePadStopFrame
    : SignaturePadFrameHead<ProtocolConstants::MessageTypes::workspaceSignaturePadStop> {
    std::string stoppedByDeviceID;
    std::string reason;

    SignaturePadStopFrame() = default;
    SignaturePadStopFrame(const SignaturePadOfferFrame& offer, std::string stoppedByDeviceID,
                          std::string reason);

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

// Whether an offer, a region request or an input batch is well formed, before anyone
// acts on it. Pure; each throws only its own case, at the first failing check.
namespace SignaturePadProtocolValidator {
inline constexpr std::size_t maxSamplesPerBatch = 64;
inline constexpr std::size_t maxSamplesPerDraftBatch = 16;

void validate(const SignaturePadOfferFrame& offer);
void validate(const SignaturePadRegionRequestFrame& request);
void validate(const SignaturePadInputBatchFrame& batch);
} // namespace SignaturePadProtocolValidator

} // namespace quandrel
