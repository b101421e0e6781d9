#pragma once

// The clipboard part of the feature snapshot: the phase of the one current
// clipboard operation, what the interface says about it, and its preview.

#include "Platform/Core/Bytes.hpp"
#include "QuandrelApple/Clipboard/ClipboardImageTransfer.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

enum class MacUnifiedClipboardPhase { idle, sent, offered, accepted, applied, declined, failed };

namespace MacUnifiedClipboardPhases {
inline constexpr std::array allCases = {MacUnifiedClipboardPhase::idle,    MacUnifiedClipboardPhase::sent,
                                        MacUnifiedClipboardPhase::offered, MacUnifiedClipboardPhase::accepted,
                                        MacUnifiedClipboardPhase::applied, MacUnifiedClipboardPhase::declined,
                                        MacUnifiedClipboardPhase::failed};
}

std::string_view toString(MacUnifiedClipboardPhase phase);
std::optional<MacUnifiedClipboardPhase> parseMacUnifiedClipboardPhase(std::string_view rawValue);

// Which line the interface shows beside the phase.
enum class MacUnifiedClipboardMessageKind {
    readyToSelect,
    waitingAccept,
    acceptThenCopy,
    remoteAcceptedWaitingCopy,
    acceptedNotWritten,
    declined,
    sendFailed,
    cancelled,
    appliedLocal,
    appliedRemote,
};

// What the interface shows of an image offer.
struct MacUnifiedClipboardImagePreview {
    std::string format;
    Bytes thumbnailPNG; // empty when the offer's thumbnail is not valid base64
    std::int64_t thumbnailWidth = 0;
    std::int64_t thumbnailHeight = 0;
    std::int64_t pixelWidth = 0;
    std::int64_t pixelHeight = 0;
    std::int64_t byteLength = 0;

    // Of an image offer, sent or received.
    static MacUnifiedClipboardImagePreview fromOffer(const ClipboardImageOfferFrame& offer);

    bool operator==(const MacUnifiedClipboardImagePreview&) const = default;
};

struct MacUnifiedClipboardSnapshot {
    MacUnifiedClipboardPhase phase = MacUnifiedClipboardPhase::idle;
    std::optional<std::string> operationID;
    std::string previewText; // of a text offer; empty for images and once failed
    std::optional<std::string>
        acceptedText; // the full text of an incoming offer until it is applied or declined
    MacUnifiedClipboardMessageKind kind = MacUnifiedClipboardMessageKind::readyToSelect;
    std::optional<MacUnifiedClipboardImagePreview> image;

    // Nothing under way.
    static MacUnifiedClipboardSnapshot idle() { return {}; }
    bool isImage() const { return image.has_value(); }

    bool operator==(const MacUnifiedClipboardSnapshot&) const = default;
};

} // namespace quandrel
