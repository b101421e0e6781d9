#pragma once

// The text clipboard frames: the offer that carries the whole text, the receiving
// side's decision, and the state once the offer was applied, declined or failed.
// Built from an owner; read back from JSON with presence and JSON types checked
// only (the feature validator judges the values).

#include "Core/Protocol/WorkspaceOperationHead.hpp"
#include "Workspace/Features/FeatureWireContracts.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

struct ClipboardOfferFrame : WorkspaceOperationHead {
    static constexpr std::int64_t maxTextBytes = 65'536;
    static constexpr std::string_view tooLargeText = "Clipboard text is larger than 64 KB.";

    std::string senderDeviceID;
    std::string format;
    std::int64_t byteLength = 0; // of the UTF-8 text
    std::string sha256;          // lower-case hex of the UTF-8 bytes
    std::string payloadBase64;
    std::string previewText;

    ClipboardOfferFrame() = default;
    // Throws WorkspaceWireError::malformed(tooLargeText) above 65,536 UTF-8 bytes.
    ClipboardOfferFrame(const OperationOwner& owner, std::string senderDeviceID,
                                  std::string_view text);

    bool operator==(const ClipboardOfferFrame&) const = default;
    platform::Json toJson() const;
    static ClipboardOfferFrame fromJson(const platform::Json& json); // throws JsonReadError
};

struct ClipboardDecisionFrame : WorkspaceOperationHead {
    bool accepted = false;
    std::string message;
    std::optional<std::string> reasonCode;

    ClipboardDecisionFrame() = default;
    ClipboardDecisionFrame(const OperationOwner& owner, bool accepted,
                                     std::string message, std::optional<std::string> reasonCode);

    bool operator==(const ClipboardDecisionFrame&) const = default;
    platform::Json toJson() const;
    static ClipboardDecisionFrame fromJson(const platform::Json& json);
};

// "applied", "declined" or "failed" on the wire; the builder takes any word.
struct ClipboardStateFrame : WorkspaceOperationHead {
    std::string state;
    std::string message;
    std::optional<std::string> reasonCode;

    ClipboardStateFrame() = default;
    ClipboardStateFrame(const OperationOwner& owner, std::string state,
                                  std::string message, std::optional<std::string> reasonCode);

    bool operator==(const ClipboardStateFrame&) const = default;
    platform::Json toJson() const;
    static ClipboardStateFrame fromJson(const platform::Json& json);
};

static_assert(OperationFrame<ClipboardOfferFrame>);
static_assert(OperationFrame<ClipboardDecisionFrame>);
static_assert(OperationFrame<ClipboardStateFrame>);

} // namespace quandrel
