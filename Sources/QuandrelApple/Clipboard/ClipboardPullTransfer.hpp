#pragma once

// The clipboard pull: one end asks the other for its current clipboard.

#include "Platform/Json/Json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

namespace ClipboardPullContract {

inline constexpr std::string_view requestType = "workspace.clipboard.pull.request";
inline constexpr std::string_view responseType = "workspace.clipboard.pull.response";

// What a pull asks for and what its payload offer carries.
inline constexpr std::string_view textContentKind = "text";
inline constexpr std::string_view imageContentKind = "image";

} // namespace ClipboardPullContract

// The frames keep their fields as received; the validator judges them.
struct ClipboardPullRequestFrame {
    std::string type;
    std::string protocolVersion;
    std::string requestID;
    std::string hostDeviceID;
    std::string clientDeviceID;
    std::string sessionID;
    std::string connectionInstanceID;
    std::string operationID;
    std::string requesterDeviceID;
    std::vector<std::string> acceptedFormats;
    std::int64_t maxBytes = 0;
    std::optional<std::string> knownContentSha256;

    bool operator==(const ClipboardPullRequestFrame&) const = default;
    platform::Json toJson() const;
    static ClipboardPullRequestFrame fromJson(const platform::Json& json); // throws JsonReadError
};

struct ClipboardPullResponseFrame {
    std::string type;
    std::string protocolVersion;
    std::string requestID;
    std::string hostDeviceID;
    std::string clientDeviceID;
    std::string sessionID;
    std::string connectionInstanceID;
    std::string operationID; // the pull's own; the payload follows under payloadOperationID
    bool available = false;
    std::string reason;
    std::optional<std::string> contentKind;
    std::optional<std::string> contentSha256;
    std::optional<std::int64_t> byteLength;
    std::optional<std::string> payloadOperationID;
    std::optional<std::string> reasonCode;

    bool operator==(const ClipboardPullResponseFrame&) const = default;
    // The four content keys are always written, as null when absent.
    platform::Json toJson() const;
    static ClipboardPullResponseFrame fromJson(const platform::Json& json);
};

// The content rules of received pull frames. This Mac does not serve or request
// pulls yet, so both refuse with ClipboardImageError::malformed(unavailableText).
namespace ClipboardPullValidator {
inline constexpr std::string_view unavailableText = "Clipboard pull is not available on this Mac.";

void validate(const ClipboardPullRequestFrame& request);
void validate(const ClipboardPullResponseFrame& response);
} // namespace ClipboardPullValidator

} // namespace quandrel
