#pragma once

// The login-item controller over the XDG autostart entry. Built without a login
// item (no launcher installed yet) it registers nothing and reports the item as
// unavailable.

#include "Platform/LoginItem/LoginItem.hpp"

#include <array>
#include <exception>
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

inline constexpr std::string_view macLoginItemIdentifier = "com.vornik.quandrel.mac.login-item";
// The launcher the login item starts, installed beside the application.
inline constexpr std::string_view macLoginItemLauncherName = "QuandrelMacLoginItem";

class MacLaunchAtLoginController {
public:
    MacLaunchAtLoginController() = default;
    explicit MacLaunchAtLoginController(platform::LoginItem item) : item_(std::move(item)) {}
    virtual ~MacLaunchAtLoginController() = default;

    virtual MacLaunchAtLoginSnapshot setEnabled(bool enabled) {
        if (!item_) {
            return {MacLaunchAtLoginState::unavailable, std::nullopt};
        }
        return guarded([&] {
            const auto status = item_->status();
            if (enabled && status != platform::LoginItemStatus::enabled) {
                item_->registerItem();
            } else if (!enabled && status != platform::LoginItemStatus::notRegistered) {
                item_->unregisterItem();
            }
            return current();
        });
    }

    virtual MacLaunchAtLoginSnapshot reconcile(bool requested) {
        if (!item_) {
            return {MacLaunchAtLoginState::unavailable, std::nullopt};
        }
        return guarded([&] {
            const auto status = item_->status();
            if (requested) {
                if (status == platform::LoginItemStatus::enabled) {
                    return MacLaunchAtLoginSnapshot{MacLaunchAtLoginState::enabled, std::nullopt};
                }
                item_->registerItem();
                return current();
            }
            if (status == platform::LoginItemStatus::enabled) {
                item_->unregisterItem();
                return current();
            }
            return MacLaunchAtLoginSnapshot{MacLaunchAtLoginState::disabled, std::nullopt};
        });
    }

    // The registration as it is, without registering or unregistering anything.
    virtual MacLaunchAtLoginSnapshot status() {
        if (!item_) {
            return {MacLaunchAtLoginState::unavailable, std::nullopt};
        }
        return guarded([&] { return current(); });
    }

private:
    MacLaunchAtLoginSnapshot current() const {
        switch (item_->status()) {
        case platform::LoginItemStatus::notRegistered:
            return {MacLaunchAtLoginState::disabled, std::nullopt};
        case platform::LoginItemStatus::enabled:
            return {MacLaunchAtLoginState::enabled, std::nullopt};
        case platform::LoginItemStatus::notFound:
            break;
        }
        return {MacLaunchAtLoginState::unavailable, std::nullopt};
    }

    template <typename Body> static MacLaunchAtLoginSnapshot guarded(Body body) {
        try {
            return body();
        } catch (const std::exception& error) {
            return {MacLaunchAtLoginState::failed, std::string(error.what())};
        }
    }

    std::optional<platform::LoginItem> item_;
};

} // namespace quandrel
