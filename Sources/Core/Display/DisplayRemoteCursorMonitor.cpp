#include "Core/Display/DisplayRemoteCursorMonitor.hpp"

#include "Platform/Clock/Clock.hpp"
#include "Platform/Crypto/Base64.hpp"
#include "Platform/Crypto/Crypto.hpp"
#include "Platform/ImageCodec/ImageCodec.hpp"
#include "Platform/Text/Text.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quandrel {

namespace {

double clampedFraction(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    return std::clamp(value, 0.0, 1.0);
}

std::int64_t cappedTimestamp(std::uint64_t nanoseconds) {
    return static_cast<std::int64_t>(std::min<std::uint64_t>(
        nanoseconds, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
}

class X11RemoteCursorSource final : public DisplayRemoteCursorSource {
public:
    void startWatching(std::function<void()> onMove) override {
        std::lock_guard lock(mutex_);
        try {
            watcher_ = std::make_unique<platform::PointerMotionWatcher>(std::move(onMove));
        } catch (const platform::CaptureError&) {
            // No server: samples still come at start, and show no pointer.
        }
    }
    void stopWatching() override {
        std::unique_ptr<platform::PointerMotionWatcher> watcher;
        {
            std::lock_guard lock(mutex_);
            watcher = std::move(watcher_);
        }
    }
    std::optional<platform::Rect> displayBounds(std::uint32_t displayID) override {
        try {
            for (const auto& display : platform::listCaptureDisplays()) {
                if (display.displayID == displayID) {
                    return display.bounds;
                }
            }
        } catch (const platform::CaptureError&) {
        }
        return std::nullopt;
    }
    std::optional<platform::Point> pointerPosition() override {
        try {
            return platform::currentPointerPosition();
        } catch (const platform::CaptureError&) {
            return std::nullopt;
        }
    }
    std::optional<platform::CursorImage> cursorImage() override {
        try {
            return platform::currentCursorImage();
        } catch (const platform::CaptureError&) {
            return std::nullopt;
        }
    }

private:
    std::mutex mutex_;
    std::unique_ptr<platform::PointerMotionWatcher> watcher_;
};

} // namespace

std::shared_ptr<DisplayRemoteCursorSource> makeX11RemoteCursorSource() {
    return std::make_shared<X11RemoteCursorSource>();
}

DisplayRemoteCursorGeometry DisplayRemoteCursorGeometry::map(platform::Point globalPosition,
                                                                   platform::Rect displayBounds,
                                                                   std::optional<platform::Rect> sourceRect) {
    platform::Rect area = displayBounds;
    if (sourceRect) {
        area = platform::Rect{
            {displayBounds.origin.x + sourceRect->origin.x, displayBounds.origin.y + sourceRect->origin.y},
            sourceRect->size};
    }
    if (!(area.size.width > 0 && area.size.height > 0)) {
        return DisplayRemoteCursorGeometry{false, 0, 0};
    }
    const double x = globalPosition.x;
    const double y = globalPosition.y;
    DisplayRemoteCursorGeometry result;
    result.visible = x >= area.origin.x && x < area.origin.x + area.size.width && y >= area.origin.y &&
                     y < area.origin.y + area.size.height;
    result.normalizedX = clampedFraction((x - area.origin.x) / area.size.width);
    result.normalizedY = clampedFraction((y - area.origin.y) / area.size.height);
    return result;
}

std::shared_ptr<DisplayRemoteCursorMonitor>
DisplayRemoteCursorMonitor::make(std::uint32_t displayID, std::optional<platform::Rect> sourceRect,
                                    std::function<void(const DisplayStreamCursorSample&)> onSample,
                                    std::shared_ptr<platform::DispatchQueue> mainQueue,
                                    std::shared_ptr<DisplayRemoteCursorSource> source) {
    return std::shared_ptr<DisplayRemoteCursorMonitor>(new DisplayRemoteCursorMonitor(
        displayID, sourceRect, std::move(onSample), std::move(mainQueue), std::move(source)));
}

DisplayRemoteCursorMonitor::DisplayRemoteCursorMonitor(
    std::uint32_t displayID, std::optional<platform::Rect> sourceRect,
    std::function<void(const DisplayStreamCursorSample&)> onSample,
    std::shared_ptr<platform::DispatchQueue> mainQueue, std::shared_ptr<DisplayRemoteCursorSource> source)
    : displayID_(displayID), sourceRect_(sourceRect), onSample_(std::move(onSample)),
      mainQueue_(std::move(mainQueue)), source_(std::move(source)) {}

DisplayRemoteCursorMonitor::~DisplayRemoteCursorMonitor() {
    stop();
}

void DisplayRemoteCursorMonitor::start() {
    mainQueue_->sync([this] { startOnMain(); });
}

void DisplayRemoteCursorMonitor::stop() {
    mainQueue_->sync([this] { stopOnMain(); });
}

std::size_t DisplayRemoteCursorMonitor::appearanceCacheSize() const {
    std::size_t size = 0;
    mainQueue_->sync([&] { size = appearanceCache_.size(); });
    return size;
}

void DisplayRemoteCursorMonitor::startOnMain() {
    {
        std::lock_guard lock(lock_);
        if (running_) {
            return;
        }
        running_ = true;
    }
    std::weak_ptr<DisplayRemoteCursorMonitor> weak = weak_from_this();
    std::weak_ptr<platform::DispatchQueue> queue = mainQueue_;
    source_->startWatching([weak, queue] {
        if (auto mainQueue = queue.lock()) {
            mainQueue->async([weak] {
                if (auto monitor = weak.lock()) {
                    monitor->requestSample();
                }
            });
        }
    });
    watching_ = true;
    requestSample();
}

void DisplayRemoteCursorMonitor::stopOnMain() {
    ScheduledSample scheduled;
    {
        std::lock_guard lock(lock_);
        running_ = false;
        scheduled = std::move(scheduledSample_);
    }
    if (scheduled) {
        scheduled->store(true);
    }
    if (watching_) {
        source_->stopWatching();
        watching_ = false;
    }
    appearanceCache_.clear();
}

void DisplayRemoteCursorMonitor::requestSample() {
    const std::uint64_t now = platform::monotonicNanoseconds();
    ScheduledSample scheduled;
    std::uint64_t delay = 0;
    {
        std::lock_guard lock(lock_);
        if (!running_ || scheduledSample_) {
            return;
        }
        if (now >= lastEmissionAtNs_ && now - lastEmissionAtNs_ < minimumIntervalNs) {
            delay = minimumIntervalNs - (now - lastEmissionAtNs_);
        }
        scheduled = std::make_shared<std::atomic<bool>>(false);
        scheduledSample_ = scheduled;
    }
    std::weak_ptr<DisplayRemoteCursorMonitor> weak = weak_from_this();
    mainQueue_->asyncAfter(std::chrono::nanoseconds(delay), [weak, scheduled] {
        if (scheduled->load()) {
            return;
        }
        if (auto monitor = weak.lock()) {
            monitor->emitSample();
        }
    });
}

void DisplayRemoteCursorMonitor::emitSample() {
    // The sample carries the time the throttle counts from: read after the pointer and
    // the appearance (a new cursor's picture takes a while), two samples could stand
    // closer than the period.
    std::uint64_t emittedAt = 0;
    {
        std::lock_guard lock(lock_);
        scheduledSample_.reset();
        if (!running_) {
            return;
        }
        emittedAt = platform::monotonicNanoseconds();
        lastEmissionAtNs_ = emittedAt;
    }
    platform::Rect bounds = source_->displayBounds(displayID_).value_or(platform::Rect{});
    platform::Point position =
        source_->pointerPosition().value_or(platform::Point{-std::numeric_limits<double>::max(), 0});
    DisplayRemoteCursorGeometry geometry =
        DisplayRemoteCursorGeometry::map(position, bounds, sourceRect_);
    Appearance appearance = currentAppearance();

    DisplayStreamCursorSample sample;
    sample.visible = geometry.visible;
    sample.normalizedX = geometry.normalizedX;
    sample.normalizedY = geometry.normalizedY;
    sample.hotspotX = appearance.hotspotX;
    sample.hotspotY = appearance.hotspotY;
    sample.imageWidthPoints = appearance.widthPoints;
    sample.imageHeightPoints = appearance.heightPoints;
    sample.appearanceId = appearance.id;
    sample.kind = appearance.kind;
    sample.imagePngBase64 = appearance.pngBase64;
    sample.timestampNs = cappedTimestamp(emittedAt);
    onSample_(sample);
}

DisplayRemoteCursorMonitor::Appearance DisplayRemoteCursorMonitor::arrowFallback() {
    Appearance fallback;
    fallback.id = "fallback-arrow-v1";
    fallback.kind = "arrow_fallback";
    fallback.widthPoints = 28;
    fallback.heightPoints = 40;
    fallback.hotspotX = 5.0 / 28.0;
    fallback.hotspotY = 5.0 / 40.0;
    return fallback;
}

DisplayRemoteCursorMonitor::Appearance DisplayRemoteCursorMonitor::currentAppearance() {
    std::optional<platform::CursorImage> cursor = source_->cursorImage();
    if (!cursor) {
        return arrowFallback(); // not cached: there is no cursor to key it by
    }
    if (auto hit = appearanceCache_.find(cursor->serial); hit != appearanceCache_.end()) {
        return hit->second;
    }
    // Points are pixels on X11.
    const double width = std::max(1.0, static_cast<double>(cursor->width));
    const double height = std::max(1.0, static_cast<double>(cursor->height));
    const double hotX = cursor->hotspotX;
    const double hotY = cursor->hotspotY;

    std::optional<Bytes> png;
    if (cursor->width > 0 && cursor->height > 0) {
        try {
            png = platform::encodePng(
                platform::RgbaImage{cursor->width, cursor->height, cursor->straightRgba()});
        } catch (const platform::ImageCodecError&) {
        }
    }
    Appearance appearance;
    if (!png || png->size() > maximumPngBytes) {
        appearance = arrowFallback();
    } else {
        // PNG bytes, then "|x|y" (appended piece by piece: GCC 12 at -O3 misreads the
        // concatenation of temporaries as an overflow).
        Bytes hashed = *png;
        for (const std::string& part : {platform::shortestDecimal(hotX), platform::shortestDecimal(hotY)}) {
            hashed.push_back('|');
            hashed.insert(hashed.end(), part.begin(), part.end());
        }
        appearance.id = hexEncodeLower(platform::sha256(hashed));
        appearance.kind = "image";
        appearance.pngBase64 = platform::base64Encode(*png);
        appearance.widthPoints = width;
        appearance.heightPoints = height;
        appearance.hotspotX = clampedFraction(hotX / width);
        appearance.hotspotY = clampedFraction(hotY / height);
    }
    appearance.cursorSerial = cursor->serial;
    if (appearanceCache_.size() >= appearanceCacheLimit) {
        appearanceCache_.clear();
    }
    appearanceCache_[cursor->serial] = appearance;
    return appearance;
}

} // namespace quandrel
