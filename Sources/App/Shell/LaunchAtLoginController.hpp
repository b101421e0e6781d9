#pragma once

// The login-item controller over the XDG autostart entry. Built without a login
// item (no launcher installed yet) it registers nothing and reports the item as
// unavailable.

#include "Platform/LoginItem/LoginItem.hpp"
#include "QuandrelMacApp/Presentation/Settings/MacLaunchAtLoginState.hpp"
#include "QuandrelMacApp/Shell/MacDesktopEntry.hpp"

#include <array>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

// The autostart entry is named after the desktop id (MacDesktopEntry.hpp); earlier
// builds named it this, and the first start moves such an entry.
inline constexpr std::string_view macFormerLoginItemIdentifier = "com.vornik.quandrel.mac.login-item";
// The launcher the login item starts, installed beside the application.
inline constexpr std::string_view macLoginItemLauncherName = "quandrel-login-item";
// Its name in earlier builds: an autostart entry naming it beside this application is
// rewritten to name the launcher above.
inline constexpr std::string_view macFormerLoginItemLauncherName = "QuandrelMacLoginItem";

// The login item as the controller sees it. The XDG autostart entry has no
// approval step; a service with one reports it, and a status outside these four
// counts as unavailable.
enum class MacLoginItemServiceStatus { notRegistered, enabled, requiresApproval, notFound };

class MacLoginItemService {
public:
    virtual ~MacLoginItemService() = default;
    virtual MacLoginItemServiceStatus status() const = 0;
    // Both throw on failure; the error's text is shown to the user.
    virtual void registerItem() = 0;
    virtual void unregisterItem() = 0;
};

// The autostart entry as the login item.
class MacAutostartLoginItemService final : public MacLoginItemService {
public:
    explicit MacAutostartLoginItemService(platform::LoginItem item) : item_(std::move(item)) {}

    MacLoginItemServiceStatus status() const override {
        switch (item_.status()) {
        case platform::LoginItemStatus::notRegistered:
            return MacLoginItemServiceStatus::notRegistered;
        case platform::LoginItemStatus::enabled:
            return MacLoginItemServiceStatus::enabled;
        case platform::LoginItemStatus::notFound:
            break;
        }
        return MacLoginItemServiceStatus::notFound;
    }
    void registerItem() override { item_.registerItem(); }
    void unregisterItem() override { item_.unregisterItem(); }

private:
    platform::LoginItem item_;
};

// Keeps no state: every call reads the item's status anew.
class MacLaunchAtLoginController {
public:
    MacLaunchAtLoginController() = default;
    explicit MacLaunchAtLoginController(platform::LoginItem item)
        : item_(std::make_shared<MacAutostartLoginItemService>(std::move(item))) {}
    explicit MacLaunchAtLoginController(std::shared_ptr<MacLoginItemService> item) : item_(std::move(item)) {}
    virtual ~MacLaunchAtLoginController() = default;

    virtual MacLaunchAtLoginSnapshot setEnabled(bool enabled) {
        if (!item_) {
            return unavailable();
        }
        return guarded([&] {
            const auto status = item_->status();
            const bool already = enabled ? status == MacLoginItemServiceStatus::enabled
                                         : status == MacLoginItemServiceStatus::notRegistered;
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
    virtual MacLaunchAtLoginSnapshot reconcile(bool requested) {
        if (!item_) {
            return unavailable();
        }
        return guarded([&] {
            using Status = MacLoginItemServiceStatus;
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
    virtual MacLaunchAtLoginSnapshot status() {
        if (!item_) {
            return unavailable();
        }
        return guarded([&] { return map(item_->status()); });
    }

    static MacLaunchAtLoginSnapshot map(MacLoginItemServiceStatus status) {
        switch (status) {
        case MacLoginItemServiceStatus::notRegistered:
            return {MacLaunchAtLoginState::disabled, std::nullopt};
        case MacLoginItemServiceStatus::enabled:
            return {MacLaunchAtLoginState::enabled, std::nullopt};
        case MacLoginItemServiceStatus::requiresApproval:
            return {MacLaunchAtLoginState::requiresApproval, std::nullopt};
        case MacLoginItemServiceStatus::notFound:
            break;
        }
        return unavailable();
    }

private:
    static MacLaunchAtLoginSnapshot unavailable() {
        return {MacLaunchAtLoginState::unavailable, std::nullopt};
    }

    template <typename Body> static MacLaunchAtLoginSnapshot guarded(Body body) {
        try {
            return body();
        } catch (const std::exception& error) {
            return {MacLaunchAtLoginState::failed, std::string(error.what())};
        }
    }

    std::shared_ptr<MacLoginItemService> item_;
};

} // namespace quandrel
