#pragma once

// The clipboard part of the feature snapshot: the phase of the one current
// clipboard operation, what the interface says about it, and its preview.

#include "Platform/Core/Bytes.hpp"
#include "Core/Clipboard/ClipboardImageTransfer.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

enum class ClipboardPhase { idle, sent, offered, accepted, applied, declined, failed };

namespace ClipboardPhases {
inline constexpr std::array allCases = {ClipboardPhase::idle,    ClipboardPhase::sent,
                                        ClipboardPhase::offered, ClipboardPhase::accepted,
                                        ClipboardPhase::applied, ClipboardPhase::declined,
                                        ClipboardPhase::failed};
}

std::string_view toString(ClipboardPhase phase);
std::optional<ClipboardPhase> parseClipboardPhase(std::string_view rawValue);

// Which line the interface shows beside the phase.
enum class ClipboardMessageKind {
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
struct ClipboardOfferPreview {
    std::string format;
    Bytes thumbnailPNG; // empty when the offer's thumbnail is not valid base64
    std::int64_t thumbnailWidth = 0;
    std::int64_t thumbnailHeight = 0;
    std::int64_t pixelWidth = 0;
    std::int64_t pixelHeight = 0;
    std::int64_t byteLength = 0;

    // Of an image offer, sent or received.
    static ClipboardOfferPreview fromOffer(const ClipboardImageOfferFrame& offer);

    bool operator==(const ClipboardOfferPreview&) const = default;
};

struct ClipboardSnapshot {
    ClipboardPhase phase = ClipboardPhase::idle;
    std::optional<std::string> operationID;
    std::string previewText; // of a text offer; empty for images and once failed
    std::optional<std::string>
        acceptedText; // the full text of an incoming offer until it is applied or declined
    ClipboardMessageKind kind = ClipboardMessageKind::readyToSelect;
    std::optional<ClipboardOfferPreview> image;

    // Nothing under way.
    static ClipboardSnapshot idle() { return {}; }
    bool isImage() const { return image.has_value(); }

    bool operator==(const ClipboardSnapshot&) const = default;
};

} // namespace quandrel
