#include "Core/Discovery/WorkspaceQRInvitationRegistry.hpp"

#include <gtest/gtest.h>

namespace workspace_qr_invitation_registry_tests {
namespace {

using namespace quandrel;
using namespace std::chrono_literals;
namespace Admission = WorkspaceQRInvitationAdmission;

namespace {

const std::string token = "AbCdEfGhIjKlMnOpQrStUv";

WorkspaceQRInvitation invitation(std::optional<std::string> journey, const std::string& id = token) {
    platform::ManualContinuousTime clock;
    return WorkspaceQRInvitation::make(id, "instance-AbCdEfGhIjKlMnOp", "mac-1", "Studio", "macos",
                                       "192.168.1.20", 48225, {"workspace.host"}, std::move(journey), {}, {},
                                       "LHDhK3oGRvkiefQnx7OOczTY5Tic_xZ6HcMOc_gmtoM", clock);
}

class WorkspaceQRInvitationRegistryTest : public ::testing::Test {
protected:
    platform::ManualContinuousTime clock;
    WorkspaceQRInvitationRegistry registry{clock};
    platform::ContinuousInstant issuedAt = clock.now() + 10s;
};

} // namespace

TEST_F(WorkspaceQRInvitationRegistryTest, NewRegistryHasNoCurrentInvitation) {
    EXPECT_EQ(registry.admissionResult(token, std::nullopt, clock.now()), Admission::notCurrent);
    EXPECT_FALSE(registry.validate(token, std::nullopt, clock.now()));
}

TEST_F(WorkspaceQRInvitationRegistryTest, LifetimeCountsFromTheIssueInstant) {
    registry.issue(invitation(std::nullopt), issuedAt);
    EXPECT_EQ(registry.admissionResult(token, std::nullopt, issuedAt + 299'999ms), Admission::valid);
    EXPECT_TRUE(registry.validate(token, "file_transfer", issuedAt + 299'999ms));
    EXPECT_EQ(registry.admissionResult(token, std::nullopt, issuedAt + 300s), Admission::expired);
    // An expired invitation answers "expired" before anything else is looked at.
    EXPECT_EQ(registry.admissionResult("short", std::nullopt, issuedAt + 301s), Admission::expired);

    registry.revoke();
    EXPECT_EQ(registry.admissionResult(token, std::nullopt, issuedAt), Admission::notCurrent);
    registry.issue(invitation(std::nullopt), issuedAt + 400s);
    EXPECT_EQ(registry.admissionResult(token, std::nullopt, issuedAt + 650s), Admission::valid);
    EXPECT_EQ(registry.admissionResult(token, std::nullopt, issuedAt + 700s), Admission::expired);
}

TEST_F(WorkspaceQRInvitationRegistryTest, JourneyMustMatchTheInvitations) {
    registry.issue(invitation("mobile_camera"), issuedAt);
    EXPECT_EQ(registry.admissionResult(token, std::nullopt, issuedAt), Admission::journeyMismatch);
    EXPECT_EQ(registry.admissionResult(token, "file_transfer", issuedAt), Admission::journeyMismatch);
    EXPECT_EQ(registry.admissionResult("bad", "file_transfer", issuedAt), Admission::journeyMismatch);
    EXPECT_EQ(registry.admissionResult(token, "mobile_camera", issuedAt), Admission::valid);
    EXPECT_EQ(registry.admissionResult(token, "mobile_camera", issuedAt + 300s), Admission::expired);
}

TEST_F(WorkspaceQRInvitationRegistryTest, RefusesEveryOtherToken) {
    registry.issue(invitation(std::nullopt), issuedAt);
    std::string oneOff = token;
    oneOff.back() = 'w';
    for (const std::string& bad : {token.substr(1), token + "A", token.substr(1) + "=", token.substr(1) + "+",
                                   oneOff, std::string()}) {
        EXPECT_EQ(registry.admissionResult(bad, std::nullopt, issuedAt), Admission::invalidToken) << bad;
    }
}

TEST_F(WorkspaceQRInvitationRegistryTest, ConsumingTheCurrentTokenEndsIt) {
    registry.issue(invitation(std::nullopt), issuedAt);
    registry.consume(std::nullopt);
    registry.consume("ZZZZEfGhIjKlMnOpQrStUv");
    EXPECT_EQ(registry.admissionResult(token, std::nullopt, issuedAt), Admission::valid);
    registry.consume(token);
    EXPECT_EQ(registry.admissionResult(token, std::nullopt, issuedAt), Admission::notCurrent);
}

} // namespace
} // namespace workspace_qr_invitation_registry_tests
