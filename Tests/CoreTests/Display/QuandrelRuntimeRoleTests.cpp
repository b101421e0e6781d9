#include "QuandrelApple/Display/QuandrelRuntimeRole.hpp"

#include <gtest/gtest.h>

namespace quandrel {
namespace quandrel_runtime_role_tests {
namespace {

using Env = std::map<std::string, std::string>;

TEST(QuandrelRuntimeRolePolicy, RoleAndGateTogetherEnableTheDisplayServer) {
    struct Case {
        Env environment;
        QuandrelRuntimeRole role;
        bool enabled;
    };
    const std::string role = "QUANDREL_RUNTIME_ROLE";
    const std::string gate = "QUANDREL_MAC_VIRTUAL_DISPLAY_EXPERIMENTAL";
    const Case cases[] = {
        {{}, QuandrelRuntimeRole::appleClient, false},
        {{{role, "mac-display-server"}}, QuandrelRuntimeRole::macDisplayServer, false},
        {{{role, "mac-display-server"}, {gate, "1"}}, QuandrelRuntimeRole::macDisplayServer, true},
        {{{gate, "1"}}, QuandrelRuntimeRole::appleClient, false},
        {{{role, "apple-client"}, {gate, "1"}}, QuandrelRuntimeRole::appleClient, false},
        {{{role, "MAC-DISPLAY-SERVER"}, {gate, "1"}}, QuandrelRuntimeRole::appleClient, false},
        {{{role, "mac-display-server "}, {gate, "1"}}, QuandrelRuntimeRole::appleClient, false},
        {{{role, "mac-display-server"}, {gate, "01"}}, QuandrelRuntimeRole::macDisplayServer, false},
        {{{role, "mac-display-server"}, {gate, "true"}}, QuandrelRuntimeRole::macDisplayServer, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QuandrelRuntimeRolePolicy::selectedRole(c.environment), c.role);
        EXPECT_EQ(QuandrelRuntimeRolePolicy::macDisplayServerEnabled(c.environment), c.enabled);
    }
}

TEST(QuandrelRuntimeRolePolicy, RoleWordsAreExact) {
    EXPECT_EQ(toString(QuandrelRuntimeRole::appleClient), "apple-client");
    EXPECT_EQ(toString(QuandrelRuntimeRole::macDisplayServer), "mac-display-server");
    EXPECT_EQ(parseQuandrelRuntimeRole("mac-display-server"), QuandrelRuntimeRole::macDisplayServer);
    EXPECT_EQ(parseQuandrelRuntimeRole("Apple-client"), std::nullopt);
    EXPECT_EQ(QuandrelRuntimeRolePolicy::environmentKey, "QUANDREL_RUNTIME_ROLE");
}

} // namespace
} // namespace quandrel_runtime_role_tests
} // namespace quandrel
