#include "App/Presentation/Kit/CameraExtensionSettingsStatus.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quandrel {
namespace camera_extension_settings_status_tests {
namespace {

using Phase = CameraExtensionPhase;
using Status = CameraExtensionSettingsStatus;

CameraReceiverReadiness allReady() {
    return {true, true, true, true, true};
}

Status status(Phase phase, CameraReceiverReadiness readiness = allReady()) {
    return {phase, readiness};
}

const Status checking = status(Phase::checking);
const Status enabled = status(Phase::enabled);

struct Step {
    Status status;
    double uptime;
    const char* reason = nullptr; // nullptr: nothing logged
    const char* checks = nullptr;
};

TEST(CameraExtensionStatusLogPolicy, ObservationSequences) {
    CameraReceiverReadiness noSink = allReady();
    noSink.sinkStreamReady = false;
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"first settled status, no check before", {{enabled, 0, "status_changed", "0"}}},
        {"first settled status counts the check before it",
         {{checking, 0}, {checking, 1}, {enabled, 2, "status_changed", "1"}}},
        {"same result 10 s later is held back and reported later",
         {{enabled, 100, "status_changed", "0"},
          {checking, 105},
          {enabled, 110},
          {enabled, 130, "refresh_completed", "1"}}},
        {"held-back checks go into the next change",
         {{enabled, 100, "status_changed", "0"},
          {checking, 105},
          {enabled, 110},
          {status(Phase::failed), 111, "status_changed", "1"}}},
        {"same result 30 s later",
         {{enabled, 100, "status_changed", "0"}, {checking, 101}, {enabled, 130, "refresh_completed", "1"}}},
        {"same result just under 30 s later",
         {{enabled, 100, "status_changed", "0"}, {checking, 101}, {enabled, 129.999}}},
        {"repeated checking observations are one entry",
         {{enabled, 0, "status_changed", "0"},
          {checking, 1},
          {checking, 2},
          {checking, 3},
          {enabled, 40, "refresh_completed", "1"}}},
        {"each entry into checking counts",
         {{enabled, 0, "status_changed", "0"},
          {checking, 1},
          {enabled, 2},
          {checking, 3},
          {checking, 4},
          {enabled, 5},
          {checking, 6},
          {enabled, 31, "refresh_completed", "3"}}},
        {"same result without a check is never logged",
         {{enabled, 0, "status_changed", "0"}, {enabled, 500}}},
        {"a changed readiness flag logs at once",
         {{enabled, 0, "status_changed", "0"}, {status(Phase::enabled, noSink), 0.5, "status_changed", "0"}}},
        {"a changed phase logs at once",
         {{enabled, 0, "status_changed", "0"},
          {checking, 1},
          {status(Phase::awaitingApproval), 2, "status_changed", "1"}}},
    };
    for (const auto& c : cases) {
        CameraExtensionStatusLogPolicy policy;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            const auto details = policy.observe(step.status, step.uptime);
            SCOPED_TRACE(std::string(c.name) + ", step " + std::to_string(i));
            if (!step.reason) {
                EXPECT_FALSE(details.has_value());
                continue;
            }
            ASSERT_TRUE(details.has_value());
            EXPECT_EQ(details->at("reason_code"), step.reason);
            EXPECT_EQ(details->at("checks"), step.checks);
        }
    }
}

TEST(CameraExtensionStatusLogPolicy, ChecksStopAt999) {
    CameraExtensionStatusLogPolicy policy;
    ASSERT_TRUE(policy.observe(enabled, 0).has_value());
    for (int i = 0; i < 1000; ++i) {
        EXPECT_FALSE(policy.observe(checking, 1).has_value());
        EXPECT_FALSE(policy.observe(enabled, 1).has_value());
    }
    EXPECT_EQ(policy.checks, 999);
    const auto details = policy.observe(status(Phase::failed), 2);
    ASSERT_TRUE(details.has_value());
    EXPECT_EQ(details->at("checks"), "999");
    EXPECT_EQ(policy.checks, 0);
    EXPECT_EQ(policy.lastReportedAt, 2);
}

TEST(CameraExtensionStatusLogPolicy, DetailsCarryPhaseNameAndEachFlag) {
    CameraExtensionStatusLogPolicy policy;
    auto details = policy.observe(status(Phase::mustMoveToApplications, {}), 0);
    ASSERT_TRUE(details.has_value());
    EXPECT_EQ(*details, (DiagnosticDetails{{"reason_code", "status_changed"},
                                           {"result_code", "mustMoveToApplications"},
                                           {"ready", "0"},
                                           {"approved", "0"},
                                           {"embedded", "0"},
                                           {"app_group", "0"},
                                           {"sink", "0"},
                                           {"receiver", "0"},
                                           {"checks", "0"}}));

    // "ready" looks at the flags only, never at the phase.
    details = policy.observe(status(Phase::failed), 1);
    ASSERT_TRUE(details.has_value());
    EXPECT_EQ(details->at("result_code"), "failed");
    EXPECT_EQ(details->at("ready"), "1");

    using Readiness = CameraReceiverReadiness;
    const struct {
        bool Readiness::*flag;
        const char* key;
    } flags[] = {{&Readiness::systemExtensionApproved, "approved"},
                 {&Readiness::extensionEmbedded, "embedded"},
                 {&Readiness::appGroupAvailable, "app_group"},
                 {&Readiness::sinkStreamReady, "sink"},
                 {&Readiness::networkReceiverReady, "receiver"}};
    for (const auto& f : flags) {
        Readiness readiness;
        readiness.*(f.flag) = true;
        details = policy.observe(status(Phase::needsActivation, readiness), 2);
        ASSERT_TRUE(details.has_value()) << f.key;
        EXPECT_EQ(details->size(), 9u);
        for (const auto& other : flags) {
            EXPECT_EQ(details->at(other.key), other.key == f.key ? "1" : "0") << f.key << " " << other.key;
        }
        EXPECT_EQ(details->at("ready"), "0");
    }
}

TEST(CameraExtensionSettingsPresentation, ShowsLastSettledStatusDuringRecheck) {
    CameraExtensionSettingsPresentation presentation;
    presentation.remember(checking);
    EXPECT_FALSE(presentation.lastSettled.has_value());
    EXPECT_EQ(presentation.shownStatus(checking), (CameraExtensionShownStatus{checking, false}));

    presentation.remember(enabled);
    presentation.remember(checking);
    EXPECT_EQ(presentation.lastSettled, enabled);
    EXPECT_EQ(presentation.shownStatus(checking), (CameraExtensionShownStatus{enabled, true}));

    const Status failed = status(Phase::failed, {});
    EXPECT_EQ(presentation.shownStatus(failed), (CameraExtensionShownStatus{failed, false}));
    presentation.remember(failed);
    EXPECT_EQ(presentation.shownStatus(checking), (CameraExtensionShownStatus{failed, true}));
}

} // namespace
} // namespace camera_extension_settings_status_tests
} // namespace quandrel
