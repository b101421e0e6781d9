#include "Workspace/Features/ControlLatencyTelemetry.hpp"

#include "Platform/Json/Json.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace quandrel {

namespace {

// Nearest rank: the element at ceil(fraction x count) - 1, held within the list.
std::optional<double> percentile(const std::vector<std::uint64_t>& ascending, double fraction) {
    if (ascending.empty()) {
        return std::nullopt;
    }
    const auto count = static_cast<double>(ascending.size());
    const auto rank = static_cast<std::int64_t>(std::ceil(fraction * count)) - 1;
    const auto index = std::clamp<std::int64_t>(rank, 0, static_cast<std::int64_t>(ascending.size()) - 1);
    return static_cast<double>(ascending[static_cast<std::size_t>(index)]) / 1'000'000.0;
}

} // namespace

platform::Json ControlLatencySnapshot::toJson() const {
    platform::Json json = platform::Json::object();
    json["sampleCount"] = sampleCount;
    if (p50Milliseconds) {
        json["p50Milliseconds"] = *p50Milliseconds;
    }
    if (p95Milliseconds) {
        json["p95Milliseconds"] = *p95Milliseconds;
    }
    if (maximumMilliseconds) {
        json["maximumMilliseconds"] = *maximumMilliseconds;
    }
    json["batchCount"] = batchCount;
    json["coalescedMoveSampleCount"] = coalescedMoveSampleCount;
    return json;
}

ControlLatencySnapshot ControlLatencySnapshot::fromJson(const platform::Json& json) {
    const platform::JsonObjectReader reader(json);
    ControlLatencySnapshot snapshot;
    snapshot.sampleCount = reader.required<std::int64_t>("sampleCount");
    snapshot.p50Milliseconds = reader.optionalDouble("p50Milliseconds");
    snapshot.p95Milliseconds = reader.optionalDouble("p95Milliseconds");
    snapshot.maximumMilliseconds = reader.optionalDouble("maximumMilliseconds");
    snapshot.batchCount = reader.required<std::int64_t>("batchCount");
    snapshot.coalescedMoveSampleCount = reader.required<std::int64_t>("coalescedMoveSampleCount");
    return snapshot;
}

void ControlLatencyTelemetry::recordHostReceiveToInject(std::uint64_t durationNanoseconds) {
    std::lock_guard lock(lock_);
    if (durationsNanoseconds_.size() >= maximumSamples) {
        durationsNanoseconds_.pop_front();
    }
    durationsNanoseconds_.push_back(durationNanoseconds);
}

void ControlLatencyTelemetry::recordBatch(std::int64_t coalescedMoveSampleCount) {
    std::lock_guard lock(lock_);
    ++batchCount_;
    if (coalescedMoveSampleCount > 0) {
        coalescedMoveSampleCount_ += coalescedMoveSampleCount;
    }
}

void ControlLatencyTelemetry::reset() {
    std::lock_guard lock(lock_);
    durationsNanoseconds_.clear();
    batchCount_ = 0;
    coalescedMoveSampleCount_ = 0;
}

ControlLatencySnapshot ControlLatencyTelemetry::snapshot() const {
    std::vector<std::uint64_t> durations;
    ControlLatencySnapshot result;
    {
        std::lock_guard lock(lock_);
        durations.assign(durationsNanoseconds_.begin(), durationsNanoseconds_.end());
        result.batchCount = batchCount_;
        result.coalescedMoveSampleCount = coalescedMoveSampleCount_;
    }
    std::sort(durations.begin(), durations.end());
    result.sampleCount = static_cast<std::int64_t>(durations.size());
    result.p50Milliseconds = percentile(durations, 0.5);
    result.p95Milliseconds = percentile(durations, 0.95);
    if (!durations.empty()) {
        result.maximumMilliseconds = static_cast<double>(durations.back()) / 1'000'000.0;
    }
    return result;
}

} // namespace quandrel
