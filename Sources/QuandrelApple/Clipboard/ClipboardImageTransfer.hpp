#pragma once

// The image clipboard transfer: its vocabulary, its error and its frames.

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Json/Json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

namespace ClipboardImageContract {
inline constexpr std::string_view offerType = "workspace.clipboard.image.offer";
inline constexpr std::string_view decisionType = "workspace.clipboard.image.decision";
inline constexpr std::string_view chunkType = "workspace.clipboard.image.chunk";
inline constexpr std::string_view progressType = "workspace.clipboard.image.progress";
inline constexpr std::string_view stateType = "workspace.clipboard.image.state";
inline constexpr std::string_view cancelType = "workspace.clipboard.image.cancel";

inline constexpr std::int64_t maxImageBytes = 33'554'432; // 32 MiB

// The reason a malformed frame reports to the peer.
inline constexpr std::string_view transferFailedReason = "transfer_failed";
} // namespace ClipboardImageContract

// The one error of image transfers. `refused`: a rule of the transfer refused the
// operation with a wire reason; `malformed`: a frame broke a content rule. The
// description is the message.
class ClipboardImageError : public Error {
public:
    enum class Case { refused, malformed };

    Case kind;
    std::string refusalReason; // refused only
    std::string message;

    static ClipboardImageError refused(std::string reason, std::string message);
    static ClipboardImageError malformed(std::string message);

    // The wire reason reported to the peer: the refusal's reason, or "transfer_failed".
    std::string reason() const;

    bool operator==(const ClipboardImageError& other) const {
        return kind == other.kind && refusalReason == other.refusalReason && message == other.message;
    }

private:
    ClipboardImageError(Case c, std::string reason, std::string message);
};

// The sender's report of the bytes of an image sent so far. Fields are kept as
// received; the receivers' rules judge them.
struct ClipboardImageProgressFrame {
    std::string type;
    std::string protocolVersion;
    std::string requestID;
    std::string hostDeviceID;
    std::string clientDeviceID;
    std::string sessionID;
    std::string connectionInstanceID;
    std::string operationID;
    std::int64_t bytesSent = 0;
    std::int64_t totalBytes = 0;
    double percent = 0;

    bool operator==(const ClipboardImageProgressFrame&) const = default;

    // Throws JsonWriteError for a non-finite percent.
    platform::Json toJson() const;
    static ClipboardImageProgressFrame fromJson(const platform::Json& json); // throws JsonReadError
};

// The thumbnail inside an image offer.
struct ClipboardImagePreview {
    std::string format;
    std::int64_t byteLength = 0;
    std::string sha256;
    std::string payloadBase64;
    std::int64_t pixelWidth = 0;
    std::int64_t pixelHeight = 0;

    bool operator==(const ClipboardImagePreview&) const = default;
    platform::Json toJson() const;
    static ClipboardImagePreview fromJson(const platform::Json& json); // throws JsonReadError
};

// The frames below keep their fields as received, like the progress frame; every
// key is required except "reason_code".

struct ClipboardImageOfferFrame {
    std::string type;
    std::string protocolVersion;
    std::string requestID;
    std::string hostDeviceID;
    std::string clientDeviceID;
    std::string sessionID;
    std::string connectionInstanceID;
    std::string operationID;
    std::string senderDeviceID;
    std::string format;
    std::int64_t byteLength = 0;
    std::string sha256;
    std::int64_t pixelWidth = 0;
    std::int64_t pixelHeight = 0;
    ClipboardImagePreview preview;

    bool operator==(const ClipboardImageOfferFrame&) const = default;
    platform::Json toJson() const;
    static ClipboardImageOfferFrame fromJson(const platform::Json& json);
};

struct ClipboardImageDecisionFrame {
    std::string type;
    std::string protocolVersion;
    std::string requestID;
    std::string hostDeviceID;
    std::string clientDeviceID;
    std::string sessionID;
    std::string connectionInstanceID;
    std::string operationID;
    bool accepted = false;
    std::string reason;
    std::string message;
    std::optional<std::string> reasonCode;

    bool operator==(const ClipboardImageDecisionFrame&) const = default;
    platform::Json toJson() const;
    static ClipboardImageDecisionFrame fromJson(const platform::Json& json);
};

struct ClipboardImageChunkFrame {
    std::string type;
    std::string protocolVersion;
    std::string requestID;
    std::string hostDeviceID;
    std::string clientDeviceID;
    std::string sessionID;
    std::string connectionInstanceID;
    std::string operationID;
    std::int64_t chunkIndex = 0;
    std::int64_t offset = 0;
    std::int64_t length = 0;
    std::int64_t totalChunks = 0;
    std::string sha256;
    std::string payloadBase64;

    bool operator==(const ClipboardImageChunkFrame&) const = default;
    platform::Json toJson() const;
    static ClipboardImageChunkFrame fromJson(const platform::Json& json);
};

struct ClipboardImageStateFrame {
    std::string type;
    std::string protocolVersion;
    std::string requestID;
    std::string hostDeviceID;
    std::string clientDeviceID;
    std::string sessionID;
    std::string connectionInstanceID;
    std::string operationID;
    std::string state;
    std::string reason;
    std::string message;
    std::optional<std::string> reasonCode;

    bool operator==(const ClipboardImageStateFrame&) const = default;
    platform::Json toJson() const;
    static ClipboardImageStateFrame fromJson(const platform::Json& json);
};

struct ClipboardImageCancelFrame {
    std::string type;
    std::string protocolVersion;
    std::string requestID;
    std::string hostDeviceID;
    std::string clientDeviceID;
    std::string sessionID;
    std::string connectionInstanceID;
    std::string operationID;
    std::string reason;

    bool operator==(const ClipboardImageCancelFrame&) const = default;
    platform::Json toJson() const;
    static ClipboardImageCancelFrame fromJson(const platform::Json& json);
};

// The content rules of received image frames. This Mac does not take part in
// image transfers yet, so every rule refuses with ClipboardImageError::malformed
// (unavailableText): no image frame is ever acted on.
namespace ClipboardImageValidator {
inline constexpr std::string_view unavailableText = "Image Clipboard is not available on this Mac.";

void validate(const ClipboardImageOfferFrame& offer);
void validate(const ClipboardImageDecisionFrame& decision);
// Returns the chunk's bytes once accepted.
Bytes validate(const ClipboardImageChunkFrame& chunk);
void validate(const ClipboardImageStateFrame& state);
void validate(const ClipboardImageCancelFrame& cancel);
} // namespace ClipboardImageValidator

} // namespace quandrel
