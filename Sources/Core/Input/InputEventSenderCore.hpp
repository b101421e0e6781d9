#pragma once

// The legacy bridge session's "input.event" messages: checking and writing them
// with strictly increasing identifiers, the receive-side statistics of one input
// session, and a deterministic replay of a recorded event list through both.

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Error.hpp"
#include "Core/Protocol/ProtocolModels.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quandrel {

class InputEventSenderError : public Error {
public:
    enum class Case {
        unsupportedType,
        invalidCoordinate,
        invalidPressure,
        invalidTimestamp,
        nonMonotonicEventId,
        receiveTimestampBeforeEvent,
        sessionMismatch,
        missingSessionId,
    };

    Case kind;
    std::string text;     // type; expected session
    std::string actual;   // actual session
    double x = 0;         // coordinate x; pressure
    double y = 0;         // coordinate y
    std::int64_t timestampNs = 0;
    std::uint64_t current = 0; // event id
    std::uint64_t previous = 0;

    static InputEventSenderError unsupportedType(std::string type);
    static InputEventSenderError invalidCoordinate(double x, double y);
    static InputEventSenderError invalidPressure(double pressure);
    static InputEventSenderError invalidTimestamp(std::int64_t timestampNs);
    static InputEventSenderError nonMonotonicEventId(std::uint64_t current, std::uint64_t previous);
    static InputEventSenderError receiveTimestampBeforeEvent(std::uint64_t eventId);
    static InputEventSenderError sessionMismatch(std::string expected, std::string actual);
    static InputEventSenderError missingSessionId();

    // NaN payloads compare equal to NaN, so an error equals its copy.
    bool operator==(const InputEventSenderError& other) const;

private:
    InputEventSenderError(Case c, std::string description);
};

// Checks and writes events; the identifier of each must be above the last one
// this sender wrote, for as long as it lives.
class InputEventSenderCore {
public:
    InputEventSenderCore() = default;

    std::optional<std::uint64_t> lastEventId() const { return lastEventId_; }

    // The field rules, in order; throws the first failing one.
    static void validate(const InputEvent& event);
    // The event as compact sorted-key JSON. An identifier that passed the order
    // check counts as the last one even when writing then fails.
    Bytes encode(const InputEvent& event);
    // The messages of the events in order; the first failure throws and drops them,
    // keeping the identifiers already taken.
    std::vector<Bytes> encodeStream(const std::vector<InputEvent>& events);

private:
    std::optional<std::uint64_t> lastEventId_;
};

struct InputEventDiagnosticsSnapshot {
    std::string sessionId;
    std::int64_t eventCount = 0;
    std::optional<std::uint64_t> lastEventId;
    std::optional<std::uint64_t> highestEventId;
    std::optional<InputEventSource> lastSource;
    std::optional<InputEventPhase> lastPhase;
    std::optional<double> lastX;
    std::optional<double> lastY;
    std::optional<std::int64_t> lastLatencyUs;
    double averageLatencyUs = 0; // over every recorded event
    std::int64_t p95LatencyUs = 0; // over the newest latencyWindow events
    std::int64_t outOfOrderCount = 0;
    std::map<InputEventSource, std::int64_t> countBySource;
    std::map<InputEventPhase, std::int64_t> countByPhase;

    bool operator==(const InputEventDiagnosticsSnapshot&) const = default;
};

// Receive-side statistics of one input session. The 95th percentile is taken over
// the newest `latencyWindow` latencies, kept in two ordered halves so that each
// record costs O(log n) and memory stays bounded; the average covers every event.
class InputEventDiagnosticsAccumulator {
public:
    static constexpr std::size_t latencyWindow = 4096;

    explicit InputEventDiagnosticsAccumulator(std::string sessionId); // throws missingSessionId

    // Records one event received at `receivedAtNs` (the time base of its
    // timestampNs) and returns the snapshot after it; a refused event changes nothing.
    InputEventDiagnosticsSnapshot record(const InputEvent& event, std::int64_t receivedAtNs);
    InputEventDiagnosticsSnapshot snapshot() const;

private:
    void keepLatency(std::int64_t latencyUs);
    void rebalance();

    std::string sessionId_;
    std::map<InputEventSource, std::int64_t> countBySource_;
    std::map<InputEventPhase, std::int64_t> countByPhase_;
    std::int64_t eventCount_ = 0;
    // The sum of every latency as two 64-bit words: latencies are never negative.
    std::uint64_t latencySumLow_ = 0;
    std::uint64_t latencySumHigh_ = 0;
    std::deque<std::int64_t> window_;   // newest last
    std::multiset<std::int64_t> lower_; // the ceil(0.95 n) smallest of the window
    std::multiset<std::int64_t> upper_; // the rest
    std::optional<std::uint64_t> highestEventId_;
    std::optional<std::uint64_t> lastEventId_;
    std::optional<InputEventSource> lastSource_;
    std::optional<InputEventPhase> lastPhase_;
    std::optional<double> lastX_;
    std::optional<double> lastY_;
    std::optional<std::int64_t> lastLatencyUs_;
    std::int64_t outOfOrderCount_ = 0;
};

namespace InputEventSampleStream {
inline constexpr std::string_view sessionId = "session-001";
inline constexpr std::array<std::int64_t, 3> receiveTimestampsNs = {2'500'000, 4'000'000, 6'500'000};
std::vector<InputEvent> deterministicEvents(std::string_view sessionId);
} // namespace InputEventSampleStream

class InputEventReplayError : public Error {
public:
    enum class Case { invalidBatchSize, timestampCountMismatch };

    Case kind;
    std::int64_t batchSize = 0;
    std::int64_t events = 0;
    std::int64_t receiveTimestamps = 0;

    static InputEventReplayError invalidBatchSize(std::int64_t batchSize);
    static InputEventReplayError timestampCountMismatch(std::int64_t events, std::int64_t receiveTimestamps);

    bool operator==(const InputEventReplayError& other) const {
        return kind == other.kind && batchSize == other.batchSize && events == other.events &&
               receiveTimestamps == other.receiveTimestamps;
    }

private:
    InputEventReplayError(Case c, std::string description);
};

struct InputEventReplayBatch {
    std::int64_t index = 0; // 1-based
    std::vector<InputEvent> events;

    bool operator==(const InputEventReplayBatch&) const = default;
};

struct InputEventReplayPlan {
    std::string sessionId;
    std::vector<InputEventReplayBatch> batches;
    std::vector<std::int64_t> receiveTimestampsNs;

    InputEventReplayPlan() = default;
    // Throws InputEventReplayError.
    InputEventReplayPlan(std::string sessionId, const std::vector<InputEvent>& events,
                         std::vector<std::int64_t> receiveTimestampsNs, std::int64_t batchSize);
    // The sample stream of "session-001" with its receive times.
    static InputEventReplayPlan deterministic(std::int64_t batchSize);

    bool operator==(const InputEventReplayPlan&) const = default;
};

struct InputEventReplayResult {
    InputEventReplayPlan plan;
    std::vector<Bytes> encodedFrames;
    std::vector<InputEvent> decodedEvents;
    InputEventDiagnosticsSnapshot snapshot;

    std::size_t replayedEventCount() const { return decodedEvents.size(); }
    std::size_t batchCount() const { return plan.batches.size(); }
    std::size_t totalEncodedBytes() const;

    bool operator==(const InputEventReplayResult&) const = default;
};

// Encodes every batch with one sender, decodes each frame back and records it
// with its receive time; any error aborts the replay unchanged.
class InputEventReplayCore {
public:
    InputEventReplayResult replay(const InputEventReplayPlan& plan) const;
};

} // namespace quandrel
