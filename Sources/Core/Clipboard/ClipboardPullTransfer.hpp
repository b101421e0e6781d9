#pragma once

// The clipboard pull: one end asks the other for its current clipboard.

#include "Platform/Json/JsonFwd.hpp"
#include "Core/Clipboard/ClipboardImageTransfer.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

namespace ClipboardPullContract {

inline constexpr std::string_view requestType = "workspace.clipboard.pull.request";
inline constexpr std::string_view responseType = "workspace.clipboard.pull.response";

// Capabilities: a device that can ask, a device that can answer.
inline constexpr std::string_view requestCapability = "clipboard.pull.request";
inline constexpr std::string_view serveCapability = "clipboard.pull.serve";

// What a pull asks for and what its payload offer carries.
inline constexpr std::string_view textContentKind = "text";
inline constexpr std::string_view imageContentKind = "image";

// Answers, in this order.
inline constexpr std::string_view availableReason = "available";
inline constexpr std::string_view unchangedReason = "unchanged";
inline constexpr std::string_view emptyReason = "empty";
inline constexpr std::string_view excludedReason = "excluded";
inline constexpr std::string_view unsupportedFormatReason = "unsupported_format";
inline constexpr std::string_view tooLargeReason = "too_large";
inline constexpr std::string_view notPermittedReason = "not_permitted";
inline constexpr std::string_view busyReason = "busy";

inline constexpr std::int64_t maxTextBytes = 65'536;
inline constexpr std::int64_t maxImageBytes = 33'554'432;

// Seconds: the contract's wait for a response, and for the payload offer after
// an available one.
inline constexpr double responseDeadline = 2;
inline constexpr double payloadDeadline = 10;

// Exactly one of the eight reasons.
bool isSupportedReason(std::string_view reason) noexcept;
// Exactly "text/plain", "image/png" or "image/jpeg".
bool isSupportedFormat(std::string_view format) noexcept;

} // namespace ClipboardPullContract

// The frames keep their fields as received; the validator judges them.
struct ClipboardPullRequestFrame : ClipboardFrameHead {
    std::string requesterDeviceID;
    std::vector<std::string> acceptedFormats;
    std::int64_t maxBytes = 0;
    std::optional<std::string> knownContentSha256;

    ClipboardPullRequestFrame() = default;
    // Checks nothing.
    ClipboardPullRequestFrame(const ClipboardImageOperationOwner& owner, std::string requesterDeviceID,
                              std::vector<std::string> acceptedFormats, std::int64_t maxBytes,
                              std::optional<std::string> knownContentSha256 = std::nullopt);

    bool operator==(const ClipboardPullRequestFrame&) const = default;
    platform::Json toJson() const;
    static ClipboardPullRequestFrame fromJson(const platform::Json& json); // throws JsonReadError
};

// The head's operationID is the pull's own; the payload follows under payloadOperationID.
struct ClipboardPullResponseFrame : ClipboardFrameHead {
    bool available = false;
    std::string reason;
    std::optional<std::string> contentKind;
    std::optional<std::string> contentSha256;
    std::optional<std::int64_t> byteLength;
    std::optional<std::string> payloadOperationID;
    std::optional<std::string> reasonCode;

    ClipboardPullResponseFrame() = default;
    // Copies the request's owner identifiers; checks nothing; no reason code.
    ClipboardPullResponseFrame(const ClipboardPullRequestFrame& answering, bool available, std::string reason,
                               std::optional<std::string> contentKind = std::nullopt,
                               std::optional<std::string> contentSha256 = std::nullopt,
                               std::optional<std::int64_t> byteLength = std::nullopt,
                               std::optional<std::string> payloadOperationID = std::nullopt);

    bool operator==(const ClipboardPullResponseFrame&) const = default;
    // The four content keys are always written, as null when absent.
    platform::Json toJson() const;
    static ClipboardPullResponseFrame fromJson(const platform::Json& json);
};

// The content rules of received pull frames: each throws
// ClipboardImageError::malformed with the first failing rule's message.
namespace ClipboardPullValidator {
void validate(const ClipboardPullRequestFrame& request);
void validate(const ClipboardPullResponseFrame& response);
} // namespace ClipboardPullValidator

} // namespace quandrel
