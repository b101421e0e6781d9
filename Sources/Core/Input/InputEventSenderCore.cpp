#include "Core/Input/InputEventSenderCore.hpp"

#include "Platform/Json/Json.hpp"
#include "Platform/Text/Text.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace quandrel {

// ---- Errors ----

InputEventSenderError::InputEventSenderError(Case c, std::string description)
    : Error(std::move(description)), kind(c) {}

InputEventSenderError InputEventSenderError::unsupportedType(std::string type) {
    InputEventSenderError error(Case::unsupportedType, "InputEvent type is not supported: " + type);
    error.text = std::move(type);
    return error;
}

InputEventSenderError InputEventSenderError::invalidCoordinate(double x, double y) {
    InputEventSenderError error(Case::invalidCoordinate,
                                "InputEvent x and y must be normalized between 0 and 1: x=" +
                                    platform::shortestDecimal(x) + ", y=" + platform::shortestDecimal(y));
    error.x = x;
    error.y = y;
    return error;
}

InputEventSenderError InputEventSenderError::invalidPressure(double pressure) {
    InputEventSenderError error(Case::invalidPressure,
                                "InputEvent pressure cannot be negative: " + platform::shortestDecimal(pressure));
    error.x = pressure;
    return error;
}

InputEventSenderError InputEventSenderError::invalidTimestamp(std::int64_t timestampNs) {
    InputEventSenderError error(Case::invalidTimestamp,
                                "InputEvent timestamp_ns cannot be negative: " + platform::decimal(timestampNs));
    error.timestampNs = timestampNs;
    return error;
}

InputEventSenderError InputEventSenderError::nonMonotonicEventId(std::uint64_t current, std::uint64_t previous) {
    InputEventSenderError error(Case::nonMonotonicEventId, "InputEvent event_id must be monotonic: current=" +
                                                               platform::decimal(current) +
                                                               ", previous=" + platform::decimal(previous));
    error.current = current;
    error.previous = previous;
    return error;
}

InputEventSenderError InputEventSenderError::receiveTimestampBeforeEvent(std::uint64_t eventId) {
    InputEventSenderError error(Case::receiveTimestampBeforeEvent,
                                "InputEvent receive timestamp cannot be earlier than event timestamp: event_id=" +
                                    platform::decimal(eventId));
    error.current = eventId;
    return error;
}

InputEventSenderError InputEventSenderError::sessionMismatch(std::string expected, std::string actual) {
    InputEventSenderError error(Case::sessionMismatch,
                                "InputEvent session_id does not match diagnostics session: expected=" + expected +
                                    ", actual=" + actual);
    error.text = std::move(expected);
    error.actual = std::move(actual);
    return error;
}

InputEventSenderError InputEventSenderError::missingSessionId() {
    return InputEventSenderError(Case::missingSessionId, "InputEvent session_id is required.");
}

bool InputEventSenderError::operator==(const InputEventSenderError& other) const {
    const auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    return kind == other.kind && text == other.text && actual == other.actual && same(x, other.x) &&
           same(y, other.y) && timestampNs == other.timestampNs && current == other.current &&
           previous == other.previous;
}

InputEventReplayError::InputEventReplayError(Case c, std::string description)
    : Error(std::move(description)), kind(c) {}

InputEventReplayError InputEventReplayError::invalidBatchSize(std::int64_t batchSize) {
    InputEventReplayError error(Case::invalidBatchSize, "InputEventReplay batch size must be greater than zero: " +
                                                            platform::decimal(batchSize));
    error.batchSize = batchSize;
    return error;
}

InputEventReplayError InputEventReplayError::timestampCountMismatch(std::int64_t events,
                                                                   std::int64_t receiveTimestamps) {
    InputEventReplayError error(Case::timestampCountMismatch,
                                "InputEventReplay requires one receive timestamp per event: events=" +
                                    platform::decimal(events) +
                                    ", receive_timestamps=" + platform::decimal(receiveTimestamps));
    error.events = events;
    error.receiveTimestamps = receiveTimestamps;
    return error;
}

// ---- Sender ----

namespace {

constexpr std::string_view inputEventType = "input.event";

// Compact, sorted keys, "/" as "\/": what the peers' sorted-key encoder writes.
constexpr platform::JsonWriteOptions sortedWire{true, false, true};

bool inUnitRange(double value) {
    return value >= 0.0 && value <= 1.0; // NaN fails both
}

} // namespace

void InputEventSenderCore::validate(const InputEvent& event) {
    if (event.type != inputEventType) {
        throw InputEventSenderError::unsupportedType(event.type);
    }
    if (platform::trimWhitespaceAndNewlines(event.sessionId).empty()) {
        throw InputEventSenderError::missingSessionId();
    }
    if (!inUnitRange(event.x) || !inUnitRange(event.y)) {
        throw InputEventSenderError::invalidCoordinate(event.x, event.y);
    }
    if (event.pressure && *event.pressure < 0) {
        throw InputEventSenderError::invalidPressure(*event.pressure);
    }
    if (event.timestampNs < 0) {
        throw InputEventSenderError::invalidTimestamp(event.timestampNs);
    }
}

