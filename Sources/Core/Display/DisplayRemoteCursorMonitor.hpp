#pragma once

// Watches the pointer while a display stream runs and turns each movement into a
// cursor sample: where the pointer is relative to the captured area and what the
// cursor looks like (a PNG named by its content hash). At most one sample every
// 16,666,666 ns, one at start, then only when the pointer moves. Its "main
// thread" is a serial queue the owner hands in.

#include "Platform/Capture/Capture.hpp"
#include "Platform/Dispatch/Dispatch.hpp"
#include "Platform/Geometry/Geometry.hpp"
#include "Core/Display/DisplayStreamPacketQueue.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace quandrel {

struct DisplayRemoteCursorGeometry {
    bool visible = false;
    double normalizedX = 0;
    double normalizedY = 0;

    // The position and the bounds are global (pixels, origin top left); the source
    // rectangle is relative to the display's top-left corner.
    static DisplayRemoteCursorGeometry map(platform::Point globalPosition, platform::Rect displayBounds,
                                              std::optional<platform::Rect> sourceRect);
    bool operator==(const DisplayRemoteCursorGeometry&) const = default;
};

// Where the monitor reads the pointer and the cursor: the X server, or a fake in tests.
class DisplayRemoteCursorSource {
public:
    virtual ~DisplayRemoteCursorSource() = default;
    // Calls `onMove` (from any thread) whenever the pointer moves, until stopWatching.
    virtual void startWatching(std::function<void()> onMove) = 0;
    virtual void stopWatching() = 0;
    // Global bounds of the display; absent for a display that is not there.
    virtual std::optional<platform::Rect> displayBounds(std::uint32_t displayID) = 0;
    virtual std::optional<platform::Point> pointerPosition() = 0;
    // The current cursor; its serial is its identity.
    virtual std::optional<platform::CursorImage> cursorImage() = 0;
};

std::shared_ptr<DisplayRemoteCursorSource> makeX11RemoteCursorSource();

class DisplayRemoteCursorMonitor : public std::enable_shared_from_this<DisplayRemoteCursorMonitor> {
public:
    static constexpr std::uint64_t minimumIntervalNs = 16'666'666;
    static constexpr std::size_t appearanceCacheLimit = 32;
    static constexpr std::size_t maximumPngBytes = 131'072;

    static std::shared_ptr<DisplayRemoteCursorMonitor>
    make(std::uint32_t displayID, std::optional<platform::Rect> sourceRect,
         std::function<void(const DisplayStreamCursorSample&)> onSample,
         std::shared_ptr<platform::DispatchQueue> mainQueue,
         std::shared_ptr<DisplayRemoteCursorSource> source = makeX11RemoteCursorSource());
    ~DisplayRemoteCursorMonitor();
    DisplayRemoteCursorMonitor(const DisplayRemoteCursorMonitor&) = delete;
    DisplayRemoteCursorMonitor& operator=(const DisplayRemoteCursorMonitor&) = delete;

    // Both run on the main queue, waiting for it when called elsewhere.
    void start();
    void stop();

    std::uint32_t displayID() const { return displayID_; }
    const std::optional<platform::Rect>& sourceRect() const { return sourceRect_; }
    // Entries in the appearance cache (read on the main queue).
    std::size_t appearanceCacheSize() const;

private:
    struct Appearance {
        std::uint32_t cursorSerial = 0;
        std::string id;
        std::string kind;
        std::optional<std::string> pngBase64;
        double widthPoints = 0;
        double heightPoints = 0;
        double hotspotX = 0;
        double hotspotY = 0;
    };
    // A pending emission; cancelling it keeps it from running.
    using ScheduledSample = std::shared_ptr<std::atomic<bool>>;

    DisplayRemoteCursorMonitor(std::uint32_t displayID, std::optional<platform::Rect> sourceRect,
                                  std::function<void(const DisplayStreamCursorSample&)> onSample,
                                  std::shared_ptr<platform::DispatchQueue> mainQueue,
                                  std::shared_ptr<DisplayRemoteCursorSource> source);

    void startOnMain();
    void stopOnMain();
    void requestSample();
    void emitSample();
    Appearance currentAppearance();
    static Appearance arrowFallback();

    const std::uint32_t displayID_;
    const std::optional<platform::Rect> sourceRect_;
    const std::function<void(const DisplayStreamCursorSample&)> onSample_;
    const std::shared_ptr<platform::DispatchQueue> mainQueue_;
    const std::shared_ptr<DisplayRemoteCursorSource> source_;

    std::mutex lock_;
    bool running_ = false;
    std::uint64_t lastEmissionAtNs_ = 0;
    ScheduledSample scheduledSample_;

    // Main queue only.
    bool watching_ = false;
    std::map<std::uint32_t, Appearance> appearanceCache_;
};

} // namespace quandrel
