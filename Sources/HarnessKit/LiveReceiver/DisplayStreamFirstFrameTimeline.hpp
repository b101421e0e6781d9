#pragma once

// How long a display stream takes to put its first picture on screen, split into
// the steps that lead there. Keeps only the instants it is given (monotonic ns).

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

enum class DisplayStreamFirstFramePhase {
    displaySessionReceived,
    dataChannelConnectStarted,
    dataChannelConnected,
    firstPacketReceived,
    firstFrameDecoded,
    firstFrameRendered,
};

inline constexpr std::array<DisplayStreamFirstFramePhase, 6> allDisplayStreamFirstFramePhases = {
    DisplayStreamFirstFramePhase::displaySessionReceived,
    DisplayStreamFirstFramePhase::dataChannelConnectStarted,
    DisplayStreamFirstFramePhase::dataChannelConnected,
    DisplayStreamFirstFramePhase::firstPacketReceived,
    DisplayStreamFirstFramePhase::firstFrameDecoded,
    DisplayStreamFirstFramePhase::firstFrameRendered,
};

std::string_view toString(DisplayStreamFirstFramePhase phase);
std::optional<DisplayStreamFirstFramePhase> parseDisplayStreamFirstFramePhase(std::string_view text);

struct DisplayStreamFirstFrameTimelineSnapshot {
    std::string operationId;
    std::string correlationId;
    std::map<DisplayStreamFirstFramePhase, std::int64_t> timestampsNs;

    bool operator==(const DisplayStreamFirstFrameTimelineSnapshot&) const = default;

    bool isComplete() const;
    // None when a phase is missing or `to` is before `from`.
    std::optional<double> elapsedMilliseconds(DisplayStreamFirstFramePhase from,
                                              DisplayStreamFirstFramePhase to) const;
    std::optional<double> totalMilliseconds() const;
    std::optional<double> connectMilliseconds() const;
    std::optional<double> connectedToFirstPacketMilliseconds() const;
    std::optional<double> firstPacketToDecodeMilliseconds() const;
    std::optional<double> decodeToRenderMilliseconds() const;
    // "First screen 0.05s · connect 20ms · packet 5ms · decode 8ms · render 16ms"
    std::optional<std::string> compactSummary() const;
    // 14 entries for one diagnostic row.
    std::map<std::string, std::string> diagnosticDetails() const;
};

// One per display session, shared between the threads that mark its steps.
class DisplayStreamFirstFrameTimeline {
public:
    DisplayStreamFirstFrameTimeline(std::string operationId, std::string correlationId,
                                    std::int64_t displaySessionReceivedAtNs);
    DisplayStreamFirstFrameTimeline(const DisplayStreamFirstFrameTimeline&) = delete;
    DisplayStreamFirstFrameTimeline& operator=(const DisplayStreamFirstFrameTimeline&) = delete;

    // CLOCK_MONOTONIC in nanoseconds.
    static std::int64_t nowNanoseconds();

    // True when the phase had no instant yet; the first instant is never replaced.
    bool mark(DisplayStreamFirstFramePhase phase, std::int64_t atNs);
    DisplayStreamFirstFrameTimelineSnapshot snapshot() const;

private:
    mutable std::mutex lock_;
    const std::string operationId_;
    const std::string correlationId_;
    std::map<DisplayStreamFirstFramePhase, std::int64_t> timestampsNs_;
};

} // namespace quandrel
