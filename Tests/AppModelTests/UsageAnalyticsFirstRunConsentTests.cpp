// The first run's consent service over the real analytics facade in a temporary
// config: what a choice stores, the read-back, and a store the defaults refuse.

#include "App/Model/AppModel.hpp"
#include "UsageAnalyticsTests/UsageAnalyticsTestSupport.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace quandrel {
namespace usage_analytics_first_run_consent_tests {
namespace {

class FirstRunConsent : public ::testing::Test {
protected:
    void make(bool backendStarts) {
        backend = std::make_shared<testing::RecordingBackend>(backendStarts);
        analytics = std::make_shared<UsageAnalytics>(defaults, backend, UsageAnalyticsContext());
        consent = std::make_shared<UsageAnalyticsFirstRunConsent>(analytics);
    }
    bool has(std::string_view key) const { return defaults->object(key).has_value(); }

    testing::TemporaryFolder folder;
    std::shared_ptr<platform::UserDefaults> defaults =
        std::make_shared<platform::UserDefaults>(folder.path() / "defaults.json");
    std::shared_ptr<testing::RecordingBackend> backend;
    std::shared_ptr<UsageAnalytics> analytics;
    std::shared_ptr<UsageAnalyticsFirstRunConsent> consent;
};

TEST_F(FirstRunConsent, ShareStoresTheConsentAndDontShareRemovesWhatItLeft) {
    make(true);
    EXPECT_FALSE(consent->isSharing());
    EXPECT_TRUE(consent->setSharing(true));
    EXPECT_TRUE(consent->isSharing());
    EXPECT_EQ(consent->isSharing(), analytics->isOptedIn());
    EXPECT_EQ(defaults->object(UsageAnalytics::optInKey), platform::Json(true));
    EXPECT_EQ(defaults->string(UsageAnalytics::consentVersionKey), std::string(UsageAnalytics::consentVersion));
    EXPECT_EQ(backend->starts(), 1);

    defaults->set(UsageAnalytics::localRandomIDKey, "id");
    EXPECT_TRUE(consent->setSharing(false));
    EXPECT_FALSE(consent->isSharing());
    EXPECT_EQ(defaults->object(UsageAnalytics::optInKey), platform::Json(false));
    EXPECT_FALSE(has(UsageAnalytics::consentVersionKey));
    EXPECT_FALSE(has(UsageAnalytics::localRandomIDKey));
}

TEST_F(FirstRunConsent, ABackendThatCannotStartStillCountsAsSaved) {
    make(false);
    EXPECT_TRUE(consent->setSharing(true));
    EXPECT_TRUE(consent->isSharing());
    EXPECT_FALSE(analytics->isCollecting());
}

TEST_F(FirstRunConsent, ResetForgetsTheAnswer) {
    make(true);
    ASSERT_TRUE(consent->setSharing(true));
    consent->resetChoice();
    EXPECT_FALSE(consent->isSharing());
    EXPECT_FALSE(has(UsageAnalytics::optInKey));
    EXPECT_FALSE(has(UsageAnalytics::consentVersionKey));
}

TEST_F(FirstRunConsent, AStoreTheDefaultsRefuseIsAFailedSaveNotAnEscapingError) {
    make(true);
    std::ofstream(defaults->file()) << "not json";
    bool saved = true;
    EXPECT_NO_THROW(saved = consent->setSharing(true));
    EXPECT_FALSE(saved);
    EXPECT_NO_THROW(consent->resetChoice());

    // The flow keeps the consent page with its failure line; nothing is answered.
    FirstRunFlow flow(FirstRunFlowStore{defaults}, consent);
    EXPECT_FALSE(flow.choose(FirstRunConsentChoice::share));
    EXPECT_TRUE(flow.consentSaveFailed());
    EXPECT_EQ(flow.phase(), FirstRunFlow::Phase::consent);
}

} // namespace
} // namespace usage_analytics_first_run_consent_tests
} // namespace quandrel
