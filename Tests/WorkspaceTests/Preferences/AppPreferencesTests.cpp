// The preferences record as stored: what reads back as what, and what is written.

#include "Workspace/Preferences/AppPreferences.hpp"
#include "Platform/Json/Json.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

namespace quandrel {
namespace app_preferences_tests {
namespace {

class AppPreferencesStoreTest : public ::testing::Test {
protected:
    void storeText(const std::string& text) {
        defaults->setData(AppPreferencesStore::key,
                          ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }
    platform::Json stored() const {
        const auto bytes = defaults->data(AppPreferencesStore::key);
        EXPECT_TRUE(bytes.has_value());
        return platform::parseJsonObject(std::string(bytes->begin(), bytes->end()));
    }

    testing::TemporaryFolder folder;
    std::shared_ptr<platform::UserDefaults> defaults =
        std::make_shared<platform::UserDefaults>(folder.path() / "config" / "defaults.json");
    AppPreferencesStore store{defaults};
};

TEST_F(AppPreferencesStoreTest, NothingStoredLoadsTheDefaults) {
    const auto loaded = store.load();
    EXPECT_EQ(loaded, AppPreferences::defaults());
    EXPECT_TRUE(loaded.isDiscoverable);
    EXPECT_EQ(loaded.viewerQuality, ViewerQuality::automatic);
    EXPECT_TRUE(loaded.confirmIncomingFiles);
    EXPECT_TRUE(loaded.allowControlRequests);
    EXPECT_FALSE(loaded.launchAtLoginRequested);
    EXPECT_EQ(loaded.hostScreenTargetFPS, 60);
    EXPECT_EQ(loaded.extendResolutionWidth, 1920);
    EXPECT_FALSE(loaded.fileReceiveFolder.has_value());
}

TEST_F(AppPreferencesStoreTest, StoredRecordsReadByTheTolerantRules) {
    auto with = [](auto change) {
        auto preferences = AppPreferences::defaults();
        change(preferences);
        return preferences;
    };
    const auto defaultsOnly = AppPreferences::defaults();
    struct Case {
        std::string stored;
        AppPreferences expected;
    };
    const std::vector<Case> cases = {
        {R"({"isDiscoverable":false})", with([](auto& p) { p.isDiscoverable = false; })},
        {R"({"hostScreenTargetFPS":45})", defaultsOnly},
        {R"({"hostScreenTargetFPS":30})", with([](auto& p) { p.hostScreenTargetFPS = 30; })},
        {R"({"hostScreenTargetFPS":30.0})", with([](auto& p) { p.hostScreenTargetFPS = 30; })},
        {R"({"extendResolutionWidth":1366})", defaultsOnly},
        {R"({"extendResolutionWidth":1280})", with([](auto& p) { p.extendResolutionWidth = 1280; })},
        {R"({"fileReceiveFolder":null,"viewerQuality":"clear"})",
         with([](auto& p) { p.viewerQuality = ViewerQuality::clear; })},
        {R"({"fileReceiveFolder":"/srv/in","unknown":[1,2]})",
         with([](auto& p) { p.fileReceiveFolder = "/srv/in"; })},
        // Any faulty key makes the whole record the defaults, the valid keys included.
        {R"({"isDiscoverable":false,"viewerQuality":"sharp"})", defaultsOnly},
        {R"({"isDiscoverable":"false","confirmIncomingFiles":false})", defaultsOnly},
        {R"({"isDiscoverable":false,"hostScreenTargetFPS":30.5})", defaultsOnly},
        {R"({"isDiscoverable":false,"extendResolutionWidth":1e19})", defaultsOnly},
        {R"({"isDiscoverable":false,"fileReceiveFolder":7})", defaultsOnly},
        {R"([{"isDiscoverable":false}])", defaultsOnly},
        {R"(not json)", defaultsOnly},
    };
    for (const auto& c : cases) {
        storeText(c.stored);
        EXPECT_EQ(store.load(), c.expected) << c.stored;
    }
    // A value that is not data counts as none, and a bad value stays until a save.
    defaults->set(AppPreferencesStore::key, platform::Json::object({{"isDiscoverable", false}}));
    EXPECT_EQ(store.load(), defaultsOnly);
    storeText("{\"viewerQuality\":1}");
    (void)store.load();
    EXPECT_EQ(defaults->data(AppPreferencesStore::key)->size(),
              std::string("{\"viewerQuality\":1}").size());
}

TEST_F(AppPreferencesStoreTest, SavesTheWholeRecordWithItsRateNormalised) {
    auto preferences = AppPreferences::defaults();
    preferences.hostScreenTargetFPS = 24;
    preferences.extendResolutionWidth = 1366;
    preferences.viewerQuality = ViewerQuality::smooth;
    store.save(preferences);
    const auto json = stored();
    EXPECT_EQ(json.at("hostScreenTargetFPS"), 60);
    EXPECT_EQ(json.at("extendResolutionWidth"), 1366); // written as given ...
    EXPECT_EQ(json.at("viewerQuality"), "smooth");
    EXPECT_FALSE(json.contains("fileReceiveFolder"));
    EXPECT_EQ(json.size(), 7u);
    EXPECT_EQ(store.load().extendResolutionWidth, 1920); // ... and read back normalised

    preferences.fileReceiveFolder = "/home/me/In";
    preferences.hostScreenTargetFPS = 30;
    store.save(preferences);
    EXPECT_EQ(stored().at("fileReceiveFolder"), "/home/me/In");
    EXPECT_EQ(store.load().hostScreenTargetFPS, 30);
    EXPECT_EQ(store.load().fileReceiveFolder, "/home/me/In");
}

TEST(AppPreferences, TheMakerNormalisesRateAndWidth) {
    EXPECT_EQ(AppPreferences::normalizeExtendResolutionWidth(std::nullopt), 1920);
    for (const std::int64_t width : {1024, 1280, 1920}) {
        EXPECT_EQ(AppPreferences::normalizeExtendResolutionWidth(width), width);
    }
    EXPECT_EQ(AppPreferences::normalizeExtendResolutionWidth(768), 1920);
    const auto made = AppPreferences::make(true, ViewerQuality::automatic, true, true,
                                                     false, 29, 1024, std::nullopt);
    EXPECT_EQ(made.hostScreenTargetFPS, 60);
    EXPECT_EQ(made.extendResolutionWidth, 1024);
    for (const auto quality : ViewerQualities::allCases) {
        EXPECT_EQ(parseViewerQuality(toString(quality)), quality);
    }
    EXPECT_FALSE(parseViewerQuality("Clear").has_value());
}

} // namespace
} // namespace app_preferences_tests
} // namespace quandrel
