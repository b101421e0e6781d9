#pragma once

// The virtual-display layer: a display that exists only for the X server, made as
// a RandR monitor without outputs to the right of the existing ones, inside the
// framebuffer (grown when the server allows it); on a Wayland desktop, a monitor
// the desktop adds (its id then names no X11 monitor). Two entry points with C linkage
// make and remove one; the C++ part below names the monitors this system owns and
// lets tests put a fake server in place of X11.

#include "Platform/Capture/RandrMonitors.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

extern "C" {

// Makes a virtual display. `name` may be null ("Zorvalis Display Host"); `displayID`
// (may be null) receives the new display's id. `hiDPI` has no effect on X11. On
// failure returns null and, when the buffer is given and not empty, writes a
// message into it (truncated, always terminated). The result holds the display
// until QVMacVirtualDisplayDestroy.
void* QVMacVirtualDisplayCreate(const char* name, std::uint32_t width, std::uint32_t height, bool hiDPI,
                                std::uint32_t serialNumber, std::uint32_t* displayID, double refreshRate,
                                double physicalWidthMillimeters, double physicalHeightMillimeters,
                                char* errorBuffer, std::size_t errorBufferLength);

// Removes the display and shrinks the framebuffer back by what its creation grew.
// A null handle does nothing.
void QVMacVirtualDisplayDestroy(void* handle);
}

namespace quandrel::virtualdisplay {

inline constexpr std::uint32_t vendorID = 0x4B51;
inline constexpr std::uint32_t productID = 1;
inline constexpr std::string_view defaultName = "Zorvalis Display Host";

// What marks a monitor as this system's, kept in its name after the display name:
// "#4B51-0001-<serial>-<pid>.<process start time>", then "~<width>x<height>" when
// making it grew the framebuffer from that size. Monitors outlive their client on
// X11; the process part tells whether the owner still runs, the size what a sweep
// of a crashed owner's monitor gives back.
struct DisplayMark {
    std::uint32_t serialNumber = 0;
    pid_t processID = 0;
    std::uint64_t processStartTime = 0; // clock ticks since boot, from /proc/<pid>/stat
    std::optional<std::uint32_t> framebufferWidthBefore;
    std::optional<std::uint32_t> framebufferHeightBefore;
    bool operator==(const DisplayMark&) const = default;
};

std::string markText(const DisplayMark& mark);
// The mark at the end of a monitor name; absent when the name carries none.
std::optional<DisplayMark> parseMark(std::string_view monitorName);
// The mark of a display this process makes now.
DisplayMark currentProcessMark(std::uint32_t serialNumber);
// Whether the process the mark names is still the one running under its id.
bool isOwnerAlive(const DisplayMark& mark);
// Start time of a running process (field 22 of /proc/<pid>/stat); absent when none runs.
std::optional<std::uint64_t> processStartTime(pid_t processID);

// Deletes the monitor and shrinks the framebuffer back towards `sizeBefore` (the
// size before the monitor's creation grew it), as far as the monitors left allow.
// Throws platform::CaptureError.
void removeMonitor(platform::RandrBackend& backend, std::uint32_t nameAtom,
                   const std::optional<platform::RandrScreenSize>& sizeBefore);

// Where the layer reaches the display server: X11 on $DISPLAY unless a test put a
// fake in place. Throws platform::CaptureError.
using BackendFactory = std::function<std::shared_ptr<platform::RandrBackend>()>;
std::shared_ptr<platform::RandrBackend> openBackend();
// Replaces the factory for the whole process; an empty one restores X11. Returns the old one.
BackendFactory replaceBackendFactory(BackendFactory factory);
// Whether displays are the Wayland desktop's (a Wayland session, no fake server in place).
bool desktopAddsDisplays();

} // namespace quandrel::virtualdisplay