Bytes InputEventSenderCore::encode(const InputEvent& event) {
    validate(event);
    if (lastEventId_ && event.eventId <= *lastEventId_) {
        throw InputEventSenderError::nonMonotonicEventId(event.eventId, *lastEventId_);
    }
    lastEventId_ = event.eventId;
    return bytesOf(platform::writeJson(event.toJson(), sortedWire));
}

std::vector<Bytes> InputEventSenderCore::encodeStream(const std::vector<InputEvent>& events) {
    std::vector<Bytes> frames;
    frames.reserve(events.size());
    for (const auto& event : events) {
        frames.push_back(encode(event));
    }
    return frames;
}

// ---- Diagnostics ----

InputEventDiagnosticsAccumulator::InputEventDiagnosticsAccumulator(std::string sessionId)
    : sessionId_(std::move(sessionId)) {
    if (platform::trimWhitespaceAndNewlines(sessionId_).empty()) {
        throw InputEventSenderError::missingSessionId();
    }
}

InputEventDiagnosticsSnapshot InputEventDiagnosticsAccumulator::record(const InputEvent& event,
                                                                       std::int64_t receivedAtNs) {
    InputEventSenderCore::validate(event);
    if (event.sessionId != sessionId_) {
        throw InputEventSenderError::sessionMismatch(sessionId_, event.sessionId);
    }
    if (receivedAtNs < event.timestampNs) {
        throw InputEventSenderError::receiveTimestampBeforeEvent(event.eventId);
    }
    // Both are non-negative here, so the difference cannot overflow.
    const std::int64_t latencyUs = (receivedAtNs - event.timestampNs) / 1000;
    if (highestEventId_ && *highestEventId_ >= event.eventId) {
        ++outOfOrderCount_;
    }
    highestEventId_ = highestEventId_ ? std::max(*highestEventId_, event.eventId) : event.eventId;
    lastEventId_ = event.eventId;
    lastSource_ = event.source;
    lastPhase_ = event.phase;
    lastX_ = event.x;
    lastY_ = event.y;
    lastLatencyUs_ = latencyUs;
    ++eventCount_;
    const auto unsignedLatency = static_cast<std::uint64_t>(latencyUs);
    latencySumLow_ += unsignedLatency;
    if (latencySumLow_ < unsignedLatency) {
        ++latencySumHigh_;
    }
    keepLatency(latencyUs);
    ++countBySource_[event.source];
    ++countByPhase_[event.phase];
    return snapshot();
}

void InputEventDiagnosticsAccumulator::keepLatency(std::int64_t latencyUs) {
    if (window_.size() == latencyWindow) {
        const std::int64_t oldest = window_.front();
        window_.pop_front();
        // Equal values are interchangeable, so any copy of the oldest may go.
        if (!lower_.empty() && oldest <= *lower_.rbegin()) {
            lower_.erase(lower_.find(oldest));
        } else {
            upper_.erase(upper_.find(oldest));
        }
    }
    window_.push_back(latencyUs);
    if (lower_.empty() || latencyUs <= *lower_.rbegin()) {
        lower_.insert(latencyUs);
    } else {
        upper_.insert(latencyUs);
    }
    rebalance();
}

void InputEventDiagnosticsAccumulator::rebalance() {
    // The lower half holds the k smallest, k = ceil(0.95 n): its largest is the p95.
    const auto k = static_cast<std::size_t>(std::ceil(0.95 * static_cast<double>(window_.size())));
    while (lower_.size() > k) {
        const auto largest = std::prev(lower_.end());
        upper_.insert(*largest);
        lower_.erase(largest);
    }
    while (lower_.size() < k && !upper_.empty()) {
        const auto smallest = upper_.begin();
        lower_.insert(*smallest);
        upper_.erase(smallest);
    }
}

InputEventDiagnosticsSnapshot InputEventDiagnosticsAccumulator::snapshot() const {
    InputEventDiagnosticsSnapshot s;
    s.sessionId = sessionId_;
    s.eventCount = eventCount_;
    s.lastEventId = lastEventId_;
    s.highestEventId = highestEventId_;
    s.lastSource = lastSource_;
    s.lastPhase = lastPhase_;
    s.lastX = lastX_;
    s.lastY = lastY_;
    s.lastLatencyUs = lastLatencyUs_;
    if (eventCount_ > 0) {
        const double sum = std::ldexp(static_cast<double>(latencySumHigh_), 64) + static_cast<double>(latencySumLow_);
        s.averageLatencyUs = sum / static_cast<double>(eventCount_);
        s.p95LatencyUs = *lower_.rbegin();
    }
    s.outOfOrderCount = outOfOrderCount_;
    s.countBySource = countBySource_;
    s.countByPhase = countByPhase_;
    return s;
}

