#pragma once

// A monitor the Wayland desktop adds for this program (mutter's own screen cast,
// RecordVirtual): it exists while its PipeWire stream is consumed, so the monitor
// and the pictures of it are one object, shared by whoever makes the display and
// whoever captures it. The desktop removes it when the session stops or the
// program's bus connection goes (a crash included).

#include "Platform/Capture/Capture.hpp"
#include "Platform/Capture/CaptureError.hpp"
#include "Platform/Capture/PipeWireFrames.hpp"
#include "Platform/Geometry/Geometry.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quandrel::platform {

// A monitor as the desktop's display configuration lists it.
struct DesktopMonitor {
    std::string connector; // unique while the monitor exists ("Meta-1")
    std::string product;
    Rect bounds; // in the desktop's layout

    bool operator==(const DesktopMonitor&) const = default;
};

// The desktop's monitors (mutter's DisplayConfig). Throws CaptureError.
std::vector<DesktopMonitor> desktopMonitors();

// Whether the session's desktop can add a monitor for this program.
bool desktopCanAddMonitor();

// A second recording of a monitor the desktop added, with the pointer drawn into its
// pictures by the desktop itself (the monitor's own stream carries the pointer
// beside them). It ends with the monitor.
class DesktopMonitorRecording {
public:
    ~DesktopMonitorRecording(); // stops the recording
    DesktopMonitorRecording(const DesktopMonitorRecording&) = delete;
    DesktopMonitorRecording& operator=(const DesktopMonitorRecording&) = delete;

    const std::shared_ptr<PipeWireFrames>& frames() const;

private:
    friend class DesktopVirtualMonitor;
    struct State;
    explicit DesktopMonitorRecording(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

class DesktopVirtualMonitor {
public:
    // Makes a width x height monitor and waits until the desktop lists it.
    // Throws CaptureError.
    static std::shared_ptr<DesktopVirtualMonitor> create(std::uint32_t width, std::uint32_t height,
                                                         std::chrono::milliseconds timeout);
    ~DesktopVirtualMonitor(); // close()
    DesktopVirtualMonitor(const DesktopVirtualMonitor&) = delete;
    DesktopVirtualMonitor& operator=(const DesktopVirtualMonitor&) = delete;

    // Never 0, and never one of the X server's monitor ids.
    std::uint32_t displayID() const;
    const std::string& connector() const;
    CaptureDisplay display() const;
    // The monitor's pictures; a capture keeps them while it runs, and sees the
    // stream end once the monitor is closed.
    std::shared_ptr<PipeWireFrames> frames() const;
    // Asks the desktop to remove the monitor; does not wait.
    void close();
    // Asks the desktop for the monitor's pictures with the pointer drawn in, until
    // the returned recording goes. Throws CaptureError.
    std::unique_ptr<DesktopMonitorRecording> recordWithCursor(std::chrono::milliseconds timeout) const;

private:
    struct State;
    explicit DesktopVirtualMonitor(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// The open monitor with this id, made by this process; null when none.
std::shared_ptr<DesktopVirtualMonitor> findDesktopVirtualMonitor(std::uint32_t displayID);
// The open monitors of this process as capture displays.
std::vector<CaptureDisplay> desktopVirtualMonitorDisplays();
// Whether the desktop still lists a monitor this process made (open or closed).
// Throws CaptureError when the desktop cannot be asked.
bool desktopListsVirtualMonitor(std::uint32_t displayID);

} // namespace quandrel::platform
