#include "Core/Display/QuandrelRuntimeRole.hpp"

#include "Platform/Core/EnumWords.hpp"
#include "Core/Display/VirtualDisplayExperimentalFeature.hpp"

namespace quandrel {

namespace {

constexpr platform::EnumWordTable<QuandrelRuntimeRole, 2> roleWords{{
    {QuandrelRuntimeRole::client, "apple-client"},
    {QuandrelRuntimeRole::displayServer, "mac-display-server"},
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
        parseQuandrelRuntimeRole(found->second) == QuandrelRuntimeRole::displayServer) {
        return QuandrelRuntimeRole::displayServer;
    }
    return QuandrelRuntimeRole::client;
}

bool displayServerEnabled(const std::map<std::string, std::string>& environment) {
    return selectedRole(environment) == QuandrelRuntimeRole::displayServer &&
           VirtualDisplayExperimentalFeature::isEnabled(environment);
}

} // namespace QuandrelRuntimeRolePolicy

} // namespace quandrel
