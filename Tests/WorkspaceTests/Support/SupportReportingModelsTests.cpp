#include "Core/Support/SupportReportingText.hpp"
#include "Workspace/Support/SupportBundleBuilder.hpp"
#include "Workspace/Support/SupportReportingModels.hpp"
#include "WorkspaceTests/Support/SupportBundleTestSupport.hpp"

#include "Platform/Text/Characters.hpp"
#include "Platform/Text/Unicode.hpp"

#include <gtest/gtest.h>

namespace support_reporting_models_tests {
namespace {

using namespace quandrel;
using namespace quandrel::testing;
using platform::Json;

namespace {

SupportReportSourceDescriptor plainDescriptor() {
    return {"desktop", "macos", supportReportID, "other", "Froze.", supportTime(1'741'944'600),
            "unknown", std::nullopt, 3, false, std::nullopt, std::nullopt};
}

} // namespace

TEST(SupportReportingModels, DescriptorsLeaveAbsentOptionalsOutAndReadBackEqual) {
    const auto plain = plainDescriptor();
    const Json json = plain.toJson();
    for (const char* key : {"viewerPhase", "environment", "deferred"}) {
        EXPECT_FALSE(json.contains(key)) << key;
    }
    EXPECT_EQ(json.size(), 9u);
    EXPECT_EQ(json["createdAtUTC"], "2025-03-14T09:30:00Z");
    EXPECT_EQ(SupportReportSourceDescriptor::fromJson(json), plain);

    auto full = plain;
    full.source = "mobile";
    full.viewerPhase = "streaming";
    full.environment = SupportReportContributionEnvironment{};
    full.environment->osVersion = "17.4";
    full.deferred = SupportReportDeferralDescriptor{"r", "i", "s", "e", "session", "connection"};
    EXPECT_EQ(SupportReportSourceDescriptor::fromJson(platform::parseJsonObject(platform::writeJson(full.toJson()))),
              full);

    Json missing = json;
    missing.erase("eventCount");
    EXPECT_THROW(SupportReportSourceDescriptor::fromJson(missing), platform::JsonReadError);
}

TEST(SupportReportingModels, DraftsNeedEveryKey) {
    const auto draft = supportDraft();
    const Json json = draft.toJson();
    EXPECT_EQ(SupportReportDraft::fromJson(json), draft);
    Json withoutImpact = json;
    withoutImpact.erase("impact");
    EXPECT_THROW(SupportReportDraft::fromJson(withoutImpact), platform::JsonReadError);
    Json numberSummary = json;
    numberSummary["summary"] = 5;
    EXPECT_THROW(SupportReportDraft::fromJson(numberSummary), platform::JsonReadError);
}

TEST(SupportReportingModels, BundleKeysAreSnakeCaseAndDeferralKeysStayAsTheyAre) {
    for (const auto& [key, snake] : std::vector<std::pair<std::string, std::string>>{
             {"reportID", "report_id"},
             {"createdAtUTC", "created_at_utc"},
             {"launchIDHash", "launch_id_hash"},
             {"connectionInstanceIDHash", "connection_instance_id_hash"},
             {"evidenceWindowEndAtUTC", "evidence_window_end_at_utc"},
             {"sha256", "sha256"},
             {"incident_at_utc", "incident_at_utc"},
             {"schema", "schema"}}) {
        EXPECT_EQ(supportBundleSnakeCaseKey(key), snake) << key;
    }
    const SupportReportDeferralDescriptor deferral{"r", "i", "s", "e", "session", "connection"};
    const Json json = deferral.toJson();
    EXPECT_EQ(supportBundleSnakeCased(json), json);
    std::vector<std::string> keys;
    for (const auto& item : json.items()) {
        keys.push_back(item.key());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"reason", "incident_at_utc", "evidence_window_start_utc",
                                              "evidence_window_end_utc", "session_id", "connection_instance_id"}));
    EXPECT_EQ(SupportReportDeferralDescriptor::fromJson(json), deferral);
}

TEST(SupportReportingModels, ErrorsCompareByCaseAndMessage) {
    EXPECT_EQ(SupportReportingError::bundle("A"), SupportReportingError::bundle("A"));
    EXPECT_FALSE(SupportReportingError::bundle("A") == SupportReportingError::transport("A"));
    EXPECT_FALSE(SupportReportingError::bundle("A") == SupportReportingError::bundle("B"));
    EXPECT_EQ(SupportReportingError::identityUnavailable(), SupportReportingError::identityUnavailable());
    EXPECT_STREQ(SupportReportingError::transport("M").what(), "M");

    // The identity text is the default before a resolver is installed, the resolver's after.
    const std::string english(SupportTexts::identityUnavailable.english);
    EXPECT_STREQ(SupportReportingError::identityUnavailable().what(), english.c_str());
    SupportReportingText::install([](const std::string& key, const std::string& fallback) {
        return key == "Support.Beta.IdentityUnavailable" ? std::string("translated") : fallback;
    });
    EXPECT_STREQ(SupportReportingError::identityUnavailable().what(), "translated");
    SupportReportingText::install(nullptr);
    EXPECT_STREQ(SupportReportingError::identityUnavailable().what(), english.c_str());
}

TEST(SupportReportingModels, TheDesktopDescriptorTrimsTheSummaryAndNamesTheWorkspaceState) {
    auto history = std::make_shared<WorkspaceSessionHistory>();
    const SupportBundleBuilder builder(nullptr, std::filesystem::path("/nonexistent"), history);
    auto draft = supportDraft();
    std::string longSummary;
    for (int i = 0; i < 2100; ++i) {
        longSummary += (i % 2 == 0) ? "\xc3\xa9" : "x"; // é counts as one character
    }
    draft.summary = "\n\n  " + longSummary + "  \n\n";
    const auto now = std::chrono::system_clock::now();

    auto idle = hostedWorkspace();
    idle.status = DesktopWorkspaceStatus::idle;
    auto incoming = hostedWorkspace();
    incoming.status = DesktopWorkspaceStatus::incoming;
    auto recovering = hostedWorkspace();
    recovering.status = DesktopWorkspaceStatus::recovering;
    const std::vector<std::pair<std::optional<DesktopWorkspaceSnapshot>, std::string>> cases{
        {std::nullopt, "unknown"}, {idle, "not_started"}, {incoming, "unknown"},
        {hostedWorkspace(), "active"}, {recovering, "active"}};
    for (const auto& [workspace, state] : cases) {
        const auto sources = builder.sourceDescriptors(draft, workspace, std::nullopt, 4, 0, now);
        ASSERT_EQ(sources.size(), 1u);
        EXPECT_EQ(sources[0].workspaceState, state);
        EXPECT_EQ(sources[0].summary, platform::prefixCharacters(longSummary, 2000));
        EXPECT_EQ(sources[0].eventCount, 4);
    }
    EXPECT_EQ(platform::characterCount(supportSourceSummary(draft.summary)), 2000u);
}

TEST(SupportReportingModels, EveryNamedSupportTextIsLookedUpByItsKey) {
    for (const auto& entry : SupportTexts::all) {
        EXPECT_EQ(SupportReportingText::text(entry), entry.english);
    }
}

} // namespace
} // namespace support_reporting_models_tests
