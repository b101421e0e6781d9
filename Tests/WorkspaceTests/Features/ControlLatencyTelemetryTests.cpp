#include "Workspace/Features/ControlLatencyTelemetry.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

namespace quandrel::testing {
namespace control_latency_telemetry_tests {
namespace {

constexpr std::uint64_t millisecond = 1'000'000;

TEST(ControlLatencyTelemetry, FreshAndResetTelemetryIsEmpty) {
    ControlLatencyTelemetry telemetry;
    EXPECT_EQ(telemetry.snapshot(), ControlLatencySnapshot::empty());
    telemetry.recordHostReceiveToInject(5 * millisecond);
    telemetry.recordBatch(4);
    telemetry.reset();
    EXPECT_EQ(telemetry.snapshot(), ControlLatencySnapshot::empty());
}

TEST(ControlLatencyTelemetry, NearestRankPercentilesInAnyOrder) {
    ControlLatencyTelemetry telemetry;
    std::vector<std::uint64_t> values(10);
    std::iota(values.begin(), values.end(), 1);
    std::shuffle(values.begin(), values.end(), std::mt19937(7));
    for (const auto value : values) {
        telemetry.recordHostReceiveToInject(value * millisecond);
    }
    auto snapshot = telemetry.snapshot();
    EXPECT_EQ(snapshot.sampleCount, 10);
    EXPECT_EQ(snapshot.p50Milliseconds, 5.0);
    EXPECT_EQ(snapshot.p95Milliseconds, 10.0);
    EXPECT_EQ(snapshot.maximumMilliseconds, 10.0);

    telemetry.reset();
    for (std::uint64_t value = 1; value <= 20; ++value) {
        telemetry.recordHostReceiveToInject(value * millisecond);
    }
    EXPECT_EQ(telemetry.snapshot().p95Milliseconds, 19.0) << "0.95 x 20 is exactly rank 19";

    telemetry.reset();
    telemetry.recordHostReceiveToInject(2'500'000);
    snapshot = telemetry.snapshot();
    EXPECT_EQ(snapshot.p50Milliseconds, 2.5);
    EXPECT_EQ(snapshot.p95Milliseconds, 2.5);
    EXPECT_EQ(snapshot.maximumMilliseconds, 2.5);
}

TEST(ControlLatencyTelemetry, KeepsTheNewest512) {
    ControlLatencyTelemetry telemetry;
    telemetry.recordHostReceiveToInject(1000 * millisecond); // the oldest, and the largest
    for (int index = 0; index < 512; ++index) {
        telemetry.recordHostReceiveToInject(millisecond);
    }
    const auto snapshot = telemetry.snapshot();
    EXPECT_EQ(snapshot.sampleCount, 512);
    EXPECT_EQ(snapshot.maximumMilliseconds, 1.0);
}

TEST(ControlLatencyTelemetry, ANegativeCoalescedCountCountsTheBatchOnly) {
    ControlLatencyTelemetry telemetry;
    telemetry.recordBatch(-3);
    telemetry.recordBatch(2);
    const auto snapshot = telemetry.snapshot();
    EXPECT_EQ(snapshot.batchCount, 2);
    EXPECT_EQ(snapshot.coalescedMoveSampleCount, 2);
}

TEST(ControlLatencyTelemetry, SnapshotJsonLeavesOutAbsentValuesAndReadsBack) {
    const auto empty = ControlLatencySnapshot::empty().toJson();
    EXPECT_EQ(platform::writeJson(empty), R"({"sampleCount":0,"batchCount":0,"coalescedMoveSampleCount":0})");
    EXPECT_EQ(ControlLatencySnapshot::fromJson(empty), ControlLatencySnapshot::empty());

    const ControlLatencySnapshot full{3, 1.5, 2.5, 4.0, 2, 7};
    EXPECT_EQ(platform::writeJson(full.toJson()),
              R"({"sampleCount":3,"p50Milliseconds":1.5,"p95Milliseconds":2.5,"maximumMilliseconds":4.0,)"
              R"("batchCount":2,"coalescedMoveSampleCount":7})");
    EXPECT_EQ(ControlLatencySnapshot::fromJson(full.toJson()), full);
    EXPECT_THROW(
        ControlLatencySnapshot::fromJson(platform::parseJsonObject(R"({"sampleCount":1.5})")),
        platform::JsonReadError);
}

} // namespace
} // namespace control_latency_telemetry_tests
} // namespace quandrel::testing
