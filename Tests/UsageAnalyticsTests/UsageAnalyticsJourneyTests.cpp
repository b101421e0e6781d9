#include "UsageAnalytics/UsageAnalyticsJourney.hpp"
#include "UsageAnalyticsTestSupport.hpp"

#include <gtest/gtest.h>

namespace quandrel {
namespace usage_analytics_journey_tests {
namespace {

using testing::AnalyticsFixture;
using Feature = UsageAnalyticsFeature;
using Direction = UsageAnalyticsDirection;
using Phase = UsageAnalyticsJourney::Phase;

// A collecting facade, a hand-moved monotonic clock and the journey over both.
struct JourneyFixture {
    AnalyticsFixture analyticsFixture;
    std::shared_ptr<UsageAnalytics> analytics = analyticsFixture.collecting();
    std::optional<UsageAnalytics::Epoch> epoch = analytics->captureEpoch();
    double seconds = 1000;
    UsageAnalyticsJourney journey{analytics, epoch, [this] { return seconds; }};

    std::vector<std::string> names() const {
        std::vector<std::string> result;
        for (const auto& logged : analyticsFixture.backend->logged()) {
            result.push_back(logged.name);
        }
        return result;
    }
    UsageAnalyticsParameters last() const { return analyticsFixture.backend->logged().back().parameters; }
    std::size_t count() const { return analyticsFixture.backend->logged().size(); }
    void request(Feature feature, const std::string& owner, std::optional<std::int64_t> fileCount = {},
                 std::optional<std::int64_t> bytes = {},
                 std::optional<UsageAnalyticsClipboardFormat> format = {}) {
        journey.request(feature, owner, owner, epoch, fileCount, bytes, format);
    }
};

std::optional<std::int64_t> integerParameter(const UsageAnalyticsParameters& parameters, const char* key) {
    const auto found = parameters.find(key);
    if (found == parameters.end()) {
        return std::nullopt;
    }
    return std::get<std::int64_t>(found->second.value);
}

TEST(UsageAnalyticsJourney, WorkspaceEventsOnceEach) {
    JourneyFixture f;
    f.journey.request(Feature::screen, "op", "op", f.epoch); // before activation: ignored
    f.journey.observe(Feature::screen, "op", Phase::started);
    f.journey.transferVerified("op", Direction::send);
    f.journey.pairingEstablished();
    f.journey.pairingEstablished();
    f.journey.workspaceActivated();
    f.journey.workspaceActivated();
    f.journey.observe(Feature::screen, "op", Phase::started); // no operation was left behind
    f.journey.workspaceEnded();
    f.journey.workspaceEnded();
    f.journey.pairingEstablished();
    EXPECT_EQ(f.names(), (std::vector<std::string>{"workspace_requested", "pairing_completed",
                                                   "workspace_connected", "workspace_ended"}));
}

TEST(UsageAnalyticsJourney, EndWithoutActivationRecordsNothingAndEnds) {
    JourneyFixture f;
    f.journey.workspaceEnded();
    f.journey.workspaceActivated();
    f.journey.request(Feature::screen, "op", "op", f.epoch);
    EXPECT_EQ(f.names(), (std::vector<std::string>{"workspace_requested"}));
}

TEST(UsageAnalyticsJourney, OwnerRules) {
    JourneyFixture f;
    f.journey.workspaceActivated();
    const std::string longest(256, 'a');
    const std::string tooLong = std::string(255, 'a') + "\xC3\xA9"; // 257 bytes in UTF-8
    f.journey.request(Feature::screen, tooLong, tooLong, f.epoch);
    f.journey.request(Feature::screen, "", "", f.epoch);
    f.journey.request(Feature::screen, "mine", "theirs", f.epoch);
    f.journey.request(Feature::screen, "mine", std::nullopt, f.epoch);
    f.journey.request(Feature::screen, std::nullopt, "mine", f.epoch);
    EXPECT_EQ(f.count(), 2u);
    f.journey.request(Feature::screen, longest, longest, f.epoch);
    f.journey.request(Feature::screen, longest, longest, f.epoch); // same owner again: ignored
    EXPECT_EQ(f.names().back(), "feature_requested");
    EXPECT_EQ(f.count(), 3u);
}

TEST(UsageAnalyticsJourney, RetiredOwnerRefusedForAnyFeatureUntilSixtyFourNewer) {
    JourneyFixture f;
    f.journey.workspaceActivated();
    f.request(Feature::screen, "first");
    f.request(Feature::screen, "second"); // retires "first", which had not ended
    EXPECT_EQ(f.names(),
              (std::vector<std::string>{"workspace_requested", "workspace_connected", "feature_requested",
                                        "feature_ended", "feature_requested"}));
    const auto before = f.count();
    f.request(Feature::camera, "first");
    EXPECT_EQ(f.count(), before);

    // 64 control owners retire 63 of them: with "first", 64 retired owners.
    for (int index = 0; index < 64; ++index) {
        f.request(Feature::control, "control-" + std::to_string(index));
    }
    const auto acceptsFirst = [&f] {
        f.analyticsFixture.clock.advance(std::chrono::seconds(3600)); // a fresh rate window
        const auto logged = f.count();
        f.request(Feature::camera, "first");
        return f.count() > logged;
    };
    EXPECT_FALSE(acceptsFirst());

    // The 64th newer retirement pushes "first" out.
    f.request(Feature::control, "control-after");
    EXPECT_TRUE(acceptsFirst());
    EXPECT_EQ(f.names().back(), "feature_requested");
}

TEST(UsageAnalyticsJourney, FilesFailureWithAndWithoutDirection) {
    for (const bool withDirection : {true, false}) {
        JourneyFixture f;
        f.journey.workspaceActivated();
        f.request(Feature::files, "files-1", 2, 100);
        f.journey.observe(Feature::files, "files-1", Phase::started);
        f.seconds += 2.5;
        f.journey.observe(Feature::files, "files-1", Phase::failed,
                          withDirection ? std::optional(Direction::receive) : std::nullopt);
        const auto logged = f.analyticsFixture.backend->logged();
        if (withDirection) {
            ASSERT_EQ(logged[logged.size() - 2].name, "transfer_failed");
            EXPECT_EQ(integerParameter(logged[logged.size() - 2].parameters, "duration_ms"), 2500);
            EXPECT_FALSE(integerParameter(logged[logged.size() - 2].parameters, "file_count").has_value());
        } else {
            EXPECT_EQ(logged[logged.size() - 2].name, "feature_started");
        }
        EXPECT_EQ(logged.back().name, "feature_ended");
        EXPECT_EQ(integerParameter(logged.back().parameters, "duration_ms"), 2500);
    }
}

TEST(UsageAnalyticsJourney, VerifiedTransferThenNothingMore) {
    JourneyFixture f;
    f.journey.workspaceActivated();
    f.request(Feature::files, "files-1", 3, 4096);
    f.journey.transferVerified("files-1", Direction::send); // not started yet: ignored
    f.journey.observe(Feature::files, "files-1", Phase::started);
    f.journey.observe(Feature::files, "files-1", Phase::started);
    f.seconds += 1;
    f.journey.transferVerified("files-1", Direction::send);
    f.journey.observe(Feature::files, "files-1", Phase::ended);
    f.journey.transferVerified("files-1", Direction::send);
    f.journey.workspaceEnded();
    EXPECT_EQ(f.names(), (std::vector<std::string>{
                             "workspace_requested", "workspace_connected", "feature_requested",
                             "feature_started", "transfer_completed", "feature_ended", "workspace_ended"}));
    const auto logged = f.analyticsFixture.backend->logged();
    EXPECT_EQ(integerParameter(logged[4].parameters, "file_count"), 3);
    EXPECT_EQ(integerParameter(logged[4].parameters, "transfer_bytes"), 4096);
    EXPECT_EQ(integerParameter(logged[4].parameters, "duration_ms"), 1000);
    EXPECT_FALSE(integerParameter(logged[5].parameters, "duration_ms").has_value()); // no measurements
}

TEST(UsageAnalyticsJourney, OversizedTransferStillEndsButIsDropped) {
    for (const auto& [files, bytes] : {std::pair<std::int64_t, std::int64_t>{17, 10},
                                       std::pair<std::int64_t, std::int64_t>{1, 1'073'741'825}}) {
        JourneyFixture f;
        f.journey.workspaceActivated();
        f.request(Feature::files, "big", files, bytes);
        f.journey.observe(Feature::files, "big", Phase::started);
        f.journey.transferVerified("big", Direction::receive);
        f.journey.observe(Feature::files, "big", Phase::failed, Direction::receive); // already ended
        f.journey.workspaceEnded();
        EXPECT_EQ(f.names(),
                  (std::vector<std::string>{"workspace_requested", "workspace_connected", "feature_requested",
                                            "feature_started", "feature_ended", "workspace_ended"}));
    }
}

TEST(UsageAnalyticsJourney, DurationStartAndClamps) {
    {
        JourneyFixture f; // clipboard: from its request, with its format
        f.journey.workspaceActivated();
        f.request(Feature::clipboard, "clip", {}, {}, UsageAnalyticsClipboardFormat::jpeg);
        f.seconds += 0.25;
        f.journey.endFeature(Feature::clipboard);
        EXPECT_EQ(integerParameter(f.last(), "duration_ms"), 250);
        EXPECT_EQ(f.last().at("clipboard_format"), UsageAnalyticsValue::string("image/jpeg"));
    }
    {
        JourneyFixture f; // not started: no duration
        f.journey.workspaceActivated();
        f.request(Feature::screen, "screen");
        f.seconds += 5;
        f.journey.endFeature(Feature::screen);
        EXPECT_EQ(f.names().back(), "feature_ended");
        EXPECT_FALSE(integerParameter(f.last(), "duration_ms").has_value());
    }
    for (const auto& [moved, expected] :
         {std::pair<double, std::int64_t>{-10, 0}, std::pair<double, std::int64_t>{86'400.5, 86'400'000},
          std::pair<double, std::int64_t>{0.0019, 1}}) {
        JourneyFixture f;
        f.journey.workspaceActivated();
        f.request(Feature::camera, "camera");
        f.journey.observe(Feature::camera, "camera", Phase::started);
        f.seconds += moved;
        f.journey.workspaceEnded();
        const auto logged = f.analyticsFixture.backend->logged();
        ASSERT_EQ(logged[logged.size() - 2].name, "feature_ended");
        EXPECT_EQ(integerParameter(logged[logged.size() - 2].parameters, "duration_ms"), expected) << moved;
    }
}

TEST(UsageAnalyticsJourney, OperationEpochDecidesItsEvents) {
    JourneyFixture f;
    f.journey.workspaceActivated();
    f.journey.request(Feature::screen, "old-epoch", "old-epoch",
                      UsageAnalytics::Epoch{platform::Uuid::random()});
    f.journey.observe(Feature::screen, "old-epoch", Phase::started);
    EXPECT_EQ(f.names(), (std::vector<std::string>{"workspace_requested", "workspace_connected"}));
}

} // namespace
} // namespace usage_analytics_journey_tests
} // namespace quandrel
