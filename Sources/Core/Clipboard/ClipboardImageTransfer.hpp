#pragma once

// The image clipboard transfer: its vocabulary, its error and its frames.

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Json/JsonFwd.hpp"
#include "Core/Protocol/WorkspaceOperationHead.hpp"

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

inline constexpr std::string_view pngFormat = "image/png";
inline constexpr std::string_view jpegFormat = "image/jpeg";

inline constexpr std::int64_t maxImageBytes = 33'554'432; // 32 MiB
inline constexpr std::int64_t maxChunkBytes = 65'536;     // 64 KiB
inline constexpr std::int64_t maxChunks = 512;            // maxChunks * maxChunkBytes == maxImageBytes
inline constexpr std::int64_t maxPreviewBytes = 65'536;
inline constexpr std::int64_t maxPreviewPixels = 128;     // longest thumbnail edge
inline constexpr std::int64_t maxPixelDimension = 65'535; // longest image edge

// Decision reasons.
inline constexpr std::string_view acceptedReason = "accepted";
inline constexpr std::string_view declinedReason = "declined";
inline constexpr std::string_view unsupportedFormatReason = "unsupported_format";
inline constexpr std::string_view tooLargeReason = "too_large";
inline constexpr std::string_view busyReason = "busy";
inline constexpr std::string_view permissionRequiredReason = "permission_required";

// End states and their reasons.
inline constexpr std::string_view appliedState = "applied";
inline constexpr std::string_view declinedState = "declined";
inline constexpr std::string_view failedState = "failed";
inline constexpr std::string_view appliedReason = "applied";
inline constexpr std::string_view checksumMismatchReason = "checksum_mismatch";
inline constexpr std::string_view decodeFailedReason = "decode_failed";
// The reason a malformed frame reports to the peer.
inline constexpr std::string_view transferFailedReason = "transfer_failed";
inline constexpr std::string_view cancelledReason = "cancelled";

// Formats an offer may announce: exactly "image/png" and "image/jpeg".
bool isSupportedFormat(std::string_view format) noexcept;
// Formats this Mac can put on its pasteboard: exactly "image/png".
bool canDecode(std::string_view format) noexcept;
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

struct ClipboardImageOfferFrame;
struct ClipboardImageDecisionFrame;
struct ClipboardImageStateFrame;
struct ClipboardImageCancelFrame;

// Every clipboard image and pull frame opens with an operation's head; its wire
// keys open every such frame's field table (ClipboardImageTransfer+HeadFields.hpp).
using ClipboardFrameHead = WorkspaceOperationHead;

// Names one image operation exactly: the active workspace's five identifiers and
// the transfer's own. Every frame carries the six as its envelope fields.
struct ClipboardImageOperationOwner {
    std::string requestID;
    std::string hostDeviceID;
    std::string clientDeviceID;
    std::string sessionID;
    std::string connectionInstanceID;
    std::string operationID;

    ClipboardImageOperationOwner() = default;
    ClipboardImageOperationOwner(std::string requestID, std::string hostDeviceID, std::string clientDeviceID,
                                 std::string sessionID, std::string connectionInstanceID,
                                 std::string operationID);
    explicit ClipboardImageOperationOwner(const ClipboardImageOfferFrame& offer);
    explicit ClipboardImageOperationOwner(const ClipboardImageDecisionFrame& decision);
    explicit ClipboardImageOperationOwner(const ClipboardImageStateFrame& state);
    explicit ClipboardImageOperationOwner(const ClipboardImageCancelFrame& cancel);

    bool operator==(const ClipboardImageOperationOwner&) const = default;
};

// The sender's report of the bytes of an image sent so far. Fields are kept as
// received; the receivers' rules judge them.
struct ClipboardImageProgressFrame : ClipboardFrameHead {
    std::int64_t bytesSent = 0;
    std::int64_t totalBytes = 0;
    double percent = 0;

    ClipboardImageProgressFrame() = default;
    // Stores bytesSent clamped to 0...totalBytes and its percentage of totalBytes
    // (100 for a total of 0).
    ClipboardImageProgressFrame(const ClipboardImageOperationOwner& owner, std::int64_t bytesSent,
                                std::int64_t totalBytes);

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

    ClipboardImagePreview() = default;
    ClipboardImagePreview(std::string format, std::int64_t byteLength, std::string sha256,
                          std::string payloadBase64, std::int64_t pixelWidth, std::int64_t pixelHeight);

