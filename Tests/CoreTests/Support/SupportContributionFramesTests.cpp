#include "CoreTests/Support/SupportContributionTestSupport.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace quandrel::testing {
namespace support_contribution_frames_tests {
namespace {

using platform::Json;
using platform::JsonReadError;

Json contributionJson() {
    return validContribution().toJson();
}

SupportReportContribution decode(const Json& json) {
    return SupportReportContribution::fromJson(json);
}

bool decodes(const Json& json) {
    try {
        (void)decode(json);
        return true;
    } catch (const JsonReadError&) {
        return false;
    }
}

Json requestJson() {
    SupportReportContributionRequest request{{{"support.report.contribution.request", "0.1", "request-1",
                                               "mac-local", "phone-1", "workspace-1", "connection-1"},
                                              "report-1"},
                                             "report-1",
                                             8};
    return request.toJson();
}

TEST(SupportContributionFrames, OptionalFieldsAbsentOrNullDecodeEqualAndAbsentIsNeverWritten) {
    const auto contribution = validContribution();
    const Json written = contribution.toJson();
    EXPECT_FALSE(written.contains("environment"));
    EXPECT_FALSE(written.contains("deferred"));
    EXPECT_FALSE(written.at("diagnostics").contains("viewer_phase"));
    EXPECT_EQ(decode(written), contribution);

    Json withNulls = written;
    withNulls["environment"] = nullptr;
    withNulls["deferred"] = nullptr;
    withNulls["diagnostics"]["viewer_phase"] = nullptr;
    EXPECT_EQ(decode(withNulls), contribution);

    // Every field round-trips, nested records included.
    auto full = contribution;
    full.diagnostics.viewerPhase = "rendering";
    full.environment = SupportReportContributionEnvironment{"2.1",    "210",   "ipados", "17.4",  "iPad14,1",
                                                            "tablet", "arm64", "client", "macos", 12};
    full.deferred = validDeferral();
    const Json fullJson = full.toJson();
    EXPECT_EQ(fullJson.at("deferred").at("incident_at_utc"), "2025-03-14T09:20:00Z");
    EXPECT_EQ(fullJson.at("environment").at("capability_count"), 12);
    EXPECT_EQ(decode(platform::parseJsonObject(platform::writeJson(fullJson))), full);
}

TEST(SupportContributionFrames, AnEnvironmentWithNothingInItIsAnEmptyObjectAndDiffersFromNone) {
    const SupportReportContributionEnvironment empty;
    EXPECT_EQ(empty.toJson(), Json::object());
    EXPECT_EQ(SupportReportContributionEnvironment::fromJson(Json::object()), empty);

    auto withEmpty = validContribution();
    withEmpty.environment = empty;
    EXPECT_NE(withEmpty, validContribution());
    EXPECT_EQ(decode(withEmpty.toJson()), withEmpty);

    auto withEmptyText = withEmpty;
    withEmptyText.environment->appBuild = "";
    EXPECT_NE(withEmptyText, withEmpty); // absent is not empty text
}

TEST(SupportContributionFrames, ValuesOfTheWrongKindFailTheWholeRecord) {
    using Edit = std::function<void(Json&)>;
    const std::vector<std::pair<const char*, Edit>> failing{
        {"recent_logs missing", [](Json& j) { j["diagnostics"].erase("recent_logs"); }},
        {"recent_logs with a number", [](Json& j) { j["diagnostics"]["recent_logs"].push_back(5); }},
        {"includes_screenshot 1", [](Json& j) { j["diagnostics"]["includes_screenshot"] = 1; }},
        {"event_count text", [](Json& j) { j["diagnostics"]["event_count"] = "1"; }},
        {"capability_count text",
         [](Json& j) {
             j["environment"] = Json{{"capability_count", "3"}};
         }},
        {"environment an array", [](Json& j) { j["environment"] = Json::array(); }},
        {"summary a number", [](Json& j) { j["summary"] = 3; }},
        {"required key null", [](Json& j) { j["category"] = nullptr; }},
        {"key in another case",
         [](Json& j) {
             j["Report_ID"] = j.at("report_id");
             j.erase("report_id");
         }},
        {"deferral without its reason",
         [](Json& j) {
             j["deferred"] = validDeferral().toJson();
             j["deferred"].erase("reason");
         }},
    };
    for (const auto& [name, edit] : failing) {
        Json json = contributionJson();
        edit(json);
        EXPECT_FALSE(decodes(json)) << name;
    }

    const std::vector<std::pair<const char*, Edit>> passing{
        {"recent_logs empty", [](Json& j) { j["diagnostics"]["recent_logs"] = Json::array(); }},
        {"capability_count null",
         [](Json& j) {
             j["environment"] = Json{{"capability_count", nullptr}};
         }},
        {"unknown keys at every level",
         [](Json& j) {
             j["extra"] = 1;
             j["diagnostics"]["extra"] = Json::array();
         }},
    };
    for (const auto& [name, edit] : passing) {
        Json json = contributionJson();
        edit(json);
        EXPECT_TRUE(decodes(json)) << name;
    }
    Json nullCount = contributionJson();
    nullCount["environment"] = Json{{"capability_count", nullptr}};
    EXPECT_EQ(decode(nullCount).environment, SupportReportContributionEnvironment{});
}

TEST(SupportContributionFrames, TheExpiryIsASigned64BitWholeNumber) {
    for (const char* text : {R"("8")", "8.5", "9223372036854775808", "18446744073709551616", "true"}) {
        Json json = requestJson();
        json["expires_in_seconds"] = Json::parse(text);
        EXPECT_THROW(SupportReportContributionRequest::fromJson(json), JsonReadError) << text;
    }
    Json json = requestJson();
    json["expires_in_seconds"] = Json::parse("8.0");
    EXPECT_EQ(SupportReportContributionRequest::fromJson(json).expiresInSeconds, 8);
    json["extra"] = "ignored";
    json["type"] = "support.incident.pending"; // the decoder does not judge the type
    const auto request = SupportReportContributionRequest::fromJson(json);
    EXPECT_EQ(request.type, "support.incident.pending");
    EXPECT_EQ(request.expiresInSeconds, 8);
}

TEST(SupportContributionFrames, TheNoticeIgnoresOperationAndReportKeys) {
    Json json{{"type", "support.incident.pending"},
              {"protocol_version", "0.1"},
              {"request_id", "r"},
              {"host_device_id", "h"},
              {"client_device_id", "c"},
              {"session_id", "s"},
              {"connection_instance_id", "i"},
              {"reason", "app.crash"},
              {"incident_at_utc", "t"},
              {"operation_id", "x"},
              {"report_id", "y"}};
    const auto notice = SupportIncidentPendingNotice::fromJson(json);
    EXPECT_EQ(notice.reason, "app.crash");
    EXPECT_FALSE(notice.toJson().contains("operation_id"));
    EXPECT_THROW(SupportIncidentPendingNotice::fromJson(validDeferral().toJson()), JsonReadError);
}

TEST(SupportContributionFrames, TextsCompareByCanonicalEquivalenceAndLogOrderMatters) {
    auto composed = validContribution();
    composed.summary = "caf\xC3\xA9";
    auto decomposed = validContribution();
    decomposed.summary = "cafe\xCC\x81";
    EXPECT_EQ(composed, decomposed);
    decomposed.summary = "cafe";
    EXPECT_NE(composed, decomposed);

    auto first = validContribution();
    first.diagnostics.recentLogs = {supportEventLine("a"), supportEventLine("b")};
    auto swapped = first;
    std::swap(swapped.diagnostics.recentLogs[0], swapped.diagnostics.recentLogs[1]);
    EXPECT_NE(first, swapped);

    auto deferred = validContribution();
    deferred.deferred = validDeferral();
    auto otherDeferral = deferred;
    otherDeferral.deferred->sessionID = "workspace-x";
    EXPECT_NE(deferred, otherDeferral);
    EXPECT_NE(deferred, validContribution());
}

} // namespace
} // namespace support_contribution_frames_tests
} // namespace quandrel::testing
