#pragma once

// Least form until the shell's launch-at-login controller lands: it registers
// nothing and reports the login item as unavailable.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

enum class MacLaunchAtLoginState { disabled, enabled, requiresApproval, unavailable, failed };

inline std::string_view toString(MacLaunchAtLoginState state) {
    constexpr std::array<std::string_view, 5> words = {"disabled", "enabled", "requires_approval",
                                                       "unavailable", "failed"};
    return words[static_cast<std::size_t>(state)];
}

struct MacLaunchAtLoginSnapshot {
    MacLaunchAtLoginState state = MacLaunchAtLoginState::disabled;
    std::optional<std::string> detail;
    bool operator==(const MacLaunchAtLoginSnapshot&) const = default;
};

class MacLaunchAtLoginController {
public:
    virtual ~MacLaunchAtLoginController() = default;
    virtual MacLaunchAtLoginSnapshot setEnabled(bool) {
        return {MacLaunchAtLoginState::unavailable, std::nullopt};
    }
    virtual MacLaunchAtLoginSnapshot reconcile(bool) {
        return {MacLaunchAtLoginState::unavailable, std::nullopt};
    }
};

} // namespace quandrel
