#pragma once

// The desktop as the tray presence asks it: its screens, the pointer, Reduce Motion
// and the bell.

#include "App/Shell/BackgroundPresenceController.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace quandrel {

class PresenceEnvironment final : public PresenceEnvironmentPort {
public:
    // `activate`: asks for the focus for the popover.
    explicit PresenceEnvironment(std::function<void()> activate) : activate_(std::move(activate)) {}
    std::vector<ShellScreen> screens() const override;
    std::optional<std::size_t> primaryScreen() const override;
    std::optional<std::pair<double, double>> pointerLocation() const override;
    bool reduceMotion() const override;
    void beep() override;
    void activateWithoutForcing() override {
        if (activate_) {
            activate_();
        }
    }

    // Injected in tests; none follows the desktop.
    std::optional<bool> reduceMotionOverride;

private:
    std::function<void()> activate_;
};

} // namespace quandrel
