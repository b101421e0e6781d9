// The settings privacy page over the real analytics facade in a temporary config:
// the switch shows what the facade reads back, the "inactive" caption, the links.

#include "App/Presentation/Settings/PrivacyLinks.hpp"
#include "App/Presentation/Settings/SettingsPrivacyPagePresentation.hpp"
#include "UsageAnalytics/UsageAnalyticsBackend.hpp"
#include "UsageAnalytics/UsageAnalyticsRecorder.hpp"
#include "UsageAnalyticsTests/UsageAnalyticsTestSupport.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace quandrel {
namespace settings_privacy_page_tests {
namespace {

class SettingsPrivacyPageTest : public ::testing::Test {
protected:
    std::shared_ptr<UsageAnalytics> makeAnalytics(bool backendStarts) {
        return std::make_shared<UsageAnalytics>(
            defaults, std::make_shared<testing::RecordingBackend>(backendStarts), UsageAnalyticsContext());
    }
    static SettingsPrivacyPage::Facade facadeOver(const std::shared_ptr<UsageAnalytics>& analytics) {
        return {[analytics] { return analytics->isOptedIn(); }, [analytics] { return analytics->isCollecting(); },
                [analytics](bool granted) { analytics->setConsent(granted); }, {}};
    }

    testing::TemporaryFolder folder;
    std::shared_ptr<platform::UserDefaults> defaults =
        std::make_shared<platform::UserDefaults>(folder.path() / "defaults.json");
};

TEST_F(SettingsPrivacyPageTest, SwitchOnWithoutAConfiguredBackendStaysOnAndSaysCollectionIsInactive) {
    SettingsPrivacyPage page(facadeOver(makeAnalytics(false)));
    EXPECT_FALSE(page.presentation().analyticsOptIn);
    EXPECT_FALSE(page.presentation().inactiveCaption.has_value());

    page.setAnalyticsOptIn(true);
    auto shown = page.presentation();
    EXPECT_TRUE(shown.analyticsOptIn);
    EXPECT_EQ(shown.inactiveCaption,
              "Collection is inactive because analytics configuration is unavailable.");
    EXPECT_EQ(defaults->object(UsageAnalytics::optInKey), platform::Json(true));

    page.setAnalyticsOptIn(false);
    shown = page.presentation();
    EXPECT_FALSE(shown.analyticsOptIn);
    EXPECT_FALSE(shown.inactiveCaption.has_value());
    EXPECT_EQ(defaults->object(UsageAnalytics::optInKey), platform::Json(false));
    EXPECT_FALSE(defaults->object(UsageAnalytics::consentVersionKey).has_value());
}

TEST_F(SettingsPrivacyPageTest, CollectingShowsNoCaption) {
    SettingsPrivacyPage page(facadeOver(makeAnalytics(true)));
    page.setAnalyticsOptIn(true);
    EXPECT_TRUE(page.presentation().analyticsOptIn);
    EXPECT_FALSE(page.presentation().inactiveCaption.has_value());
}

TEST_F(SettingsPrivacyPageTest, SwitchShowsTheReadBackWhenTheStoreFails) {
    SettingsPrivacyPage page(facadeOver(makeAnalytics(false)));
    // A damaged defaults file: every write is refused.
    std::ofstream(defaults->file()) << "not json";
    page.setAnalyticsOptIn(true);
    EXPECT_FALSE(page.analyticsOptIn());
    EXPECT_FALSE(page.presentation().inactiveCaption.has_value());
}

TEST_F(SettingsPrivacyPageTest, AnAnswerGivenElsewhereShowsOnRefresh) {
    const auto analytics = makeAnalytics(false);
    SettingsPrivacyPage page(facadeOver(analytics));
    analytics->setConsent(true); // the first-run consent page
    EXPECT_FALSE(page.analyticsOptIn());
    page.refresh();
    EXPECT_TRUE(page.analyticsOptIn());
}

// A build without an analytics service (the hosted backend with no configuration
// beside it) offers no switch: one line says nothing is sent, an earlier "on" included.
TEST_F(SettingsPrivacyPageTest, ABuildWithoutAServiceSaysInOneLineThatItSendsNothing) {
    HostedUsageAnalyticsBackendEnvironment environment;
    environment.recorder = std::make_shared<UsageAnalyticsRecorder>(folder.path() / "usage-analytics.jsonl");
    environment.configurationFile = folder.path() / "usage-analytics-service.json";
    environment.bundle = [] { return platform::BundleInfo::withInfo(platform::Json::object({{"QVUsageAnalyticsConfigured", false}})); };
    const auto analytics = std::make_shared<UsageAnalytics>(
        defaults, std::make_shared<HostedUsageAnalyticsBackend>(std::move(environment)), UsageAnalyticsContext());
    analytics->setConsent(true);
    auto facade = facadeOver(analytics);
    facade.isOffered = [analytics] { return analytics->isServiceAvailable(); };
    const SettingsPrivacyPage page(facade);
    const auto p = page.presentation();
    EXPECT_FALSE(p.analyticsOffered);
    EXPECT_FALSE(p.analyticsOptIn);
    EXPECT_EQ(p.detail, "This build sends no usage analytics.");
    EXPECT_EQ(p.detail.find('\n'), std::string::npos);
    EXPECT_TRUE(p.allowLabel.empty());
    EXPECT_FALSE(p.inactiveCaption.has_value());
    // A build with a service keeps the switch and what it collects.
    const auto offered = SettingsPrivacyPagePresentation::make(false, false, true);
    EXPECT_TRUE(offered.analyticsOffered);
    EXPECT_EQ(offered.allowLabel, "Share optional usage analytics");
    EXPECT_NE(offered.detail.find("Off by default."), std::string::npos);
}

TEST_F(SettingsPrivacyPageTest, LinksCarryTheirIdentifiersTitlesAndBuildAddresses) {
    const auto p = SettingsPrivacyPagePresentation::make(false, false);
    EXPECT_EQ(p.analyticsTitle, "Usage analytics");
    EXPECT_EQ(p.allowLabel, "Share optional usage analytics");
    EXPECT_EQ(p.privacyTitle, "Privacy & Data");
    EXPECT_EQ(p.policy, (SettingsPrivacyLink{"settings.privacy.policy", "Privacy Policy",
                                                PrivacyLinks::policy().text}));
    EXPECT_EQ(p.providerUses.identifier, "settings.privacy.provider");
    EXPECT_EQ(p.providerUses.address, PrivacyLinks::providerUses().text);
}

} // namespace
} // namespace settings_privacy_page_tests
} // namespace quandrel
