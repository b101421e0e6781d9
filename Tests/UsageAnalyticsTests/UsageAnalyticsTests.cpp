#include "UsageAnalytics/UsageAnalytics.hpp"
#include "UsageAnalyticsTestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace quandrel {
namespace usage_analytics_tests {
namespace {

using testing::AnalyticsFixture;
using testing::RecordingBackend;
using Event = UsageAnalyticsEvent;
using Feature = UsageAnalyticsFeature;
using Direction = UsageAnalyticsDirection;
using Measurements = UsageAnalyticsMeasurements;

TEST(UsageAnalyticsConsent, StartsOnlyForTheCurrentConsentText) {
    struct Case {
        std::optional<bool> enabled;
        std::optional<std::string> version;
        bool starts;
    };
    const Case cases[] = {
        {true, "usage-analytics-desktop-v3", true},
        {true, "usage-analytics-desktop-v2", false},
        {true, std::nullopt, false},
        {false, "usage-analytics-desktop-v3", false},
        {std::nullopt, std::nullopt, false},
    };
    for (const Case& c : cases) {
        AnalyticsFixture fixture;
        if (c.enabled) {
            fixture.defaults->set(UsageAnalytics::optInKey, *c.enabled);
        }
        if (c.version) {
            fixture.defaults->set(UsageAnalytics::consentVersionKey, *c.version);
        }
        fixture.defaults->set(UsageAnalytics::localRandomIDKey, "left-over");
        const auto analytics = fixture.make();
        EXPECT_EQ(fixture.backend->starts(), c.starts ? 1 : 0) << c.version.value_or("-");
        EXPECT_EQ(fixture.backend->withdrawals(), 0);
        EXPECT_EQ(analytics->isCollecting(), c.starts);
        EXPECT_EQ(analytics->isOptedIn(), c.starts);
        // Removed whether or not consent holds (after a successful start).
        EXPECT_FALSE(fixture.defaults->object(UsageAnalytics::localRandomIDKey).has_value());
    }
}

TEST(UsageAnalyticsConsent, EpochFromBeforeARefusalAndNewConsentIsDropped) {
    AnalyticsFixture fixture;
    const auto analytics = fixture.collecting();
    const auto before = analytics->captureEpoch();
    ASSERT_TRUE(before.has_value());
    analytics->setConsent(false);
    EXPECT_FALSE(analytics->captureEpoch().has_value());
    analytics->setConsent(true);
    const auto after = analytics->captureEpoch();
    ASSERT_TRUE(after.has_value());
    EXPECT_NE(*before, *after);

    analytics->record(Event::appOpened, before);
    EXPECT_TRUE(fixture.backend->logged().empty());
    analytics->record(Event::appOpened, after);
    ASSERT_EQ(fixture.backend->logged().size(), 1u);
    EXPECT_EQ(fixture.backend->logged()[0].name, "app_opened");

    analytics->record(Event::appOpened, std::nullopt); // no epoch, even while collecting
    EXPECT_EQ(fixture.backend->logged().size(), 1u);
}

TEST(UsageAnalyticsConsent, RepeatedAnswers) {
    AnalyticsFixture fixture;
    const auto analytics = fixture.collecting();
    const auto epoch = analytics->captureEpoch();
    analytics->setConsent(true); // consent holds: nothing happens
    EXPECT_EQ(analytics->captureEpoch(), epoch);
    EXPECT_EQ(fixture.backend->starts(), 1);

    analytics->setConsent(false);
    analytics->setConsent(false); // a repeated refusal withdraws again
    EXPECT_EQ(fixture.backend->withdrawals(), 2);
    EXPECT_EQ(fixture.defaults->boolValue(UsageAnalytics::optInKey), false);
    EXPECT_FALSE(fixture.defaults->object(UsageAnalytics::consentVersionKey).has_value());

    analytics->setConsent(true);
    EXPECT_EQ(fixture.defaults->string(UsageAnalytics::consentVersionKey), "usage-analytics-desktop-v3");
    analytics->resetChoice();
    EXPECT_FALSE(fixture.defaults->object(UsageAnalytics::optInKey).has_value());
    EXPECT_FALSE(analytics->isOptedIn());
    EXPECT_EQ(fixture.backend->withdrawals(), 3);
}

TEST(UsageAnalyticsConsent, FailingBackendIsOptedInButNotCollecting) {
    AnalyticsFixture fixture;
    fixture.backend = std::make_shared<RecordingBackend>(false);
    const auto analytics = fixture.collecting();
    EXPECT_TRUE(analytics->isOptedIn());
    EXPECT_FALSE(analytics->isCollecting());
    EXPECT_FALSE(analytics->captureEpoch().has_value());
    analytics->setConsent(true); // not retried while consent holds
    EXPECT_EQ(fixture.backend->starts(), 1);
}

TEST(UsageAnalyticsConsent, OutOfBandWithdrawalStopsRecording) {
    AnalyticsFixture fixture;
    const auto analytics = fixture.collecting();
    const auto epoch = analytics->captureEpoch();
    fixture.defaults->set(UsageAnalytics::consentVersionKey, "usage-analytics-desktop-v4");
    analytics->record(Event::appOpened, epoch);
    EXPECT_TRUE(fixture.backend->logged().empty());
    EXPECT_FALSE(analytics->isCollecting());
}

TEST(UsageAnalyticsRate, SixtyFifthEventDroppedAndWindowRestartsAtItsOwnTime) {
    AnalyticsFixture fixture;
    const auto analytics = fixture.collecting();
    const auto epoch = analytics->captureEpoch();
    for (int index = 0; index < 65; ++index) {
        analytics->record(Event::appOpened, epoch);
    }
    EXPECT_EQ(fixture.backend->logged().size(), 64u);

    fixture.clock.advance(std::chrono::seconds(3599));
    analytics->record(Event::appOpened, epoch);
    EXPECT_EQ(fixture.backend->logged().size(), 64u);

    fixture.clock.advance(std::chrono::seconds(1)); // exactly 3,600 s after the window began
    analytics->record(Event::appOpened, epoch);
    EXPECT_EQ(fixture.backend->logged().size(), 65u);
    // The new window began at that event: 63 more fit, then none until 3,600 s later.
    for (int index = 0; index < 70; ++index) {
        analytics->record(Event::appOpened, epoch);
    }
    EXPECT_EQ(fixture.backend->logged().size(), 128u);
}

TEST(UsageAnalyticsRate, ClockSetBackDoesNotResetTheWindow) {
    AnalyticsFixture fixture;
    const auto analytics = fixture.collecting();
    const auto epoch = analytics->captureEpoch();
    for (int index = 0; index < 64; ++index) {
        analytics->record(Event::appOpened, epoch);
    }
    fixture.clock.advance(std::chrono::seconds(-7200));
    analytics->record(Event::appOpened, epoch);
    EXPECT_EQ(fixture.backend->logged().size(), 64u);
}

TEST(UsageAnalyticsRecord, ShapesAndMeasurementBounds) {
    struct Case {
        const char* name;
        Event event;
        std::optional<Feature> feature;
        std::optional<Direction> direction;
        std::optional<Measurements> measurements;
        bool accepted;
    };
    const auto duration = [](std::int64_t value) { return Measurements{value, {}, {}, {}}; };
    const auto files = [](std::optional<std::int64_t> count, std::optional<std::int64_t> bytes) {
        return Measurements{{}, count, bytes, {}};
    };
    const Case cases[] = {
        {"duration at the cap", Event::featureEnded, Feature::screen, {}, duration(86'400'000), true},
        {"duration past the cap", Event::featureEnded, Feature::screen, {}, duration(86'400'001), false},
        {"negative duration", Event::featureEnded, Feature::screen, {}, duration(-1), false},
        {"no files", Event::transferCompleted, Feature::files, Direction::send, files(0, {}), false},
        {"sixteen files", Event::transferCompleted, Feature::files, Direction::send, files(16, {}), true},
        {"seventeen files", Event::transferCompleted, Feature::files, Direction::send, files(17, {}), false},
        {"one GiB", Event::transferCompleted, Feature::files, Direction::receive, files({}, 1'073'741'824),
         true},
        {"past one GiB", Event::transferCompleted, Feature::files, Direction::receive,
         files({}, 1'073'741'825), false},
        {"clipboard format",
         Event::featureEnded,
         Feature::clipboard,
         {},
         Measurements{{}, {}, {}, UsageAnalyticsClipboardFormat::png},
         true},
        {"clipboard format on screen",
         Event::featureEnded,
         Feature::screen,
         {},
         Measurements{{}, {}, {}, UsageAnalyticsClipboardFormat::png},
         false},
        {"started with empty measurements",
         Event::featureStarted,
         Feature::screen,
         {},
         Measurements{},
         false},
        {"file count for camera", Event::transferCompleted, Feature::camera, Direction::send, files(1, {}),
         false},
        {"file count on a failure", Event::transferFailed, Feature::files, Direction::send, files(1, {}),
         false},
        {"failure with a duration", Event::transferFailed, Feature::files, Direction::send, duration(5),
         true},
        {"requested with a direction", Event::featureRequested, Feature::files, Direction::send, {}, false},
        {"requested without a feature", Event::featureRequested, {}, {}, {}, false},
        {"transfer without a direction", Event::transferCompleted, Feature::files, {}, {}, false},
        {"transfer of another feature",
         Event::transferCompleted,
         Feature::screen,
         Direction::send,
         {},
         false},
        {"workspace end with a feature", Event::workspaceEnded, Feature::screen, {}, {}, false},
        {"workspace end with a direction", Event::workspaceEnded, {}, Direction::send, {}, false},
        {"signature pad on this platform", Event::featureStarted, Feature::signaturePad, {}, {}, true},
    };
    for (const Case& c : cases) {
        AnalyticsFixture fixture;
        const auto analytics = fixture.collecting();
        analytics->record(c.event, analytics->captureEpoch(), c.feature, c.direction, c.measurements);
        EXPECT_EQ(fixture.backend->logged().size(), c.accepted ? 1u : 0u) << c.name;
    }
}

TEST(UsageAnalyticsRecord, OtherPlatformRefusesMeasurementsAndSignaturePad) {
    AnalyticsFixture fixture;
    UsageAnalyticsContext context;
    context.platform = UsageAnalyticsPlatform::iOS;
    const auto analytics = fixture.collecting(context);
    const auto epoch = analytics->captureEpoch();
    analytics->record(Event::featureEnded, epoch, Feature::screen, {}, Measurements{});
    analytics->record(Event::featureStarted, epoch, Feature::signaturePad);
    EXPECT_TRUE(fixture.backend->logged().empty());
    analytics->record(Event::featureStarted, epoch, Feature::screen);
    ASSERT_EQ(fixture.backend->logged().size(), 1u);
    EXPECT_EQ(fixture.backend->logged()[0].parameters.at("platform"), UsageAnalyticsValue::string("ios"));
}

TEST(UsageAnalyticsRecord, ParametersWithAndWithoutContext) {
    const auto text = [](const char* value) { return UsageAnalyticsValue::string(value); };
    {
        AnalyticsFixture fixture;
        const auto analytics = fixture.collecting();
        analytics->record(Event::workspaceConnected, analytics->captureEpoch());
        const UsageAnalyticsParameters expected = {{"product_key", text("tessaly")},
                                                   {"platform", text("macos")},
                                                   {"consent_version", text("usage-analytics-desktop-v3")}};
        ASSERT_EQ(fixture.backend->logged().size(), 1u);
        EXPECT_EQ(fixture.backend->logged()[0].name, "workspace_connected");
        EXPECT_EQ(fixture.backend->logged()[0].parameters, expected);
    }
    {
        AnalyticsFixture fixture;
        const auto context = UsageAnalyticsContext::current(platform::Json{
            {"QVReleaseChannel", "private_beta"},
            {"QVReleaseMaturity", "preview"},
            {"CFBundleShortVersionString", "1.2.3-beta-4.5"},
            {"CFBundleVersion", "1000000000"},
            {"QVUsageAnalyticsEnvironment", "staging"},
        });
        const auto analytics = fixture.collecting(context);
        analytics->record(Event::transferCompleted, analytics->captureEpoch(), Feature::files,
                          Direction::receive, Measurements{1500, 3, 4096, {}});
        const UsageAnalyticsParameters expected = {
            {"product_key", text("tessaly")},
            {"platform", text("macos")},
            {"consent_version", text("usage-analytics-desktop-v3")},
            {"app_version", text("1.2.3-beta-4.5")},
            {"build_id", UsageAnalyticsValue::integer(1'000'000'000)},
            {"environment", text("staging")},
            {"release_channel", text("private_beta")},
            {"release_maturity", text("preview")},
            {"feature", text("files")},
            {"direction", text("receive")},
            {"duration_ms", UsageAnalyticsValue::integer(1500)},
            {"file_count", UsageAnalyticsValue::integer(3)},
            {"transfer_bytes", UsageAnalyticsValue::integer(4096)},
        };
        ASSERT_EQ(fixture.backend->logged().size(), 1u);
        EXPECT_EQ(fixture.backend->logged()[0].name, "transfer_completed");
        EXPECT_EQ(fixture.backend->logged()[0].parameters, expected);
    }
}

TEST(UsageAnalyticsContextRules, VersionAndBuildTexts) {
    struct BuildCase {
        const char* text;
        std::optional<std::int64_t> buildID;
    };
    const BuildCase builds[] = {{"0", {}},   {"1", 1},    {"1000000000", 1'000'000'000}, {"1000000001", {}},
                                {"12a", {}}, {"", {}},    {"00000000042", {}},           {"0000000042", 42},
                                {" 42", {}}, {"42\n", {}}};
    for (const auto& c : builds) {
        EXPECT_EQ(UsageAnalyticsContext::validBuildID(c.text), c.buildID) << c.text;
    }
    struct VersionCase {
        const char* text;
        bool kept;
    };
    const VersionCase versions[] = {{"1.2.3", true},       {"1.2.3.4-beta-5.6", true}, {"1.2", false},
                                    {"v1.2.3", false},     {"1.2.3\n", false},         {"1.2.3-beta", false},
                                    {"123456.1.1", false}, {"1.2.3.4.5", false},       {"", false}};
    for (const auto& c : versions) {
        EXPECT_EQ(UsageAnalyticsContext::validAppVersion(c.text).has_value(), c.kept) << c.text;
    }
}

TEST(UsageAnalyticsContextRules, InfoObjectFields) {
    const auto context = UsageAnalyticsContext::current(platform::Json{
        {"QVReleaseChannel", "beta"},
        {"QVReleaseMaturity", 1},
        {"CFBundleShortVersionString", 123},
        {"CFBundleVersion", "7"},
        {"QVUsageAnalyticsEnvironment", "Production"},
    });
    EXPECT_FALSE(context.releaseChannel.has_value());
    EXPECT_FALSE(context.maturity.has_value());
    EXPECT_FALSE(context.appVersion.has_value());
    EXPECT_EQ(context.buildID, 7);
    EXPECT_EQ(context.platform, UsageAnalyticsPlatform::macOS);
    EXPECT_FALSE(context.environment.has_value());

    EXPECT_EQ(UsageAnalyticsContext::current(platform::Json::array()), UsageAnalyticsContext{});
}

TEST(UsageAnalyticsContextRules, BundleFileBesideTheExecutableOrEmpty) {
    testing::TemporaryFolder folder;
    const auto path = folder.path() / "app-info.json";
    EXPECT_EQ(UsageAnalyticsContext::current(platform::BundleInfo::atPath(path)), UsageAnalyticsContext{});
    testing::runCommand("printf '%s' '{\"CFBundleVersion\": \"12\", \"QVReleaseChannel\": \"stable\"}' > '" +
                        path.string() + "'");
    const auto context = UsageAnalyticsContext::current(platform::BundleInfo::atPath(path));
    EXPECT_EQ(context.buildID, 12);
    EXPECT_EQ(context.releaseChannel, UsageAnalyticsReleaseChannel::stable);
    testing::runCommand("printf '%s' '{\"CFBundleVersion\": ' > '" + path.string() + "'");
    EXPECT_EQ(UsageAnalyticsContext::current(platform::BundleInfo::atPath(path)), UsageAnalyticsContext{});
}

TEST(UsageAnalyticsVocabulary, WordsBothWays) {
    for (const auto event : UsageAnalyticsEvents::allCases) {
        EXPECT_EQ(parseUsageAnalyticsEvent(toString(event)), event);
    }
    for (const auto feature : UsageAnalyticsFeatures::allCases) {
        EXPECT_EQ(parseUsageAnalyticsFeature(toString(feature)), feature);
    }
    EXPECT_EQ(toString(Feature::signaturePad), "signature_pad");
    EXPECT_EQ(toString(UsageAnalyticsClipboardFormat::text), "text/plain");
    EXPECT_EQ(parseUsageAnalyticsReleaseChannel("private_beta"), UsageAnalyticsReleaseChannel::privateBeta);
    EXPECT_FALSE(parseUsageAnalyticsEvent("App_opened").has_value());
    EXPECT_FALSE(parseUsageAnalyticsPlatform("macOS").has_value());
}

TEST(UsageAnalyticsConcurrency, EightRecordersAndAConsentToggler) {
    AnalyticsFixture fixture;
    const auto analytics = fixture.collecting();
    std::atomic<bool> stop{false};
    std::vector<std::thread> recorders;
    for (int thread = 0; thread < 8; ++thread) {
        recorders.emplace_back([&] {
            while (!stop.load()) {
                analytics->record(Event::appOpened, analytics->captureEpoch());
            }
        });
    }
    std::thread toggler([&] {
        for (int round = 0; round < 50; ++round) {
            analytics->setConsent(round % 2 == 1);
        }
        analytics->setConsent(true);
    });
    toggler.join();
    stop = true;
    for (auto& recorder : recorders) {
        recorder.join();
    }
    // Every consent change opens a new window: count the logs between starts.
    int inWindow = 0;
    for (const auto& call : fixture.backend->calls()) {
        if (call == "log") {
            ++inWindow;
            EXPECT_LE(inWindow, 64);
        } else {
            inWindow = 0;
        }
    }
}

} // namespace
} // namespace usage_analytics_tests
} // namespace quandrel