// ---- Sample, plan and replay ----

namespace InputEventSampleStream {

std::vector<InputEvent> deterministicEvents(std::string_view sessionId) {
    const auto event = [&](std::uint64_t id, InputEventSource source, InputEventPhase phase, double x, double y,
                           std::optional<double> pressure, std::optional<double> altitude,
                           std::optional<double> azimuth, std::int64_t timestampNs) {
        InputEvent e;
        e.type = std::string(inputEventType);
        e.sessionId = std::string(sessionId);
        e.eventId = id;
        e.source = source;
        e.phase = phase;
        e.x = x;
        e.y = y;
        e.pressure = pressure;
        e.altitude = altitude;
        e.azimuth = azimuth;
        e.timestampNs = timestampNs;
        return e;
    };
    using S = InputEventSource;
    using P = InputEventPhase;
    return {event(1, S::touch, P::began, 0.1, 0.2, std::nullopt, std::nullopt, std::nullopt, 1'000'000),
            event(2, S::pencil, P::moved, 0.421, 0.622, 0.53, 0.72, 1.2, 2'000'000),
            event(3, S::pencil, P::ended, 0.5, 0.7, 0.2, 0.65, 1.1, 3'000'000)};
}

} // namespace InputEventSampleStream

InputEventReplayPlan::InputEventReplayPlan(std::string sessionId_, const std::vector<InputEvent>& events,
                                           std::vector<std::int64_t> receiveTimestampsNs_, std::int64_t batchSize)
    : sessionId(std::move(sessionId_)), receiveTimestampsNs(std::move(receiveTimestampsNs_)) {
    if (batchSize < 1) {
        throw InputEventReplayError::invalidBatchSize(batchSize);
    }
    if (events.size() != receiveTimestampsNs.size()) {
        throw InputEventReplayError::timestampCountMismatch(static_cast<std::int64_t>(events.size()),
                                                           static_cast<std::int64_t>(receiveTimestampsNs.size()));
    }
    const auto size = static_cast<std::size_t>(batchSize);
    for (std::size_t start = 0; start < events.size(); start += size) {
        const std::size_t end = std::min(events.size(), start + size);
        InputEventReplayBatch batch;
        batch.index = static_cast<std::int64_t>(batches.size()) + 1;
        batch.events.assign(events.begin() + static_cast<std::ptrdiff_t>(start),
                            events.begin() + static_cast<std::ptrdiff_t>(end));
        batches.push_back(std::move(batch));
    }
}

InputEventReplayPlan InputEventReplayPlan::deterministic(std::int64_t batchSize) {
    const auto& times = InputEventSampleStream::receiveTimestampsNs;
    return InputEventReplayPlan(std::string(InputEventSampleStream::sessionId),
                                InputEventSampleStream::deterministicEvents(InputEventSampleStream::sessionId),
                                std::vector<std::int64_t>(times.begin(), times.end()), batchSize);
}

namespace {

std::size_t byteTotal(const std::vector<Bytes>& frames) {
    return std::accumulate(frames.begin(), frames.end(), std::size_t{0},
                           [](std::size_t sum, const Bytes& frame) { return sum + frame.size(); });
}

std::vector<InputEvent> decodeAll(const std::vector<Bytes>& frames) {
    std::vector<InputEvent> events;
    events.reserve(frames.size());
    for (const auto& frame : frames) {
        events.push_back(ProtocolDecoder::decodeInputEvent(frame));
    }
    return events;
}

InputEventDiagnosticsSnapshot recordAll(std::string sessionId, const std::vector<InputEvent>& events,
                                        const std::vector<std::int64_t>& receiveTimes) {
    InputEventDiagnosticsAccumulator accumulator(std::move(sessionId));
    InputEventDiagnosticsSnapshot last = accumulator.snapshot();
    const std::size_t count = std::min(events.size(), receiveTimes.size());
    for (std::size_t i = 0; i < count; ++i) {
        last = accumulator.record(events[i], receiveTimes[i]);
    }
    return last;
}

} // namespace

std::size_t InputEventReplayResult::totalEncodedBytes() const {
    return byteTotal(encodedFrames);
}

InputEventReplayResult InputEventReplayCore::replay(const InputEventReplayPlan& plan) const {
    InputEventSenderCore sender;
    InputEventReplayResult result;
    for (const auto& batch : plan.batches) {
        for (auto& frame : sender.encodeStream(batch.events)) {
            result.encodedFrames.push_back(std::move(frame));
        }
    }
    result.decodedEvents = decodeAll(result.encodedFrames);
    result.snapshot = recordAll(plan.sessionId, result.decodedEvents, plan.receiveTimestampsNs);
    result.plan = plan;
    return result;
}

} // namespace quandrel
