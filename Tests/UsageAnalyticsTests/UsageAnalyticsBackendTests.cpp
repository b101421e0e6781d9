#include "UsageAnalytics/UsageAnalytics.hpp"
#include "UsageAnalytics/UsageAnalyticsBackend.hpp"
#include "UsageAnalytics/UsageAnalyticsRecorder.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>

namespace quandrel {
namespace usage_analytics_backend_tests {
namespace {

namespace fs = std::filesystem;
using platform::Json;

const std::string projectNumber = "123456789012";
const std::string macAppID = "1:" + projectNumber + ":ios:0123456789abcdef012345";
const std::string sharedAppID = "1:" + projectNumber + ":ios:fedcba9876543210fedcba";
const std::string apiKey = "Qk3y" + std::string(30, 'a') + "B_9-z";

UsageAnalyticsRegistration registration() {
    return {{{"com.vornik.quandrel", sharedAppID}, {"com.vornik.quandrel.mac", macAppID}},
            "quandrel-test",
            projectNumber,
            "Qk3y"};
}

Json validConfiguration() {
    return {{"BUNDLE_ID", "com.vornik.quandrel.mac"},
            {"APP_ID", macAppID},
            {"PROJECT_ID", "quandrel-test"},
            {"SENDER_ID", projectNumber},
            {"API_KEY", apiKey},
            {"OTHER", 1}};
}

Json validInfo() {
    Json info = {{"CFBundleIdentifier", "com.vornik.quandrel.mac"},
                 {"QVUsageAnalyticsConfigured", true},
                 {"QVUsageAnalyticsEnvironment", "production"}};
    for (const char* flag : UsageAnalyticsRegistration::disabledFlags) {
        info[flag] = false;
    }
    return info;
}

TEST(UsageAnalyticsRegistration, ChecksEveryRuleInOrder) {
    using Edit =
        std::function<void(Json & configuration, std::optional<std::string> & bundleID, Json & info)>;
    struct Case {
        const char* name;
        Edit edit;
        bool valid;
    };
    auto registrationWith = [](std::string project) {
        auto r = registration();
        r.expectedProjectID = std::move(project);
        return r;
    };
    const std::vector<Case> cases = {
        {"valid", [](Json&, auto&, Json&) {}, true},
        {"no bundle id", [](Json&, auto& id, Json&) { id.reset(); }, false},
        {"empty bundle id", [](Json&, auto& id, Json&) { id = ""; }, false},
        {"other bundle id", [](Json&, auto& id, Json&) { id = "com.vornik.other"; }, false},
        {"the shared bundle with its own app id",
         [](Json& c, auto& id, Json&) {
             id = "com.vornik.quandrel";
             c["BUNDLE_ID"] = "com.vornik.quandrel";
             c["APP_ID"] = sharedAppID;
         },
         true},
        {"not declared configured", [](Json&, auto&, Json& i) { i.erase("QVUsageAnalyticsConfigured"); },
         false},
        {"configured as text", [](Json&, auto&, Json& i) { i["QVUsageAnalyticsConfigured"] = "true"; },
         false},
        {"staging", [](Json&, auto&, Json& i) { i["QVUsageAnalyticsEnvironment"] = "staging"; }, false},
        {"configuration for another bundle",
         [](Json& c, auto&, Json&) { c["BUNDLE_ID"] = "com.vornik.quandrel"; }, false},
        {"another app id", [](Json& c, auto&, Json&) { c["APP_ID"] = sharedAppID; }, false},
        {"another project", [](Json& c, auto&, Json&) { c["PROJECT_ID"] = "quandrel-prod"; }, false},
        {"another sender", [](Json& c, auto&, Json&) { c["SENDER_ID"] = "123456789013"; }, false},
        {"sender as a number", [](Json& c, auto&, Json&) { c["SENDER_ID"] = 123456789012; }, false},
        {"a switch missing", [](Json&, auto&, Json& i) { i.erase("QVUsageAnalyticsDelegateProxy"); }, false},
        {"a switch as text",
         [](Json&, auto&, Json& i) { i["QVUsageAnalyticsDataCollectionDefault"] = "false"; }, false},
        {"a switch true", [](Json&, auto&, Json& i) { i["QVUsageAnalyticsDefaultAdStorage"] = true; }, false},
        {"key of 38", [](Json& c, auto&, Json&) { c["API_KEY"] = apiKey.substr(0, 38); }, false},
        {"key of 40", [](Json& c, auto&, Json&) { c["API_KEY"] = apiKey + "a"; }, false},
        {"key with +", [](Json& c, auto&, Json&) { c["API_KEY"] = apiKey.substr(0, 38) + "+"; }, false},
        {"key with another prefix", [](Json& c, auto&, Json&) { c["API_KEY"] = "Qk3z" + apiKey.substr(4); },
         false},
        {"key missing", [](Json& c, auto&, Json&) { c.erase("API_KEY"); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json configuration = validConfiguration();
        std::optional<std::string> bundleID = "com.vornik.quandrel.mac";
        Json info = validInfo();
        c.edit(configuration, bundleID, info);
        EXPECT_EQ(registration().isValid(configuration, bundleID, info), c.valid);
    }
    // The project id equal to the expected one but of the wrong shape still fails.
    const std::string longProject = "q" + std::string(30, 'a');
    for (const std::string& project : {longProject, std::string("Quandrel-test"), std::string("quan-")}) {
        SCOPED_TRACE(project);
        Json configuration = validConfiguration();
        configuration["PROJECT_ID"] = project;
        EXPECT_FALSE(
            registrationWith(project).isValid(configuration, "com.vornik.quandrel.mac", validInfo()));
    }
    // An unset registration (the default build) approves nothing.
    EXPECT_FALSE(
        UsageAnalyticsRegistration{}.isValid(validConfiguration(), "com.vornik.quandrel.mac", validInfo()));
}

std::string readText(const fs::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// A recorder and configuration file in a temporary folder.
struct BackendFixture {
    testing::TemporaryFolder folder;
    std::shared_ptr<UsageAnalyticsRecorder> recorder =
        std::make_shared<UsageAnalyticsRecorder>(folder.path() / "Logs" / "usage-analytics.jsonl");
    Json configuration = validConfiguration();
    Json info = validInfo();
    int bundleReads = 0;

    std::shared_ptr<HostedUsageAnalyticsBackend> make() {
        const auto file = folder.path() / "usage-analytics-service.json";
        std::ofstream(file) << configuration.dump();
        HostedUsageAnalyticsBackendEnvironment environment;
        environment.recorder = recorder;
        environment.configurationFile = file;
        environment.bundle = [this] {
            ++bundleReads;
            return platform::BundleInfo::withInfo(info);
        };
        environment.registration = registration();
        return std::make_shared<HostedUsageAnalyticsBackend>(std::move(environment));
    }
};

TEST(HostedUsageAnalyticsBackend, StartsOnceChecksOnceAndRecordsOnlyWhileGranted) {
    BackendFixture fixture;
    const auto backend = fixture.make();
    backend->withdraw(); // before any start: nothing
    EXPECT_FALSE(fixture.recorder->isConfigured());

    ASSERT_TRUE(backend->start());
    EXPECT_EQ(fixture.bundleReads, 1);
    backend->log("first",
                 {{"b", UsageAnalyticsValue::integer(2)}, {"a", UsageAnalyticsValue::string("x/y")}});
    EXPECT_EQ(readText(fixture.recorder->file()),
              "{\"name\":\"first\",\"parameters\":{\"a\":\"x/y\",\"b\":2}}\n");
    struct stat status {};
    ASSERT_EQ(::stat(fixture.recorder->file().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    backend->withdraw();
    EXPECT_FALSE(fs::exists(fixture.recorder->file()));
    backend->log("after withdrawal", {});
    EXPECT_FALSE(fs::exists(fixture.recorder->file()));

    // Configured once: a later start repeats only the switches, with no new check.
    fixture.configuration["API_KEY"] = "broken";
    fixture.make(); // rewrites the file the first backend reads
    EXPECT_TRUE(backend->start());
    EXPECT_EQ(fixture.bundleReads, 1);
    backend->log("again", {});
    EXPECT_EQ(readText(fixture.recorder->file()), "{\"name\":\"again\",\"parameters\":{}}\n");
}

TEST(HostedUsageAnalyticsBackend, RefusesWithoutAValidConfigurationAndStaysUnconfigured) {
    for (const auto& [name, edit] : std::vector<std::pair<const char*, std::function<void(BackendFixture&)>>>{
             {"staging", [](BackendFixture& f) { f.info["QVUsageAnalyticsEnvironment"] = "staging"; }},
             {"not configured", [](BackendFixture& f) { f.info.erase("QVUsageAnalyticsConfigured"); }},
             {"not an object", [](BackendFixture& f) { f.configuration = Json::array({1}); }},
         }) {
        SCOPED_TRACE(name);
        BackendFixture fixture;
        edit(fixture);
        const auto backend = fixture.make();
        EXPECT_FALSE(backend->start());
        EXPECT_FALSE(backend->start()); // checked again every time
        EXPECT_EQ(fixture.bundleReads, name == std::string("not an object") ? 0 : 2);
        backend->log("dropped", {});
        EXPECT_FALSE(fixture.recorder->isConfigured());
        EXPECT_FALSE(fs::exists(fixture.recorder->file()));
    }
    BackendFixture fixture;
    auto backend = fixture.make();
    fs::remove(fixture.folder.path() / "usage-analytics-service.json");
    EXPECT_FALSE(backend->start());
}

// A service is offered where the build says it has one and its configuration lies
// beside it; the default build (no flag, no file) offers none.
TEST(HostedUsageAnalyticsBackend, IsAvailableWhereTheBuildSaysSoAndItsConfigurationLiesBesideIt) {
    const std::vector<std::pair<const char*, std::function<void(BackendFixture&)>>> cases = {
        {"configured", [](BackendFixture&) {}},
        {"flag false", [](BackendFixture& f) { f.info["QVUsageAnalyticsConfigured"] = false; }},
        {"flag missing", [](BackendFixture& f) { f.info.erase("QVUsageAnalyticsConfigured"); }},
        {"flag not a boolean", [](BackendFixture& f) { f.info["QVUsageAnalyticsConfigured"] = "true"; }},
        {"no file", [](BackendFixture& f) { fs::remove(f.folder.path() / "usage-analytics-service.json"); }},
    };
    for (const auto& [name, edit] : cases) {
        SCOPED_TRACE(name);
        BackendFixture fixture;
        const auto backend = fixture.make();
        edit(fixture);
        const bool expected = name == std::string("configured");
        EXPECT_EQ(backend->isAvailable(), expected);
        EXPECT_EQ(backend->isAvailable(), expected) << "read once";
        EXPECT_FALSE(fixture.recorder->isConfigured()) << "asking configures nothing";
    }
}

TEST(HostedUsageAnalyticsBackend, ARecorderConfiguredByOtherCodeIsNeverUsed) {
    BackendFixture fixture;
    fixture.recorder->configure({Json::object()});
    fixture.recorder->setCollectionEnabled(true);
    const auto backend = fixture.make();
    for (int attempt = 0; attempt < 3; ++attempt) {
        EXPECT_FALSE(backend->start());
        backend->log("dropped", {});
    }
    EXPECT_EQ(fixture.bundleReads, 0);
    EXPECT_FALSE(fs::exists(fixture.recorder->file()));
}

TEST(UsageAnalyticsRecorder, MovesAFullFileAsideAndResetRemovesBoth) {
    testing::TemporaryFolder folder;
    UsageAnalyticsRecorder recorder(folder.path() / "usage-analytics.jsonl", 100);
    recorder.configure({Json::object()});
    recorder.setConsent({{UsageAnalyticsConsentCategory::analyticsStorage, true}});
    recorder.setCollectionEnabled(true);
    const std::string line =
        "{\"name\":\"event-with-a-long-name-0123456789\",\"parameters\":{}}\n"; // 59 bytes
    recorder.logEvent("event-with-a-long-name-0123456789", {});
    recorder.logEvent("event-with-a-long-name-0123456789", {});
    EXPECT_EQ(readText(recorder.file()), line);
    EXPECT_EQ(readText(recorder.file().string() + ".1"), line);
    // Denied analytics storage records nothing.
    recorder.setConsent({{UsageAnalyticsConsentCategory::analyticsStorage, false}});
    recorder.logEvent("denied", {});
    EXPECT_EQ(readText(recorder.file()), line);
    recorder.resetAnalyticsData();
    EXPECT_FALSE(fs::exists(recorder.file()));
    EXPECT_FALSE(fs::exists(recorder.file().string() + ".1"));
}

// The facade over the real backend and recorder: consent brings an app-opened
// row with the facade's parameters; withdrawal removes the file and denies all.
TEST(HostedUsageAnalyticsBackend, ThroughTheFacadeConsentRecordsAndWithdrawalErases) {
    BackendFixture fixture;
    const auto defaults = std::make_shared<platform::UserDefaults>(fixture.folder.path() / "defaults.json");
    const auto analytics = std::make_shared<UsageAnalytics>(defaults, fixture.make(),
                                                            UsageAnalyticsContext::current(fixture.info));
    EXPECT_FALSE(analytics->isCollecting());
    analytics->setConsent(true);
    ASSERT_TRUE(analytics->isCollecting());
    EXPECT_EQ(fixture.recorder->consent().at(UsageAnalyticsConsentCategory::analyticsStorage), true);
    EXPECT_EQ(fixture.recorder->consent().at(UsageAnalyticsConsentCategory::adStorage), false);
    analytics->record(UsageAnalyticsEvent::appOpened, analytics->captureEpoch());
    EXPECT_EQ(readText(fixture.recorder->file()),
              "{\"name\":\"app_opened\",\"parameters\":{\"consent_version\":\"usage-analytics-desktop-v3\","
              "\"environment\":\"production\",\"platform\":\"macos\",\"product_key\":\"tessaly\"}}\n");

    analytics->setConsent(false);
    EXPECT_FALSE(fs::exists(fixture.recorder->file()));
    using Category = UsageAnalyticsConsentCategory;
    EXPECT_EQ(fixture.recorder->consent(), (std::map<Category, bool>{{Category::analyticsStorage, false},
                                                                     {Category::adStorage, false},
                                                                     {Category::adUserData, false},
                                                                     {Category::adPersonalization, false}}));
    // Nothing is recorded even if collection were switched on.
    fixture.recorder->setCollectionEnabled(true);
    fixture.recorder->logEvent("probe", {});
    EXPECT_FALSE(fs::exists(fixture.recorder->file()));
}

} // namespace
} // namespace usage_analytics_backend_tests
} // namespace quandrel
