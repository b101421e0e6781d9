#include "QuandrelApple/Display/QuandrelRuntimeRole.hpp"

#include "Platform/Core/EnumWords.hpp"
#include "QuandrelApple/Display/MacVirtualDisplayExperimentalFeature.hpp"

namespace quandrel {

namespace {

constexpr platform::EnumWordTable<QuandrelRuntimeRole, 2> roleWords{{
    {QuandrelRuntimeRole::appleClient, "apple-client"},
    {QuandrelRuntimeRole::macDisplayServer, "mac-display-server"},
}};

} // namespace

std::string_view toString(QuandrelRuntimeRole role) {
    return platform::enumWord(roleWords, role);
}

std::optional<QuandrelRuntimeRole> parseQuandrelRuntimeRole(std::string_view rawValue) {
    return platform::parseEnumWord(roleWords, rawValue);
}

namespace QuandrelRuntimeRolePolicy {

QuandrelRuntimeRole selectedRole(const std::map<std::string, std::string>& environment) {
    const auto found = environment.find(std::string(environmentKey));
    if (found != environment.end() &&
        parseQuandrelRuntimeRole(found->second) == QuandrelRuntimeRole::macDisplayServer) {
        return QuandrelRuntimeRole::macDisplayServer;
    }
    return QuandrelRuntimeRole::appleClient;
}

bool macDisplayServerEnabled(const std::map<std::string, std::string>& environment) {
    return selectedRole(environment) == QuandrelRuntimeRole::macDisplayServer &&
           MacVirtualDisplayExperimentalFeature::isEnabled(environment);
}

} // namespace QuandrelRuntimeRolePolicy

} // namespace quandrel
