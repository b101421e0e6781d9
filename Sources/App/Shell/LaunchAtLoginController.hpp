#pragma once

// The login-item controller over the XDG autostart entry. Built without a login
// item (no launcher installed yet) it registers nothing and reports the item as
// unavailable.

#include "Platform/LoginItem/LoginItem.hpp"
#include "App/Presentation/Settings/LaunchAtLoginState.hpp"
#include "App/Shell/DesktopEntry.hpp"

#include <array>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

// The autostart entry is named after the desktop id (DesktopEntry.hpp); earlier
// builds named it this, and the first start moves such an entry.
inline constexpr std::string_view formerLoginItemIdentifier = "com.vornik.quandrel.mac.login-item";
// The launcher the login item starts, installed beside the application.
inline constexpr std::string_view loginItemLauncherName = "quandrel-login-item";
// Its name in earlier builds: an autostart entry naming it beside this application is
// rewritten to name the launcher above.
inline constexpr std::string_view formerLoginItemLauncherName = "QuandrelMacLoginItem";

// The login item as the controller sees it. The XDG autostart entry has no
// approval step; a service with one reports it, and a status outside these four
// counts as unavailable.
enum class LoginItemServiceStatus { notRegistered, enabled, requiresApproval, notFound };

class LoginItemService {
public:
    virtual ~LoginItemService() = default;
    virtual LoginItemServiceStatus status() const = 0;
    // Both throw on failure; the error's text is shown to the user.
    virtual void registerItem() = 0;
    virtual void unregisterItem() = 0;
};

// The autostart entry as the login item.
class AutostartLoginItemService final : public LoginItemService {
public:
    explicit AutostartLoginItemService(platform::LoginItem item) : item_(std::move(item)) {}

    LoginItemServiceStatus status() const override {
        switch (item_.status()) {
        case platform::LoginItemStatus::notRegistered:
            return LoginItemServiceStatus::notRegistered;
        case platform::LoginItemStatus::enabled:
            return LoginItemServiceStatus::enabled;
        case platform::LoginItemStatus::notFound:
            break;
        }
        return LoginItemServiceStatus::notFound;
    }
    void registerItem() override { item_.registerItem(); }
    void unregisterItem() override { item_.unregisterItem(); }

private:
    platform::LoginItem item_;
};

// Keeps no state: every call reads the item's status anew.
class LaunchAtLoginController {
public:
    LaunchAtLoginController() = default;
    explicit LaunchAtLoginController(platform::LoginItem item)
        : item_(std::make_shared<AutostartLoginItemService>(std::move(item))) {}
    explicit LaunchAtLoginController(std::shared_ptr<LoginItemService> item) : item_(std::move(item)) {}
    virtual ~LaunchAtLoginController() = default;

    virtual LaunchAtLoginSnapshot setEnabled(bool enabled) {
        if (!item_) {
            return unavailable();
        }
        return guarded([&] {
            const auto status = item_->status();
            const bool already = enabled ? status == LoginItemServiceStatus::enabled
                                         : status == LoginItemServiceStatus::notRegistered;
            if (!already) {
                // Unregistering is tried for every status but not registered, a
                // pending approval and a missing item included.
                if (enabled) {
                    item_->registerItem();
                } else {
                    item_->unregisterItem();
                }
            }
            return map(item_->status());
        });
    }

    // Leaves a registration that already serves the preference alone: a pending
    // approval stays pending, and a missing item is registered again when asked for.
    virtual LaunchAtLoginSnapshot reconcile(bool requested) {
        if (!item_) {
            return unavailable();
        }
        return guarded([&] {
            using Status = LoginItemServiceStatus;
            const auto status = item_->status();
            if (requested) {
                switch (status) {
                case Status::notRegistered:
                case Status::notFound:
                    return setEnabled(true);
                case Status::enabled:
                case Status::requiresApproval:
                    return map(status);
                }
                return unavailable();
            }
            switch (status) {
            case Status::enabled:
            case Status::requiresApproval:
                return setEnabled(false);
            case Status::notRegistered:
                return map(status);
            case Status::notFound:
                break;
            }
            return unavailable();
        });
    }

    // The registration as it is, without registering or unregistering anything.
    virtual LaunchAtLoginSnapshot status() {
        if (!item_) {
            return unavailable();
        }
        return guarded([&] { return map(item_->status()); });
    }

    static LaunchAtLoginSnapshot map(LoginItemServiceStatus status) {
        switch (status) {
        case LoginItemServiceStatus::notRegistered:
            return {LaunchAtLoginState::disabled, std::nullopt};
        case LoginItemServiceStatus::enabled:
            return {LaunchAtLoginState::enabled, std::nullopt};
        case LoginItemServiceStatus::requiresApproval:
            return {LaunchAtLoginState::requiresApproval, std::nullopt};
        case LoginItemServiceStatus::notFound:
            break;
        }
        return unavailable();
    }

private:
    static LaunchAtLoginSnapshot unavailable() {
        return {LaunchAtLoginState::unavailable, std::nullopt};
    }

    template <typename Body> static LaunchAtLoginSnapshot guarded(Body body) {
        try {
            return body();
        } catch (const std::exception& error) {
            return {LaunchAtLoginState::failed, std::string(error.what())};
        }
    }

    std::shared_ptr<LoginItemService> item_;
};

} // namespace quandrel
