#pragma once

// The X server's RandR monitors as displays: the list, the framebuffer size and
// the calls that add and remove a monitor. An interface, so the virtual display's
// growth and shrink of the framebuffer can run against a fake server in tests.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel::platform {

struct RandrVersion {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    bool atLeast(std::uint32_t wantedMajor, std::uint32_t wantedMinor) const {
        return major > wantedMajor || (major == wantedMajor && minor >= wantedMinor);
    }
    bool operator==(const RandrVersion&) const = default;
};

// One monitor of GetMonitors; its name atom is its display id.
struct RandrMonitor {
    std::uint32_t nameAtom = 0;
    std::string name;
    bool primary = false;
    bool automatic = false;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t widthMillimeters = 0;
    std::uint32_t heightMillimeters = 0;
    std::vector<std::uint32_t> outputs;

    bool operator==(const RandrMonitor&) const = default;
};

struct RandrScreenSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t widthMillimeters = 0;
    std::uint32_t heightMillimeters = 0;
    bool operator==(const RandrScreenSize&) const = default;
};

struct RandrScreenSizeRange {
    std::uint32_t minWidth = 0;
    std::uint32_t minHeight = 0;
    std::uint32_t maxWidth = 0;
    std::uint32_t maxHeight = 0;
    bool operator==(const RandrScreenSizeRange&) const = default;
};

// Calls throw CaptureError.
class RandrBackend {
public:
    virtual ~RandrBackend() = default;

    virtual RandrVersion version() = 0;
    virtual std::vector<RandrMonitor> monitors() = 0;
    // Refresh rate of the CRTC mode of the monitor's first output: absent without an
    // output, a CRTC or a mode (a virtual monitor); 0 when the mode has no timing.
    virtual std::optional<double> refreshRate(const RandrMonitor& monitor) = 0;
    // Width in pixels of that mode (before any transform); absent as above.
    virtual std::optional<std::uint32_t> modePixelWidth(const RandrMonitor&) { return std::nullopt; }
    virtual RandrScreenSize screenSize() = 0;
    virtual RandrScreenSizeRange screenSizeRange() = 0;
    virtual void setScreenSize(const RandrScreenSize& size) = 0;
    virtual std::uint32_t internAtom(std::string_view name) = 0;
    virtual void setMonitor(const RandrMonitor& monitor) = 0;
    virtual void deleteMonitor(std::uint32_t nameAtom) = 0;
};

// RandR of the X server on the named display ($DISPLAY when none). Throws
// CaptureError when no server is reachable.
std::shared_ptr<RandrBackend>
openX11RandrBackend(const std::optional<std::string>& displayName = std::nullopt);

// True when the monitor lies wholly inside the framebuffer: only there can it show
// anything or be captured (RandR accepts a monitor beyond the framebuffer).
bool isInsideFramebuffer(const RandrMonitor& monitor, const RandrScreenSize& screen);

} // namespace quandrel::platform
