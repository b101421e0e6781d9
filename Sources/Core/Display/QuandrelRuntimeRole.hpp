#pragma once

// The role the shared Apple-side code runs in, chosen from the environment.

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

enum class QuandrelRuntimeRole { client, displayServer };

namespace QuandrelRuntimeRoles {
inline constexpr std::array allCases = {QuandrelRuntimeRole::client,
                                        QuandrelRuntimeRole::displayServer};
}

std::string_view toString(QuandrelRuntimeRole role);
std::optional<QuandrelRuntimeRole> parseQuandrelRuntimeRole(std::string_view rawValue);

namespace QuandrelRuntimeRolePolicy {

inline constexpr std::string_view environmentKey = "QUANDREL_RUNTIME_ROLE";

// displayServer only for the exact word "mac-display-server"; anything else,
// or nothing, is the Apple client.
QuandrelRuntimeRole selectedRole(const std::map<std::string, std::string>& environment);
// The display-server role together with the experimental virtual-display gate.
bool displayServerEnabled(const std::map<std::string, std::string>& environment);

} // namespace QuandrelRuntimeRolePolicy

} // namespace quandrel
