#include "QuandrelHarnessKit/ClientShell/MacLiveDisplayDemoState.hpp"

#include "Platform/Core/EnumWords.hpp"
#include "Platform/Text/Text.hpp"

namespace quandrel {

namespace {

constexpr platform::EnumWordTable<MacLiveDisplayDemoPhase, 5> phaseWords = {{
    {MacLiveDisplayDemoPhase::idle, "idle"},
    {MacLiveDisplayDemoPhase::handoffReady, "handoff_ready"},
    {MacLiveDisplayDemoPhase::pairingConnected, "pairing_connected"},
    {MacLiveDisplayDemoPhase::frameReady, "frame_ready"},
    {MacLiveDisplayDemoPhase::failed, "failed"},
}};

} // namespace

std::string_view toString(MacLiveDisplayDemoPhase phase) {
    return platform::enumWord(phaseWords, phase);
}
std::optional<MacLiveDisplayDemoPhase> parseMacLiveDisplayDemoPhase(std::string_view rawValue) {
    return platform::parseEnumWord(phaseWords, rawValue);
}

MacLiveDisplayDemoState MacLiveDisplayDemoState::ready(const AppleMvpLiveSessionHandoffReadiness& readiness) {
    const auto& frame = readiness.expectedDisplayFrame;
    MacLiveDisplayDemoState state;
    state.phase = MacLiveDisplayDemoPhase::handoffReady;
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

MacLiveDisplayDemoState
MacLiveDisplayDemoState::pairingConnected(const PairingTcpClientResult& result) const {
    MacLiveDisplayDemoState next = *this;
    next.phase = MacLiveDisplayDemoPhase::pairingConnected;
    next.pairingTarget = MvpLiveSessionEndpoint{result.host, static_cast<std::int64_t>(result.port)};
    next.pairingId = result.challenge.pairingId;
    next.pinDisplay = result.challenge.pinDisplay;
    next.failureReason.reset();
    return next;
}

MacLiveDisplayDemoState MacLiveDisplayDemoState::frameReady(const DisplayFrameTcpClientResult& result) const {
    MacLiveDisplayDemoState next = *this;
    next.phase = MacLiveDisplayDemoPhase::frameReady;
    next.displayTarget = MvpLiveSessionEndpoint{result.host, static_cast<std::int64_t>(result.port)};
    next.preview = result.preview;
    next.receivedFrameBytes = result.receivedFrameBytes;
    next.failureReason.reset();
    return next;
}

MacLiveDisplayDemoState MacLiveDisplayDemoState::failed(std::string reason) const {
    MacLiveDisplayDemoState next = *this;
    next.phase = MacLiveDisplayDemoPhase::failed;
    next.failureReason = platform::trimWhitespaceAndNewlines(reason).empty() ? std::string("Unknown failure.")
                                                                             : std::move(reason);
    return next;
}

} // namespace quandrel
