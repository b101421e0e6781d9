#pragma once

// One live display demo run against a Windows host: the hand-off readiness, the
// pairing connection, the first display frame, or a failure. Plain values; the
// factories never check the phase they start from.

#include "Core/Display/DisplayFramePreviewCore.hpp"
#include "HarnessKit/ClientShell/DisplayFrameTcpClientResult.hpp"
#include "HarnessKit/Discovery/PairingTcpClient.hpp"
#include "HarnessKit/HarnessSupport/DemoLiveSessionHandoffReadiness.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

enum class LiveDisplayDemoPhase { idle, handoffReady, pairingConnected, frameReady, failed };

namespace LiveDisplayDemoPhases {
inline constexpr std::array allCases = {LiveDisplayDemoPhase::idle, LiveDisplayDemoPhase::handoffReady,
                                        LiveDisplayDemoPhase::pairingConnected,
                                        LiveDisplayDemoPhase::frameReady, LiveDisplayDemoPhase::failed};
}

std::string_view toString(LiveDisplayDemoPhase phase);
std::optional<LiveDisplayDemoPhase> parseLiveDisplayDemoPhase(std::string_view rawValue);

struct LiveDisplayDemoState {
    static constexpr std::string_view pendingDimensions = "pending_real_capture_dimensions";
    static constexpr std::string_view pendingBytes = "pending_real_capture_bytes";

    LiveDisplayDemoPhase phase = LiveDisplayDemoPhase::idle;
    std::optional<DemoLiveSessionEndpoint> pairingTarget;
    std::optional<DemoLiveSessionEndpoint> displayTarget;
    std::optional<std::string> pairingId;
    std::optional<std::string> pinDisplay;
    // Texts, so a fact not known yet can show a pending marker in the same field.
    std::optional<std::string> expectedDisplaySessionId;
    std::optional<std::string> expectedDisplayStreamId;
    std::optional<std::string> expectedDisplayDimensions;
    std::optional<std::string> expectedDisplayCodec;
    std::optional<std::string> expectedDisplayPixelFormat;
    std::optional<std::string> expectedDisplayByteLength;
    std::optional<std::string> expectedDisplayMarker;
    std::optional<std::string> expectedDisplaySource;
    std::optional<DisplayFramePreview> preview;
    std::optional<std::int64_t> receivedFrameBytes;
    std::optional<std::string> failureReason;

    static LiveDisplayDemoState idle() { return {}; }
    // Starts the run over from the hand-off, whatever came before.
    static LiveDisplayDemoState ready(const DemoLiveSessionHandoffReadiness& readiness);

    LiveDisplayDemoState pairingConnected(const PairingTcpClientResult& result) const;
    LiveDisplayDemoState frameReady(const DisplayFrameTcpClientResult& result) const;
    // A blank reason becomes "Unknown failure."; any other is kept untrimmed.
    LiveDisplayDemoState failed(std::string reason) const;

    bool operator==(const LiveDisplayDemoState&) const = default;
};

} // namespace quandrel
