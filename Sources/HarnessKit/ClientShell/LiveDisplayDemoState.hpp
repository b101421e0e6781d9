#pragma once

// One live display demo run against a Windows host: the hand-off readiness, the
// pairing connection, the first display frame, or a failure. Plain values; the
// factories never check the phase they start from.

#include "QuandrelApple/Display/DisplayFramePreviewCore.hpp"
#include "QuandrelHarnessKit/ClientShell/DisplayFrameTcpClientResult.hpp"
#include "QuandrelHarnessKit/Discovery/PairingTcpClient.hpp"
#include "QuandrelHarnessKit/HarnessSupport/AppleMvpLiveSessionHandoffReadiness.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

enum class MacLiveDisplayDemoPhase { idle, handoffReady, pairingConnected, frameReady, failed };

namespace MacLiveDisplayDemoPhases {
inline constexpr std::array allCases = {MacLiveDisplayDemoPhase::idle, MacLiveDisplayDemoPhase::handoffReady,
                                        MacLiveDisplayDemoPhase::pairingConnected,
                                        MacLiveDisplayDemoPhase::frameReady, MacLiveDisplayDemoPhase::failed};
}

std::string_view toString(MacLiveDisplayDemoPhase phase);
std::optional<MacLiveDisplayDemoPhase> parseMacLiveDisplayDemoPhase(std::string_view rawValue);

struct MacLiveDisplayDemoState {
    static constexpr std::string_view pendingDimensions = "pending_real_capture_dimensions";
    static constexpr std::string_view pendingBytes = "pending_real_capture_bytes";

    MacLiveDisplayDemoPhase phase = MacLiveDisplayDemoPhase::idle;
    std::optional<MvpLiveSessionEndpoint> pairingTarget;
    std::optional<MvpLiveSessionEndpoint> displayTarget;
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

    static MacLiveDisplayDemoState idle() { return {}; }
    // Starts the run over from the hand-off, whatever came before.
    static MacLiveDisplayDemoState ready(const AppleMvpLiveSessionHandoffReadiness& readiness);

    MacLiveDisplayDemoState pairingConnected(const PairingTcpClientResult& result) const;
    MacLiveDisplayDemoState frameReady(const DisplayFrameTcpClientResult& result) const;
    // A blank reason becomes "Unknown failure."; any other is kept untrimmed.
    MacLiveDisplayDemoState failed(std::string reason) const;

    bool operator==(const MacLiveDisplayDemoState&) const = default;
};

} // namespace quandrel
