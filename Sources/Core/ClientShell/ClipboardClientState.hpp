#pragma once

// The text clipboard exchange and the still-frame preview as the client shell
// mirrors them: the offer received, the request prepared in answer, the last
// frame decoded, or why it failed. Plain values, built by their factories.

#include "Core/Display/DisplayFramePreviewCore.hpp"
#include "Core/Protocol/ProtocolModels.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

enum class ClipboardClientPhase { idle, offerReceived, requestPrepared, failed };

namespace ClipboardClientPhases {
inline constexpr std::array allCases = {ClipboardClientPhase::idle, ClipboardClientPhase::offerReceived,
                                        ClipboardClientPhase::requestPrepared, ClipboardClientPhase::failed};
}

std::string_view toString(ClipboardClientPhase phase);
std::optional<ClipboardClientPhase> parseClipboardClientPhase(std::string_view rawValue);

// A blank reason becomes "Unknown failure."; any other is kept untrimmed.
std::string normalizedClientFailureReason(std::string reason);

struct ClipboardClientState {
    ClipboardClientPhase phase = ClipboardClientPhase::idle;
    std::optional<ClipboardOffer> offer;
    std::optional<ClipboardRequest> request;
    std::optional<std::string> payloadPreview;
    std::optional<std::string> failureReason;

    static ClipboardClientState idle() { return {}; }
    // The offer's preview text when it carries one (even empty), else the payload text.
    static ClipboardClientState received(const ClipboardOffer& offer, std::string payloadText);
    // Checks nothing about the state it starts from.
    static ClipboardClientState requested(const ClipboardRequest& request, const ClipboardClientState& from);
    static ClipboardClientState failed(std::string reason);

    bool operator==(const ClipboardClientState&) const = default;
};

enum class DisplayPreviewPhase { idle, frameReady, failed };

namespace DisplayPreviewPhases {
inline constexpr std::array allCases = {DisplayPreviewPhase::idle, DisplayPreviewPhase::frameReady,
                                        DisplayPreviewPhase::failed};
}

std::string_view toString(DisplayPreviewPhase phase);
std::optional<DisplayPreviewPhase> parseDisplayPreviewPhase(std::string_view rawValue);

struct DisplayPreviewState {
    DisplayPreviewPhase phase = DisplayPreviewPhase::idle;
    std::optional<DisplayFramePreview> preview;
    std::optional<std::string> failureReason;

    static DisplayPreviewState idle() { return {}; }
    static DisplayPreviewState ready(DisplayFramePreview preview) {
        return {DisplayPreviewPhase::frameReady, std::move(preview), std::nullopt};
    }
    static DisplayPreviewState failed(std::string reason) {
        return {DisplayPreviewPhase::failed, std::nullopt, normalizedClientFailureReason(std::move(reason))};
    }

    bool operator==(const DisplayPreviewState&) const = default;
};

} // namespace quandrel
