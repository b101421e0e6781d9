#include "VirtualDisplay/QuandrelVirtualDisplay.hpp"

#include "Platform/Capture/CaptureError.hpp"
#include "Platform/Capture/DesktopPortal.hpp"
#include "Platform/Capture/MutterVirtualMonitor.hpp"
#include "Platform/Files/Files.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <mutex>
#include <unistd.h>

namespace quandrel::virtualdisplay {

namespace {

constexpr std::string_view markPrefix = "#4B51-0001-";

std::mutex& factoryMutex() {
    static std::mutex mutex;
    return mutex;
}

BackendFactory& factoryStorage() {
    static BackendFactory factory;
    return factory;
}

template <class T> std::optional<T> parseNumber(std::string_view text) {
    T value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

} // namespace

std::string markText(const DisplayMark& mark) {
    std::string text = std::string(markPrefix) + std::to_string(mark.serialNumber) + "-" +
                       std::to_string(mark.processID) + "." + std::to_string(mark.processStartTime);
    if (mark.framebufferWidthBefore && mark.framebufferHeightBefore) {
        // Appended piece by piece: g++ 12 at -O3 misreads `"~" + std::string` as an
        // overlong copy (-Wstringop-overflow).
        text += '~';
        text += std::to_string(*mark.framebufferWidthBefore);
        text += 'x';
        text += std::to_string(*mark.framebufferHeightBefore);
    }
    return text;
}

std::optional<DisplayMark> parseMark(std::string_view monitorName) {
    std::size_t at = monitorName.rfind(markPrefix);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view rest = monitorName.substr(at + markPrefix.size());
    std::size_t dash = rest.find('-');
    std::size_t dot = rest.find('.');
    if (dash == std::string_view::npos || dot == std::string_view::npos || dot < dash) {
        return std::nullopt;
    }
    auto serial = parseNumber<std::uint32_t>(rest.substr(0, dash));
    auto pid = parseNumber<pid_t>(rest.substr(dash + 1, dot - dash - 1));
    std::string_view tail = rest.substr(dot + 1);
    std::optional<std::uint32_t> widthBefore, heightBefore;
    if (std::size_t tilde = tail.find('~'); tilde != std::string_view::npos) {
        std::string_view size = tail.substr(tilde + 1);
        std::size_t x = size.find('x');
        if (x == std::string_view::npos) {
            return std::nullopt;
        }
        widthBefore = parseNumber<std::uint32_t>(size.substr(0, x));
        heightBefore = parseNumber<std::uint32_t>(size.substr(x + 1));
        if (!widthBefore || !heightBefore) {
            return std::nullopt;
        }
        tail = tail.substr(0, tilde);
    }
    auto start = parseNumber<std::uint64_t>(tail);
    if (!serial || !pid || !start || *pid <= 0) {
        return std::nullopt;
    }
    return DisplayMark{*serial, *pid, *start, widthBefore, heightBefore};
}

std::optional<std::uint64_t> processStartTime(pid_t processID) {
    Bytes stat;
    try {
        stat = platform::readFile("/proc/" + std::to_string(processID) + "/stat");
    } catch (const platform::FileError&) {
        return std::nullopt;
    }
    std::string text(stat.begin(), stat.end());
    // The command name is in parentheses and may hold spaces: count fields after its end.
    std::size_t close = text.rfind(')');
    if (close == std::string::npos) {
        return std::nullopt;
    }
    std::size_t position = close + 2; // field 3 starts here
    for (int field = 3; field < 22; ++field) {
        position = text.find(' ', position);
        if (position == std::string::npos) {
            return std::nullopt;
        }
        ++position;
    }
    std::size_t end = text.find(' ', position);
    return parseNumber<std::uint64_t>(std::string_view(text).substr(position, end - position));
}

DisplayMark currentProcessMark(std::uint32_t serialNumber) {
    pid_t pid = ::getpid();
    return DisplayMark{serialNumber, pid, processStartTime(pid).value_or(0), {}, {}};
}

bool isOwnerAlive(const DisplayMark& mark) {
    return processStartTime(mark.processID) == mark.processStartTime;
}

std::shared_ptr<platform::RandrBackend> openBackend() {
    BackendFactory factory;
    {
        std::lock_guard lock(factoryMutex());
        factory = factoryStorage();
    }
    return factory ? factory() : platform::openX11RandrBackend();
}

BackendFactory replaceBackendFactory(BackendFactory factory) {
    std::lock_guard lock(factoryMutex());
    return std::exchange(factoryStorage(), std::move(factory));
}

bool desktopAddsDisplays() {
    {
        std::lock_guard lock(factoryMutex());
        if (factoryStorage()) {
            return false;
        }
    }
    return platform::isWaylandSession();
}

namespace {

// One created display: its monitor, and the framebuffer size before it grew; or
// on a Wayland desktop the monitor the desktop added.
struct VirtualDisplay {
    std::shared_ptr<platform::RandrBackend> backend;
    std::uint32_t nameAtom = 0;
    std::optional<platform::RandrScreenSize> sizeBeforeGrowth;
    std::shared_ptr<platform::DesktopVirtualMonitor> desktopMonitor;
};

// How long the desktop may take to add its monitor: the provider waits for it to
// show among the displays after this.
constexpr std::chrono::seconds desktopMonitorTimeout{15};

void writeMessage(char* buffer, std::size_t length, const std::string& message) {
    if (buffer == nullptr || length == 0) {
        return;
    }
    std::snprintf(buffer, length, "%s", message.empty() ? "unknown error" : message.c_str());
}

std::uint32_t millimeters(double value) {
    return std::isfinite(value) && value > 0
               ? static_cast<std::uint32_t>(std::min(std::lround(value), 1L << 30))
               : 0;
}

std::string sizeText(std::uint64_t width, std::uint64_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

// The framebuffer just large enough for the monitors, never smaller than `floor`.
platform::RandrScreenSize fittingSize(const std::vector<platform::RandrMonitor>& monitors,
                                      const platform::RandrScreenSize& floor) {
    platform::RandrScreenSize size = floor;
    for (const auto& monitor : monitors) {
        size.width = std::max<std::uint32_t>(size.width, static_cast<std::uint32_t>(std::max(0, monitor.x)) +
                                                             monitor.width);
        size.height = std::max<std::uint32_t>(
            size.height, static_cast<std::uint32_t>(std::max(0, monitor.y)) + monitor.height);
    }
    return size;
}

platform::RandrScreenSize scaledPhysical(platform::RandrScreenSize size,
                                         const platform::RandrScreenSize& from) {
    if (from.width > 0 && from.height > 0) {
        size.widthMillimeters = static_cast<std::uint32_t>(
            std::lround(static_cast<double>(from.widthMillimeters) * size.width / from.width));
        size.heightMillimeters = static_cast<std::uint32_t>(
            std::lround(static_cast<double>(from.heightMillimeters) * size.height / from.height));
    }
    return size;
}

void* create(const char* name, std::uint32_t width, std::uint32_t height, std::uint32_t serialNumber,
             std::uint32_t* displayID, double physicalWidth, double physicalHeight, std::string& message) {
    if (desktopAddsDisplays()) {
        // XWayland's monitors are shown nowhere: the desktop adds the monitor.
        auto display = std::make_unique<VirtualDisplay>();
        try {
            display->desktopMonitor = platform::DesktopVirtualMonitor::create(width, height, desktopMonitorTimeout);
        } catch (const std::exception& error) {
            message = error.what();
            return nullptr;
        }
        if (displayID != nullptr) {
            *displayID = display->desktopMonitor->displayID();
        }
        return display.release();
    }
    std::shared_ptr<platform::RandrBackend> backend;
    try {
        backend = openBackend();
    } catch (const std::exception& error) {
        message = error.what();
        return nullptr;
    }
    if (!backend->version().atLeast(1, 5)) {
        message = "required virtual-display runtime classes are unavailable";
        return nullptr;
    }
    if (width == 0 || height == 0 || width > 32767 || height > 32767) {
        message = "the display size " + sizeText(width, height) + " is outside what X11 can show";
        return nullptr;
    }
    auto display = std::make_unique<VirtualDisplay>();
    display->backend = backend;
    try {
        std::vector<platform::RandrMonitor> monitors = backend->monitors();
        std::int64_t right = 0;
        for (const auto& monitor : monitors) {
            right = std::max<std::int64_t>(right, std::int64_t{monitor.x} + monitor.width);
        }
        if (right + width > 32767) {
            message = "no room right of the existing displays for " + sizeText(width, height);
            return nullptr;
        }
        platform::RandrScreenSize screen = backend->screenSize();
        platform::RandrScreenSize wanted{
            std::max<std::uint32_t>(screen.width, static_cast<std::uint32_t>(right) + width),
            std::max(screen.height, height), 0, 0};
        if (wanted.width != screen.width || wanted.height != screen.height) {
            platform::RandrScreenSizeRange range = backend->screenSizeRange();
            if (wanted.width > range.maxWidth || wanted.height > range.maxHeight) {
                message = "the screen cannot grow to " + sizeText(wanted.width, wanted.height) +
                          " (at most " + sizeText(range.maxWidth, range.maxHeight) + ")";
                return nullptr;
            }
            backend->setScreenSize(scaledPhysical(wanted, screen));
            display->sizeBeforeGrowth = screen;
        }
        platform::RandrMonitor monitor;
        DisplayMark mark = currentProcessMark(serialNumber);
        if (display->sizeBeforeGrowth) {
            mark.framebufferWidthBefore = display->sizeBeforeGrowth->width;
            mark.framebufferHeightBefore = display->sizeBeforeGrowth->height;
        }
        monitor.name = std::string(name != nullptr ? std::string_view(name) : defaultName) + markText(mark);
        monitor.nameAtom = backend->internAtom(monitor.name);
        monitor.x = static_cast<std::int32_t>(right);
        monitor.width = width;
        monitor.height = height;
        monitor.widthMillimeters = millimeters(physicalWidth);
        monitor.heightMillimeters = millimeters(physicalHeight);
        try {
            backend->setMonitor(monitor);
        } catch (...) {
            if (display->sizeBeforeGrowth) {
                try {
                    backend->setScreenSize(*display->sizeBeforeGrowth);
                } catch (...) {
                }
            }
            throw;
        }
        display->nameAtom = monitor.nameAtom;
    } catch (const std::exception& error) {
        message = error.what();
        return nullptr;
    }
    if (displayID != nullptr) {
        *displayID = display->nameAtom;
    }
    return display.release();
}

} // namespace

void removeMonitor(platform::RandrBackend& backend, std::uint32_t nameAtom,
                   const std::optional<platform::RandrScreenSize>& sizeBefore) {
    backend.deleteMonitor(nameAtom);
    if (!sizeBefore) {
        return;
    }
    // Shrink back as far as the remaining monitors allow.
    platform::RandrScreenSize current = backend.screenSize();
    platform::RandrScreenSize target = fittingSize(backend.monitors(), *sizeBefore);
    if (target.width < current.width || target.height < current.height) {
        target.width = std::min(target.width, current.width);
        target.height = std::min(target.height, current.height);
        backend.setScreenSize(scaledPhysical(target, current));
    }
}

} // namespace quandrel::virtualdisplay

extern "C" void* QVMacVirtualDisplayCreate(const char* name, std::uint32_t width, std::uint32_t height,
                                           bool /*hiDPI: X11 monitors have no scale of their own*/,
                                           std::uint32_t serialNumber, std::uint32_t* displayID,
                                           double /*refreshRate: a monitor without outputs has no mode*/,
                                           double physicalWidthMillimeters, double physicalHeightMillimeters,
                                           char* errorBuffer, std::size_t errorBufferLength) {
    std::string message;
    void* display =
        quandrel::virtualdisplay::create(name, width, height, serialNumber, displayID,
                                         physicalWidthMillimeters, physicalHeightMillimeters, message);
    if (display == nullptr) {
        quandrel::virtualdisplay::writeMessage(errorBuffer, errorBufferLength, message);
    }
    return display;
}

extern "C" void QVMacVirtualDisplayDestroy(void* handle) {
    using quandrel::virtualdisplay::VirtualDisplay;
    std::unique_ptr<VirtualDisplay> display(static_cast<VirtualDisplay*>(handle));
    if (!display) {
        return;
    }
    if (display->desktopMonitor) {
        display->desktopMonitor->close();
        return;
    }
    try {
        quandrel::virtualdisplay::removeMonitor(*display->backend, display->nameAtom,
                                                display->sizeBeforeGrowth);
    } catch (const std::exception&) {
        // Nothing to report to: the display list shows whether the monitor went.
    }
}
