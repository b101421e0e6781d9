#include "Core/Support/PreLiveReadinessReport.hpp"

#include <gtest/gtest.h>

namespace pre_live_readiness_report_tests {
namespace {

using namespace quandrel;
using Status = PreLiveReadinessStatus;

namespace {

PreLiveReadinessDomain domain(std::string name, Status status) {
    return PreLiveReadinessDomain(std::move(name), status, "summary", {{"b", "2"}, {"a", "1"}});
}

PreLiveReadinessReport report(std::vector<PreLiveReadinessDomain> domains) {
    return PreLiveReadinessReport(std::string(PreLiveReadinessReport::successMarker), "0.1", "ipad-1", "iPad",
                                  std::move(domains));
}

} // namespace

TEST(PreLiveReadinessReport, TheOverallStatusFollowsTheDomains) {
    EXPECT_EQ(report({}).overallStatus(), Status::ready);
    for (std::size_t position = 0; position < 6; ++position) {
        std::vector<PreLiveReadinessDomain> domains(5, domain("d", Status::ready));
        domains.insert(domains.begin() + static_cast<std::ptrdiff_t>(position),
                       domain("x", Status::attention));
        EXPECT_EQ(report(domains).overallStatus(), Status::attention) << position;
    }
    // Order of domains matters to equality.
    EXPECT_NE(report({domain("a", Status::ready), domain("b", Status::ready)}),
              report({domain("b", Status::ready), domain("a", Status::ready)}));
}

TEST(PreLiveReadinessReport, JsonRoundTripsAndDecodesStrictly) {
    const auto original = report({domain("network", Status::ready), domain("camera", Status::attention)});
    const auto json = original.toJson();
    EXPECT_EQ(json["overall_status"], "Attention");
    EXPECT_EQ(json["domains"][1]["status"], "Attention");
    EXPECT_EQ(PreLiveReadinessReport::fromJson(json), original);

    // A stored verdict is kept even when a domain disagrees.
    auto disagreeing = json;
    disagreeing["overall_status"] = "Ready";
    EXPECT_EQ(PreLiveReadinessReport::fromJson(disagreeing).overallStatus(), Status::ready);

    for (const char* word : {"ready", "READY", "attention", " Ready", ""}) {
        auto bad = json;
        bad["domains"][0]["status"] = word;
        EXPECT_THROW(PreLiveReadinessReport::fromJson(bad), platform::JsonReadError) << word;
    }
    auto noDetails = json;
    noDetails["domains"][0].erase("details");
    EXPECT_THROW(PreLiveReadinessReport::fromJson(noDetails), platform::JsonReadError);
    auto numberDetail = json;
    numberDetail["domains"][0]["details"]["a"] = 1;
    EXPECT_THROW(PreLiveReadinessReport::fromJson(numberDetail), platform::JsonReadError);
    auto emptyDetails = json;
    emptyDetails["domains"][0]["details"] = platform::Json::object();
    EXPECT_TRUE(PreLiveReadinessReport::fromJson(emptyDetails).domains()[0].details().empty());
    auto noMarker = json;
    noMarker.erase("marker");
    EXPECT_THROW(PreLiveReadinessReport::fromJson(noMarker), platform::JsonReadError);
    EXPECT_EQ(parsePreLiveReadinessStatus("Attention"), Status::attention);
}

} // namespace
} // namespace pre_live_readiness_report_tests
