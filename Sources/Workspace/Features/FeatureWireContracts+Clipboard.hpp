#pragma once

// The text clipboard frames: the offer that carries the whole text, the receiving
// side's decision, and the state once the offer was applied, declined or failed.
// Built from an owner; read back from JSON with presence and JSON types checked
// only (the feature validator judges the values).

#include "QuandrelApple/Protocol/WorkspaceOperationHead.hpp"
#include "QuandrelMacUnified/Features/MacUnifiedFeatureWireContracts.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

struct MacUnifiedClipboardOfferFrame : WorkspaceOperationHead {
    static constexpr std::int64_t maxTextBytes = 65'536;
    static constexpr std::string_view tooLargeText = "Clipboard text is larger than 64 KB.";

    std::string senderDeviceID;
    std::string format;
    std::int64_t byteLength = 0; // of the UTF-8 text
    std::string sha256;          // lower-case hex of the UTF-8 bytes
    std::string payloadBase64;
    std::string previewText;

    MacUnifiedClipboardOfferFrame() = default;
    // Throws MacUnifiedWorkspaceWireError::malformed(tooLargeText) above 65,536 UTF-8 bytes.
    MacUnifiedClipboardOfferFrame(const MacUnifiedOperationOwner& owner, std::string senderDeviceID,
                                  std::string_view text);

    bool operator==(const MacUnifiedClipboardOfferFrame&) const = default;
    platform::Json toJson() const;
    static MacUnifiedClipboardOfferFrame fromJson(const platform::Json& json); // throws JsonReadError
};

struct MacUnifiedClipboardDecisionFrame : WorkspaceOperationHead {
    bool accepted = false;
    std::string message;
    std::optional<std::string> reasonCode;

    MacUnifiedClipboardDecisionFrame() = default;
    MacUnifiedClipboardDecisionFrame(const MacUnifiedOperationOwner& owner, bool accepted,
                                     std::string message, std::optional<std::string> reasonCode);

    bool operator==(const MacUnifiedClipboardDecisionFrame&) const = default;
    platform::Json toJson() const;
    static MacUnifiedClipboardDecisionFrame fromJson(const platform::Json& json);
};

// "applied", "declined" or "failed" on the wire; the builder takes any word.
struct MacUnifiedClipboardStateFrame : WorkspaceOperationHead {
    std::string state;
    std::string message;
    std::optional<std::string> reasonCode;

    MacUnifiedClipboardStateFrame() = default;
    MacUnifiedClipboardStateFrame(const MacUnifiedOperationOwner& owner, std::string state,
                                  std::string message, std::optional<std::string> reasonCode);

    bool operator==(const MacUnifiedClipboardStateFrame&) const = default;
    platform::Json toJson() const;
    static MacUnifiedClipboardStateFrame fromJson(const platform::Json& json);
};

static_assert(MacUnifiedOperationFrame<MacUnifiedClipboardOfferFrame>);
static_assert(MacUnifiedOperationFrame<MacUnifiedClipboardDecisionFrame>);
static_assert(MacUnifiedOperationFrame<MacUnifiedClipboardStateFrame>);

} // namespace quandrel
