#include "Core/Display/QuandrelRuntimeRole.hpp"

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
        {{}, QuandrelRuntimeRole::client, false},
        {{{role, "mac-display-server"}}, QuandrelRuntimeRole::displayServer, false},
        {{{role, "mac-display-server"}, {gate, "1"}}, QuandrelRuntimeRole::displayServer, true},
        {{{gate, "1"}}, QuandrelRuntimeRole::client, false},
        {{{role, "apple-client"}, {gate, "1"}}, QuandrelRuntimeRole::client, false},
        {{{role, "MAC-DISPLAY-SERVER"}, {gate, "1"}}, QuandrelRuntimeRole::client, false},
        {{{role, "mac-display-server "}, {gate, "1"}}, QuandrelRuntimeRole::client, false},
        {{{role, "mac-display-server"}, {gate, "01"}}, QuandrelRuntimeRole::displayServer, false},
        {{{role, "mac-display-server"}, {gate, "true"}}, QuandrelRuntimeRole::displayServer, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QuandrelRuntimeRolePolicy::selectedRole(c.environment), c.role);
        EXPECT_EQ(QuandrelRuntimeRolePolicy::displayServerEnabled(c.environment), c.enabled);
    }
}

TEST(QuandrelRuntimeRolePolicy, RoleWordsAreExact) {
    EXPECT_EQ(toString(QuandrelRuntimeRole::client), "apple-client");
    EXPECT_EQ(toString(QuandrelRuntimeRole::displayServer), "mac-display-server");
    EXPECT_EQ(parseQuandrelRuntimeRole("mac-display-server"), QuandrelRuntimeRole::displayServer);
    EXPECT_EQ(parseQuandrelRuntimeRole("Apple-client"), std::nullopt);
    EXPECT_EQ(QuandrelRuntimeRolePolicy::environmentKey, "QUANDREL_RUNTIME_ROLE");
}

} // namespace
} // namespace quandrel_runtime_role_tests
} // namespace quandrel
