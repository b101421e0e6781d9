#pragma once

// The state of the Mac-as-client shell and the operations that update it. For
// now: the identity the client presents to a Windows host and the display
// preview of the last still frame it took.

#include "QuandrelApple/Display/DisplayFramePreviewCore.hpp"
#include "QuandrelApple/Protocol/AppleClientPlatform.hpp"
#include "QuandrelApple/Protocol/ProtocolModels.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

// Who this device is when it acts as a client of a Windows host.
struct AppleClientIdentity {
    AppleClientPlatform platform = AppleClientPlatform::macOS;
    std::string deviceId;
    std::string displayName;
    std::string protocolVersion;
    std::vector<std::string> capabilities; // in the order offered

    bool operator==(const AppleClientIdentity&) const = default;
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

    bool operator==(const DisplayPreviewState&) const = default;
};

struct MacClientShellSnapshot {
    AppleClientIdentity identity;
    DisplayPreviewState displayPreview;

    bool operator==(const MacClientShellSnapshot&) const = default;
};

// A value: each record operation replaces one part of the snapshot and returns it.
class MacClientShellViewModel {
public:
    // Every sub-state starts idle.
    explicit MacClientShellViewModel(AppleClientIdentity identity);

    const MacClientShellSnapshot& snapshot() const { return snapshot_; }

    // Checks the frame and makes it the display preview; a refused frame throws
    // its DisplayFramePreviewError and leaves the model as it was.
    DisplayPreviewState recordDisplayFrame(const DisplayFrame& frame);

private:
    MacClientShellSnapshot snapshot_;
};

} // namespace quandrel
