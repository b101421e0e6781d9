#include "Core/SecureChannelV1/SecureChannelV1Error.hpp"
#include "HarnessKit/Protocol/WorkspaceConnectionClosurePolicy.hpp"

#include <gtest/gtest.h>

namespace workspace_connection_closure_policy_tests {
namespace {

using namespace quandrel;
using WorkspaceConnectionClosurePolicy::isQrHandshakeFailure;

TEST(WorkspaceConnectionClosurePolicy, FollowsTheDecisionTable) {
    struct Case {
        bool qr, active;
        const char* message;
        bool expected;
    };
    const Case cases[] = {
        {false, false, "", false},
        {false, true, "QV_SC_PIN_MISMATCH", false},
        {false, false, "QV_SC_PIN_MISMATCH", false},
        {true, true, "secure channel failure QV_SC_AUTH_FAILED", true},
        {true, true, "connection closed", false},
        {true, true, "", false},
        {true, false, "", true},
        {true, false, "connection closed", true},
        {true, true, "qv_sc_auth_failed", false},
        {true, true, "xQV_SC_FRAME_TOO_LARGEy", true},
        {true, true, "handshake_timeout", false},
        {true, true, "QV_SC_", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isQrHandshakeFailure(c.qr, c.active, c.message), c.expected)
            << c.qr << c.active << " '" << c.message << "'";
    }
}

TEST(WorkspaceConnectionClosurePolicy, EveryWireCodeCounts) {
    for (const auto kind : SecureChannelV1ErrorKinds::allCases) {
        const std::string message = "closed: " + std::string(wireCode(kind)) + ": details";
        EXPECT_TRUE(isQrHandshakeFailure(true, true, message)) << message;
        EXPECT_FALSE(isQrHandshakeFailure(false, false, message)) << message;
    }
}

} // namespace
} // namespace workspace_connection_closure_policy_tests
