#pragma once

// This machine as viewer of a peer's shared screen: the viewer's state, the
// coordinator that decides every change of it, and the runtime that receives the
// media. Until the viewer is built no operation begins: the coordinator only
// closes, and the runtime has nothing to stop.

#include "QuandrelMacUnified/Screen/MacUnifiedScreenWire.hpp"

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

enum class MacUnifiedViewerPhase {
    unavailable,
    available,
    connecting,
    waitingForFirstFrame,
    rendering,
    stopped,
    failed
};

namespace MacUnifiedViewerPhases {
inline constexpr std::array allCases = {
    MacUnifiedViewerPhase::unavailable, MacUnifiedViewerPhase::available,
    MacUnifiedViewerPhase::connecting,  MacUnifiedViewerPhase::waitingForFirstFrame,
    MacUnifiedViewerPhase::rendering,   MacUnifiedViewerPhase::stopped,
    MacUnifiedViewerPhase::failed};
}

std::string_view toString(MacUnifiedViewerPhase phase);
std::optional<MacUnifiedViewerPhase> parseMacUnifiedViewerPhase(std::string_view rawValue);

struct MacUnifiedViewerSnapshot {
    MacUnifiedViewerPhase phase = MacUnifiedViewerPhase::unavailable;
    std::optional<std::string> viewerOperationID;
    std::optional<MacUnifiedScreenOfferFrame> offer;
    std::int64_t decodedFrameCount = 0;
    std::int64_t packetCount = 0;
    std::int64_t keyframeCount = 0;
    std::optional<std::string> lastError;

    static MacUnifiedViewerSnapshot unavailable() { return {}; }

    bool operator==(const MacUnifiedViewerSnapshot&) const = default;
};

enum class MacUnifiedViewerTransitionCode {
    applied,
    invalidWorkspace,
    wrongRole,
    invalidState,
    staleOperation
};

struct MacUnifiedViewerTransition {
    MacUnifiedViewerTransitionCode code = MacUnifiedViewerTransitionCode::invalidState;
    MacUnifiedViewerSnapshot snapshot;
    std::string message;

    bool applied() const { return code == MacUnifiedViewerTransitionCode::applied; }
    bool operator==(const MacUnifiedViewerTransition&) const = default;
};

class MacUnifiedViewerCoordinator {
public:
    MacUnifiedViewerCoordinator() = default;
    MacUnifiedViewerCoordinator(const MacUnifiedViewerCoordinator&) = delete;
    MacUnifiedViewerCoordinator& operator=(const MacUnifiedViewerCoordinator&) = delete;

    MacUnifiedViewerSnapshot snapshot() const;
    // Ends the viewer operation; with `clearScreen` also forgets the offer.
    MacUnifiedViewerTransition close(bool clearScreen);

private:
    mutable std::mutex lock_;
    MacUnifiedViewerSnapshot value_;
};

class MacUnifiedViewerRuntime {
public:
    MacUnifiedViewerRuntime() = default;
    MacUnifiedViewerRuntime(const MacUnifiedViewerRuntime&) = delete;
    MacUnifiedViewerRuntime& operator=(const MacUnifiedViewerRuntime&) = delete;

    // Cancels the media receive and forgets the operation.
    void stop();
};

} // namespace quandrel
