#pragma once

// Receive-to-inject durations of the peer's pointer input (the newest 512), with
// nearest-rank percentiles. Its lock is always the last one taken.

#include "Platform/Json/JsonFwd.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

namespace quandrel {

struct ControlLatencySnapshot {
    std::int64_t sampleCount = 0;
    std::optional<double> p50Milliseconds;
    std::optional<double> p95Milliseconds;
    std::optional<double> maximumMilliseconds;
    std::int64_t batchCount = 0;
    std::int64_t coalescedMoveSampleCount = 0;

    bool operator==(const ControlLatencySnapshot&) const = default;

    // Count 0, no durations, zero counters.
    static ControlLatencySnapshot empty() { return {}; }

    // The six field names as keys; absent values are left out.
    platform::Json toJson() const;
    // Throws platform::JsonReadError.
    static ControlLatencySnapshot fromJson(const platform::Json& json);
};

class ControlLatencyTelemetry {
public:
    static constexpr std::size_t maximumSamples = 512;

    ControlLatencyTelemetry() = default;
    ControlLatencyTelemetry(const ControlLatencyTelemetry&) = delete;
    ControlLatencyTelemetry& operator=(const ControlLatencyTelemetry&) = delete;

    // The oldest duration goes before a 513th is kept.
    void recordHostReceiveToInject(std::uint64_t durationNanoseconds);
    // Counts one batch; a negative coalesced count adds nothing.
    void recordBatch(std::int64_t coalescedMoveSampleCount);
    void reset();
    ControlLatencySnapshot snapshot() const;

private:
    mutable std::mutex lock_;
    std::deque<std::uint64_t> durationsNanoseconds_;
    std::int64_t batchCount_ = 0;
    std::int64_t coalescedMoveSampleCount_ = 0;
};

} // namespace quandrel
