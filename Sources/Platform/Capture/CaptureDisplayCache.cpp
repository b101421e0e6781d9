#include "Platform/Capture/CaptureDisplayCache.hpp"

#include "Platform/Capture/RandrMonitors.hpp"

namespace quandrel::platform {

CachedCaptureDisplays::CachedCaptureDisplays(std::chrono::nanoseconds maximumAge) : maximumAge_(maximumAge) {}

CachedCaptureDisplays::~CachedCaptureDisplays() = default;

std::vector<CaptureDisplay> CachedCaptureDisplays::displays() {
    std::lock_guard guard(mutex_);
    const auto now = std::chrono::steady_clock::now();
    if (readAt_ && maximumAge_.count() > 0 && now - *readAt_ < maximumAge_) {
        return displays_;
    }
    try {
        if (!backend_) {
            backend_ = openX11RandrBackend();
        }
        // Extend's monitor on a Wayland desktop is no X server's: control must find it too.
        displays_ = withDesktopAddedMonitors(listCaptureDisplays(*backend_));
    } catch (const std::exception&) {
        // A broken connection is opened afresh next time; meanwhile there is no display.
        backend_.reset();
        displays_.clear();
    }
    readAt_ = now;
    return displays_;
}

} // namespace quandrel::platform
