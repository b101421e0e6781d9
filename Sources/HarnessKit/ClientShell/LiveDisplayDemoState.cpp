#include "HarnessKit/ClientShell/LiveDisplayDemoState.hpp"

#include "Platform/Core/EnumWords.hpp"
#include "Platform/Text/Text.hpp"

namespace quandrel {

namespace {

constexpr platform::EnumWordTable<LiveDisplayDemoPhase, 5> phaseWords = {{
    {LiveDisplayDemoPhase::idle, "idle"},
    {LiveDisplayDemoPhase::handoffReady, "handoff_ready"},
    {LiveDisplayDemoPhase::pairingConnected, "pairing_connected"},
    {LiveDisplayDemoPhase::frameReady, "frame_ready"},
    {LiveDisplayDemoPhase::failed, "failed"},
}};

} // namespace

std::string_view toString(LiveDisplayDemoPhase phase) {
    return platform::enumWord(phaseWords, phase);
}
std::optional<LiveDisplayDemoPhase> parseLiveDisplayDemoPhase(std::string_view rawValue) {
    return platform::parseEnumWord(phaseWords, rawValue);
}

LiveDisplayDemoState LiveDisplayDemoState::ready(const DemoLiveSessionHandoffReadiness& readiness) {
    const auto& frame = readiness.expectedDisplayFrame;
    LiveDisplayDemoState state;
    state.phase = LiveDisplayDemoPhase::handoffReady;
    state.pairingTarget = readiness.pairingTarget;
    state.displayTarget = readiness.displayTarget;
    state.pairingId = readiness.expectedChallenge.pairingId;
    state.pinDisplay = readiness.expectedChallenge.pinDisplay;
    state.expectedDisplaySessionId = frame.sessionId;
    state.expectedDisplayStreamId = frame.streamId;
    state.expectedDisplayDimensions =
        frame.width > 0 && frame.height > 0
            ? platform::decimal(frame.width) + "x" + platform::decimal(frame.height)
            : std::string(pendingDimensions);
    state.expectedDisplayCodec = frame.codec;
    state.expectedDisplayPixelFormat = frame.pixelFormat;
    state.expectedDisplayByteLength =
        frame.byteLength > 0 ? platform::decimal(frame.byteLength) : std::string(pendingBytes);
    state.expectedDisplayMarker = frame.marker;
    state.expectedDisplaySource = frame.source;
    return state;
}

LiveDisplayDemoState
LiveDisplayDemoState::pairingConnected(const PairingTcpClientResult& result) const {
    LiveDisplayDemoState next = *this;
    next.phase = LiveDisplayDemoPhase::pairingConnected;
    next.pairingTarget = DemoLiveSessionEndpoint{result.host, static_cast<std::int64_t>(result.port)};
    next.pairingId = result.challenge.pairingId;
    next.pinDisplay = result.challenge.pinDisplay;
    next.failureReason.reset();
    return next;
}

LiveDisplayDemoState LiveDisplayDemoState::frameReady(const DisplayFrameTcpClientResult& result) const {
    LiveDisplayDemoState next = *this;
    next.phase = LiveDisplayDemoPhase::frameReady;
    next.displayTarget = DemoLiveSessionEndpoint{result.host, static_cast<std::int64_t>(result.port)};
    next.preview = result.preview;
    next.receivedFrameBytes = result.receivedFrameBytes;
    next.failureReason.reset();
    return next;
}

LiveDisplayDemoState LiveDisplayDemoState::failed(std::string reason) const {
    LiveDisplayDemoState next = *this;
    next.phase = LiveDisplayDemoPhase::failed;
    next.failureReason = platform::trimWhitespaceAndNewlines(reason).empty() ? std::string("Unknown failure.")
                                                                             : std::move(reason);
    return next;
}

} // namespace quandrel
