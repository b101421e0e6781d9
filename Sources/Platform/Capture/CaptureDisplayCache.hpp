#pragma once

// The displays as input injection reads them for every frame: RandR 1.5 sends no
// event when a monitor is set, moved or deleted, and asking the server costs a
// round trip, so the list is read again only once it is older than a bound.

#include "Platform/Capture/Capture.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace quandrel::platform {

class CaptureDisplaySource {
public:
    virtual ~CaptureDisplaySource() = default;
    // The current displays; empty when no server can be reached. Never throws.
    virtual std::vector<CaptureDisplay> displays() = 0;
};

class CachedCaptureDisplays final : public CaptureDisplaySource {
public:
    static constexpr std::chrono::milliseconds defaultMaximumAge{200};

    // A maximum age of zero reads the server every time.
    explicit CachedCaptureDisplays(std::chrono::nanoseconds maximumAge = defaultMaximumAge);
    ~CachedCaptureDisplays() override;
    std::vector<CaptureDisplay> displays() override;

private:
    std::mutex mutex_;
    std::chrono::nanoseconds maximumAge_;
    std::shared_ptr<RandrBackend> backend_;
    std::optional<std::chrono::steady_clock::time_point> readAt_;
    std::vector<CaptureDisplay> displays_;
};

} // namespace quandrel::platform
