#pragma once

// The state of the Mac-as-client shell and the operations that update it. For
// now: the identity the client presents to a Windows host, the clipboard offer
// it was shown and the display preview of the last still frame it took.

#include "QuandrelApple/ClientShell/AppleClientIdentity.hpp"
#include "QuandrelApple/Display/DisplayFramePreviewCore.hpp"
#include "QuandrelApple/Protocol/AppleClientPlatform.hpp"
#include "QuandrelApple/Protocol/ProtocolModels.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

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

    bool operator==(const DisplayPreviewState&) const = default;
};

enum class ClipboardClientPhase { idle, offerReceived, requestPrepared, failed };

namespace ClipboardClientPhases {
inline constexpr std::array allCases = {ClipboardClientPhase::idle, ClipboardClientPhase::offerReceived,
                                        ClipboardClientPhase::requestPrepared, ClipboardClientPhase::failed};
}

std::string_view toString(ClipboardClientPhase phase);
std::optional<ClipboardClientPhase> parseClipboardClientPhase(std::string_view rawValue);

struct ClipboardClientState {
    ClipboardClientPhase phase = ClipboardClientPhase::idle;
    std::optional<ClipboardOffer> offer;
    std::optional<ClipboardRequest> request;
    std::optional<std::string> payloadPreview;
    std::optional<std::string> failureReason;

    static ClipboardClientState idle() { return {}; }

    bool operator==(const ClipboardClientState&) const = default;
};

struct MacClientShellSnapshot {
    AppleClientIdentity identity;
    ClipboardClientState clipboard;
    DisplayPreviewState displayPreview;

    bool operator==(const MacClientShellSnapshot&) const = default;
};

// A value: each record operation replaces one part of the snapshot and returns it.
class MacClientShellViewModel {
public:
    // Every sub-state starts idle.
    explicit MacClientShellViewModel(AppleClientIdentity identity);

    const MacClientShellSnapshot& snapshot() const { return snapshot_; }

    // Checks the offer and decodes its text (ClipboardClientError on failure, and the
    // model stays as it was); the clipboard becomes "offer_received" with the offer
    // and, as preview, its preview text or else the decoded text.
    ClipboardClientState recordClipboardOffer(const ClipboardOffer& offer);

    // Checks the frame and makes it the display preview; a refused frame throws
    // its DisplayFramePreviewError and leaves the model as it was.
    DisplayPreviewState recordDisplayFrame(const DisplayFrame& frame);

private:
    MacClientShellSnapshot snapshot_;
};

} // namespace quandrel