    bool operator==(const ClipboardImagePreview&) const = default;
    platform::Json toJson() const;
    static ClipboardImagePreview fromJson(const platform::Json& json); // throws JsonReadError
};

// The frames below keep their fields as received, like the progress frame; every
// key is required except "reason_code".

struct ClipboardImageOfferFrame : ClipboardFrameHead {
    std::string senderDeviceID;
    std::string format;
    std::int64_t byteLength = 0;
    std::string sha256;
    std::int64_t pixelWidth = 0;
    std::int64_t pixelHeight = 0;
    ClipboardImagePreview preview;

    ClipboardImageOfferFrame() = default;
    // byteLength and sha256 (lower-case hex) describe `image`, which is not kept.
    ClipboardImageOfferFrame(const ClipboardImageOperationOwner& owner, std::string senderDeviceID,
                             std::string format, ByteView image, std::int64_t pixelWidth,
                             std::int64_t pixelHeight, ClipboardImagePreview preview);

    bool operator==(const ClipboardImageOfferFrame&) const = default;
    platform::Json toJson() const;
    static ClipboardImageOfferFrame fromJson(const platform::Json& json);
};

struct ClipboardImageDecisionFrame : ClipboardFrameHead {
    bool accepted = false;
    std::string reason;
    std::string message;
    std::optional<std::string> reasonCode;

    ClipboardImageDecisionFrame() = default;
    ClipboardImageDecisionFrame(const ClipboardImageOperationOwner& owner, bool accepted, std::string reason,
                                std::string message, std::optional<std::string> reasonCode = std::nullopt);

    bool operator==(const ClipboardImageDecisionFrame&) const = default;
    platform::Json toJson() const;
    static ClipboardImageDecisionFrame fromJson(const platform::Json& json);
};

struct ClipboardImageChunkFrame : ClipboardFrameHead {
    std::int64_t chunkIndex = 0;
    std::int64_t offset = 0;
    std::int64_t length = 0;
    std::int64_t totalChunks = 0;
    std::string sha256;
    std::string payloadBase64;

    ClipboardImageChunkFrame() = default;
    // length, sha256 and payloadBase64 describe `payload`.
    ClipboardImageChunkFrame(const ClipboardImageOperationOwner& owner, std::int64_t chunkIndex,
                             std::int64_t offset, std::int64_t totalChunks, ByteView payload);

    bool operator==(const ClipboardImageChunkFrame&) const = default;
    platform::Json toJson() const;
    static ClipboardImageChunkFrame fromJson(const platform::Json& json);
};

struct ClipboardImageStateFrame : ClipboardFrameHead {
    std::string state;
    std::string reason;
    std::string message;
    std::optional<std::string> reasonCode;

    ClipboardImageStateFrame() = default;
    ClipboardImageStateFrame(const ClipboardImageOperationOwner& owner, std::string state, std::string reason,
                             std::string message, std::optional<std::string> reasonCode = std::nullopt);

    bool operator==(const ClipboardImageStateFrame&) const = default;
    platform::Json toJson() const;
    static ClipboardImageStateFrame fromJson(const platform::Json& json);
};

struct ClipboardImageCancelFrame : ClipboardFrameHead {
    std::string reason;

    ClipboardImageCancelFrame() = default;
    ClipboardImageCancelFrame(const ClipboardImageOperationOwner& owner, std::string reason);

    bool operator==(const ClipboardImageCancelFrame&) const = default;
    platform::Json toJson() const;
    static ClipboardImageCancelFrame fromJson(const platform::Json& json);
};

// The content rules of received image frames. Each throws
// ClipboardImageError::malformed with the first failing rule's message.
namespace ClipboardImageValidator {
void validate(const ClipboardImageOfferFrame& offer);
void validate(const ClipboardImagePreview& preview);
void validate(const ClipboardImageDecisionFrame& decision);
// Returns the chunk's decoded bytes, so that they are not decoded twice.
Bytes validate(const ClipboardImageChunkFrame& chunk);
void validate(const ClipboardImageProgressFrame& progress);
void validate(const ClipboardImageStateFrame& state);
void validate(const ClipboardImageCancelFrame& cancel);

// 1 <= value <= maximum.
void requirePixel(std::int64_t value, std::int64_t maximum);
// Checks an inline base64 payload against its announced length and digest and
// returns its bytes.
Bytes inlinePayload(std::string_view base64, std::int64_t byteLength, std::string_view sha256,
                    std::int64_t maximum);
} // namespace ClipboardImageValidator

} // namespace quandrel
