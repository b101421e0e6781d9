#pragma once

// Stands in for the desktop portal's settings on the session bus of the test
// (scripts/run-with-session-bus): answers Read for the settings it was given and
// announces every change with SettingChanged. Serves on a thread of its own.

#include <cstdint>
#include <memory>
#include <string>

namespace quandrel::testing {

class FakeDesktopPortal {
public:
    FakeDesktopPortal();
    ~FakeDesktopPortal();
    FakeDesktopPortal(const FakeDesktopPortal&) = delete;
    FakeDesktopPortal& operator=(const FakeDesktopPortal&) = delete;

    // Empty when the portal owns its name on the bus; else what went wrong.
    std::string failure() const;

    // Set (and announce) one setting; Read answers it from now on.
    void setColorScheme(std::uint32_t scheme);
    void setEnableAnimations(bool enabled);
    void setHighContrast(bool enabled);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace quandrel::testing
