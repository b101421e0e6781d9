#include "Platform/Capture/CaptureStream.hpp"

#include "Platform/Capture/DesktopPortal.hpp"
#include "Platform/Capture/MutterVirtualMonitor.hpp"
#include "Platform/Capture/PipeWireFrames.hpp"
#include "Platform/Clock/Clock.hpp"
#include "Platform/Sockets/Sockets.hpp"
#include "Platform/Video/PixelConversion.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quandrel::platform {

namespace {

std::atomic<std::uint64_t> nextStreamNumber{1};

// Where areas of a source picture land once it is scaled into `drawn`, widened by
// what the scaler's filter spreads, clipped to `drawn`.
std::vector<PixelRect> scaledAreas(const std::vector<PixelRect>& areas, int sourceWidth, int sourceHeight,
                                   PixelRect drawn) {
    std::vector<PixelRect> out;
    out.reserve(areas.size());
    const double sx = double(drawn.width) / std::max(sourceWidth, 1);
    const double sy = double(drawn.height) / std::max(sourceHeight, 1);
    const bool same = drawn.width == sourceWidth && drawn.height == sourceHeight;
    const int padX = same ? 0 : int(std::ceil(sx)) + 1;
    const int padY = same ? 0 : int(std::ceil(sy)) + 1;
    for (const PixelRect& a : areas) {
        const int left = std::max(drawn.x, drawn.x + int(std::floor(a.x * sx)) - padX);
        const int top = std::max(drawn.y, drawn.y + int(std::floor(a.y * sy)) - padY);
        const int right =
            std::min(drawn.x + drawn.width, drawn.x + int(std::ceil((a.x + a.width) * sx)) + padX);
        const int bottom =
            std::min(drawn.y + drawn.height, drawn.y + int(std::ceil((a.y + a.height) * sy)) + padY);
        if (right > left && bottom > top) {
            out.push_back(PixelRect{left, top, right - left, bottom - top});
        }
    }
    return out;
}

// The part `r` of a picture as a picture of its own, sharing the pixels.
PixelBuffer part(const PixelBuffer& picture, PixelRect r) {
    std::uint8_t* planes[2] = {nullptr, nullptr};
    int strides[2] = {picture.stride(0), picture.planeCount() > 1 ? picture.stride(1) : 0};
    if (picture.format() == PixelFormat::bgra) {
        planes[0] = picture.plane(0) + std::ptrdiff_t(r.y) * picture.stride(0) + std::ptrdiff_t(r.x) * 4;
    } else {
        planes[0] = picture.plane(0) + std::ptrdiff_t(r.y) * picture.stride(0) + r.x;
        planes[1] = picture.plane(1) + std::ptrdiff_t(r.y / 2) * picture.stride(1) + r.x;
    }
    return PixelBuffer::wrap(picture.format(), r.width, r.height, planes, strides, picture.owner());
}

// Where the pictures come from: the X server, or the desktop's screen cast.
class PictureSource {
public:
    virtual ~PictureSource() = default;
    virtual bool hasDamage() = 0;
    virtual bool waitForDrawing(std::chrono::steady_clock::time_point deadline, int wakeDescriptor) = 0;
    virtual CapturedImage grab(bool includeCursor) = 0;
    // Whether an all-black picture means the source shows nothing (XWayland's root,
    // a screen cast that lost its pictures) rather than a black screen.
    virtual bool blackMeansNothing() const = 0;
    virtual std::string blackCause() const = 0;
};

class X11PictureSource final : public PictureSource {
public:
    X11PictureSource(Rect area, bool xwayland) : grabber_(area), xwayland_(xwayland) {}
    bool hasDamage() override { return grabber_.hasDamage(); }
    bool waitForDrawing(std::chrono::steady_clock::time_point deadline, int wakeDescriptor) override {
        return grabber_.waitForDrawing(deadline, wakeDescriptor);
    }
    CapturedImage grab(bool includeCursor) override { return grabber_.grab(includeCursor); }
    bool blackMeansNothing() const override { return xwayland_; }
    std::string blackCause() const override {
        return "XWayland gives X11 programs no picture of the Wayland desktop";
    }

private:
    ScreenGrabber grabber_;
    bool xwayland_;
};

// Pictures of a PipeWire stream of the desktop: a new buffer is the damage; the
// last picture stays.
class StreamPictureSource : public PictureSource {
public:
    bool hasDamage() override {
        if (owedFirst_) {
            return true;
        }
        return frames_->hasNewPicture();
    }
    bool waitForDrawing(std::chrono::steady_clock::time_point deadline, int wakeDescriptor) override {
        return owedFirst_ || frames_->waitForPicture(deadline, wakeDescriptor);
    }
    CapturedImage grab(bool) override {
        if ((!frames_->takePicture(picture_) && !owedFirst_) || !picture_.bgrx) {
            throw CaptureError::requestFailed("screen cast", "no picture yet");
        }
        owedFirst_ = false;
        CapturedImage image;
        int x = 0, y = 0;
        int w = int(picture_.width), h = int(picture_.height);
        if (sourceRect_) {
            x = std::clamp(int(sourceRect_->origin.x), 0, std::max(0, w - 1));
            y = std::clamp(int(sourceRect_->origin.y), 0, std::max(0, h - 1));
            w = std::clamp(int(sourceRect_->size.width), 1, w - x);
            h = std::clamp(int(sourceRect_->size.height), 1, h - y);
        }
        image.width = std::uint32_t(w);
        image.height = std::uint32_t(h);
        image.stride = picture_.stride;
        image.pixels = picture_.bgrx->data() + std::size_t(y) * picture_.stride + std::size_t(x) * 4;
        if (picture_.arrivedNs != 0) {
            image.arrivedNs = picture_.arrivedNs;
        }
        return image; // changed areas unknown: the stream says only that something changed
    }
    bool blackMeansNothing() const override { return true; }
    std::string blackCause() const override { return "the desktop's screen cast sent only black pictures"; }

protected:
    explicit StreamPictureSource(std::optional<Rect> sourceRect) : sourceRect_(sourceRect) {}
    // A stream that ran before this capture may send nothing new while the screen
    // stays still: its last picture is the first one owed.
    void useFrames(std::shared_ptr<PipeWireFrames> frames) {
        frames_ = std::move(frames);
        owedFirst_ = frames_->takePicture(picture_);
    }
    void dropFrames() { frames_.reset(); }

private:
    std::optional<Rect> sourceRect_;
    std::shared_ptr<PipeWireFrames> frames_;
    PipeWirePicture picture_;
    bool owedFirst_ = false;
};

// The desktop's screen cast: the portal's dialog, then the chosen monitor's stream.
class PortalPictureSource final : public StreamPictureSource {
public:
    PortalPictureSource(std::optional<Rect> sourceRect, bool showsCursor) : StreamPictureSource(sourceRect) {
        DesktopPortalSession::Options options;
        options.kind = DesktopPortalSession::Kind::screenCast;
        options.cursor = showsCursor ? DesktopPortalSession::CursorMode::embedded
                                     : DesktopPortalSession::CursorMode::metadata;
        session_ = DesktopPortalSession::start(options);
        const PortalStream& stream = session_->streams().front();
        useFrames(std::make_shared<PipeWireFrames>(session_->openPipeWireRemote(), stream.node, stream.bounds.origin));
    }
    ~PortalPictureSource() override { dropFrames(); } // the stream goes before its session

private:
    std::unique_ptr<DesktopPortalSession> session_;
};

// A monitor the desktop added for this program: its stream is the monitor's own,
// consumed since it was made.
class VirtualMonitorPictureSource final : public StreamPictureSource {
public:
    VirtualMonitorPictureSource(const std::shared_ptr<DesktopVirtualMonitor>& monitor, std::optional<Rect> sourceRect,
                                bool showsCursor)
        : StreamPictureSource(sourceRect), monitor_(monitor) {
        auto frames = monitor->frames();
        if (!frames) {
            throw removed();
        }
        if (showsCursor) {
            // The monitor's own stream carries the pointer beside its pictures only.
            recording_ = monitor->recordWithCursor(std::chrono::seconds(10));
            frames = recording_->frames();
        }
        useFrames(std::move(frames));
    }
    ~VirtualMonitorPictureSource() override { dropFrames(); } // the stream goes before its recording
    // The stream stays connected, idle, once the desktop removed the monitor: its
    // owner closing it is what ends the capture.
    bool hasDamage() override {
        auto monitor = monitor_.lock();
        if (!monitor || !monitor->frames()) {
            throw removed();
        }
        return StreamPictureSource::hasDamage();
    }
    // The monitor's own stream: black there is what the desktop draws on it (a black
    // background), not a stream that lost its pictures.
    bool blackMeansNothing() const override { return false; }

private:
    static CaptureError removed() {
        return CaptureError::requestFailed("screen capture", "the desktop's added monitor was removed");
    }
    std::weak_ptr<DesktopVirtualMonitor> monitor_;
    std::unique_ptr<DesktopMonitorRecording> recording_;
};

bool allBlack(const CapturedImage& image) {
    for (std::uint32_t row = 0; row < image.height; ++row) {
        const std::uint8_t* p = image.pixels + std::size_t(row) * image.stride;
        for (std::uint32_t x = 0; x < image.width; ++x) {
            if ((p[x * 4] | p[x * 4 + 1] | p[x * 4 + 2]) != 0) {
                return false;
            }
        }
    }
    return true;
}

// How long a source whose black means nothing may show black before the share fails.
constexpr auto blackGrace = std::chrono::seconds(3);

} // namespace

struct CaptureStream::State {
    CaptureDisplay display;
    CaptureStreamConfiguration configuration;

    std::mutex mutex;
    std::condition_variable wake;
    bool stopRequested = false;
    bool started = false;
    SampleHandler handler;
    std::shared_ptr<DispatchQueue> queue;
    StopHandler stopHandler;
    std::thread thread;
    // Ends a wait for drawing when the stream stops.
    UniqueFd stopWake{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};

    std::vector<PixelBuffer> pool;
    // Numbers the pictures delivered, so that a consumer can tell whether the changes
    // a picture carries are relative to the one it saw last.
    const std::uint64_t streamNumber = nextStreamNumber.fetch_add(1);
    std::uint64_t pictureNumber = 0;
    // Which picture each pool buffer holds, and where the last pictures changed:
    // a buffer that held a recent picture gets only what changed since converted.
    std::map<const void*, std::uint64_t> heldPicture;
    std::deque<std::pair<std::uint64_t, std::vector<PixelRect>>> recentChanges;
    // Stands for the grabber's shared memory, which outlives every wrap of it.
    std::shared_ptr<void> grabOwner = std::make_shared<char>();

    std::chrono::nanoseconds period() const {
        if (configuration.minimumFrameInterval.count() > 0) {
            return configuration.minimumFrameInterval;
        }
        double rate = display.refreshRate.value_or(0);
        if (!(rate > 0) || !std::isfinite(rate)) {
            rate = 60;
        }
        return std::chrono::nanoseconds(static_cast<std::int64_t>(std::llround(1e9 / rate)));
    }

    Rect area() const {
        if (!configuration.sourceRect) {
            return display.bounds;
        }
        return Rect{{display.bounds.origin.x + configuration.sourceRect->origin.x,
                     display.bounds.origin.y + configuration.sourceRect->origin.y},
                    configuration.sourceRect->size};
    }

    // A buffer nobody else holds, or a new one while the pool has room.
    PixelBuffer freeBuffer() {
        for (const PixelBuffer& buffer : pool) {
            if (buffer.owner().use_count() <= 2) { // the pool's copy and the one asked for
                return buffer;
            }
        }
        if (static_cast<int>(pool.size()) >= std::max(1, configuration.queueDepth)) {
            return {};
        }
        pool.push_back(
            PixelBuffer::make(configuration.pixelFormat, configuration.width, configuration.height));
        return pool.back();
    }

    // Converts the grab into `output` as picture `number` with the changes `areas`
    // (absent: unknown), and returns those changes in output pixels. A grab of the
    // output's size into a buffer that holds a recent picture converts only what
    // changed since; pixel for pixel the same as converting it all (the areas are
    // widened to whole chroma pairs).
    std::vector<PixelRect> convert(const PixelBuffer& source, const PixelBuffer& output, std::uint64_t number,
                                   const std::optional<std::vector<PixelRect>>& areas) {
        const void* key = output.owner().get();
        const bool sameSize = source.width() == output.width() && source.height() == output.height() &&
                              output.width() % 2 == 0 && output.height() % 2 == 0 &&
                              output.format() == PixelFormat::nv12;
        std::optional<std::vector<PixelRect>> since;
        const auto held = heldPicture.find(key);
        if (sameSize && areas && held != heldPicture.end() && !recentChanges.empty() &&
            recentChanges.front().first <= held->second + 1) {
            since = *areas;
            for (const auto& [picture, changed] : recentChanges) {
                if (picture > held->second) {
                    since->insert(since->end(), changed.begin(), changed.end());
                }
            }
        }
        std::vector<PixelRect> changed;
        if (since) {
            for (const PixelRect& a : *since) {
                const int left = std::max(0, a.x) & ~1;
                const int top = std::max(0, a.y) & ~1;
                const int right = std::min(output.width(), (a.x + a.width + 1) & ~1);
                const int bottom = std::min(output.height(), (a.y + a.height + 1) & ~1);
                if (right > left && bottom > top) {
                    const PixelRect r{left, top, right - left, bottom - top};
                    convertBGRAToNV12(part(source, r), part(output, r));
                }
            }
            changed = *areas;
        } else {
            const PixelRect drawn = letterbox(source, 0, output);
            // The bars never change; the picture changed where the grab says.
            changed = areas ? scaledAreas(*areas, source.width(), source.height(), drawn)
                            : std::vector<PixelRect>{PixelRect{0, 0, output.width(), output.height()}};
        }
        heldPicture[key] = number;
        recentChanges.emplace_back(number, changed);
        while (recentChanges.size() > pool.size() + 1) {
            recentChanges.pop_front();
        }
        return changed;
    }

    void deliver(CaptureSample sample) {
        SampleHandler h;
        std::shared_ptr<DispatchQueue> q;
        {
            std::lock_guard lock(mutex);
            h = handler;
            q = queue;
        }
        if (h && q) {
            q->async([h, sample = std::move(sample)]() mutable { h(std::move(sample)); });
        }
    }

    // On another thread: the handler may stop the stream, which joins this one.
    void reportStop(const CaptureError& error) {
        StopHandler h;
        {
            std::lock_guard lock(mutex);
            h = stopHandler;
        }
        if (h) {
            dispatchGlobal(QualityOfService::userInteractive, [h, error] { h(error); });
        }
    }

    // After `stopRequested` was set.
    void wakeForStop() {
        wake.notify_all();
        if (stopWake.valid()) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = ::write(stopWake.get(), &one, sizeof one);
        }
    }

    // One frame a period at most. While nothing is drawn the server's damage report
    // ends the wait, so a change is grabbed when it happens rather than at the next
    // tick (half a period later on average), and the period counts from that frame.
    void run(PictureSource& grabber) {
        const auto interval = period();
        // Until a picture that is not black arrives, black ones are held back from
        // a source that shows black for nothing at all; past the grace it fails.
        bool shownSomething = !grabber.blackMeansNothing();
        const auto blackDeadline = std::chrono::steady_clock::now() + blackGrace;
        auto next = std::chrono::steady_clock::now();
        bool watching = false; // the last look found nothing drawn
        bool owed = false;     // drawing was seen but no buffer was free to grab it into
        for (;;) {
            bool onTick = true;
            if (watching && stopWake.valid()) {
                onTick = !grabber.waitForDrawing(next, stopWake.get());
            }
            {
                std::unique_lock lock(mutex);
                if (wake.wait_until(lock, onTick ? next : std::chrono::steady_clock::time_point{},
                                    [&] { return stopRequested; })) {
                    return;
                }
            }
            auto now = std::chrono::steady_clock::now();
            if (onTick) {
                next += interval;
                if (next < now) {
                    next = now; // fell behind: no burst to catch up
                }
            }
            try {
                if (!grabber.hasDamage() && !owed) {
                    if (onTick) {
                        deliver(CaptureSample{
                            static_cast<std::int64_t>(CaptureFrameStatus::idle), {}, std::nullopt, std::nullopt});
                    }
                    watching = true;
                    continue;
                }
                watching = false;
                if (!onTick) {
                    next = now + interval;
                }
                PixelBuffer output = freeBuffer();
                if (!output) {
                    owed = true; // the consumer holds every buffer: grab at the next tick
                    watching = false;
                    continue;
                }
                owed = false;
                const auto grabbedAt = static_cast<std::int64_t>(monotonicNanoseconds());
                CapturedImage image = grabber.grab(configuration.showsCursor);
                if (!shownSomething) {
                    if (allBlack(image)) {
                        if (std::chrono::steady_clock::now() >= blackDeadline) {
                            reportStop(CaptureError::requestFailed("screen capture", grabber.blackCause()));
                            return;
                        }
                        watching = false;
                        owed = true; // look again at the next tick
                        continue;
                    }
                    shownSomething = true;
                }
                std::uint8_t* planes[1] = {const_cast<std::uint8_t*>(image.pixels)};
                int strides[1] = {static_cast<int>(image.stride)};
                PixelBuffer source =
                    PixelBuffer::wrap(PixelFormat::bgra, static_cast<int>(image.width),
                                      static_cast<int>(image.height), planes, strides, grabOwner);
                const std::uint64_t number = ++pictureNumber;
                output.setChanges(std::make_shared<const PixelChanges>(
                    PixelChanges{streamNumber, number, convert(source, output, number, image.changedAreas)}));
                std::optional<std::int64_t> arrived;
                if (image.arrivedNs) {
                    arrived = static_cast<std::int64_t>(*image.arrivedNs);
                }
                deliver(CaptureSample{static_cast<std::int64_t>(CaptureFrameStatus::complete), output, grabbedAt,
                                      arrived});
            } catch (const CaptureError& error) {
                reportStop(error);
                return;
            } catch (const std::exception& error) {
                reportStop(CaptureError::requestFailed("capture", error.what()));
                return;
            }
        }
    }
};

CaptureStream::CaptureStream(CaptureDisplay display, CaptureStreamConfiguration configuration)
    : state_(std::make_shared<State>()) {
    state_->display = std::move(display);
    state_->configuration = configuration;
}

CaptureStream::~CaptureStream() {
    std::thread thread;
    {
        std::lock_guard lock(state_->mutex);
        state_->stopRequested = true;
        thread = std::move(state_->thread); // a stop still under way has taken it already
    }
    state_->wakeForStop();
    if (thread.joinable()) {
        if (thread.get_id() == std::this_thread::get_id()) {
            thread.detach();
        } else {
            thread.join();
        }
    }
}

void CaptureStream::addStreamOutput(SampleHandler handler, std::shared_ptr<DispatchQueue> queue) {
    std::lock_guard lock(state_->mutex);
    state_->handler = std::move(handler);
    state_->queue = std::move(queue);
}

void CaptureStream::setStopHandler(StopHandler handler) {
    std::lock_guard lock(state_->mutex);
    state_->stopHandler = std::move(handler);
}

void CaptureStream::startCapture(Completion completion) {
    std::shared_ptr<State> state = state_;
    dispatchGlobal(QualityOfService::userInteractive, [state, completion = std::move(completion)] {
        std::unique_ptr<PictureSource> grabber;
        try {
            if (auto monitor = findDesktopVirtualMonitor(state->display.displayID)) {
                grabber = std::make_unique<VirtualMonitorPictureSource>(monitor, state->configuration.sourceRect,
                                                                        state->configuration.showsCursor);
            } else if (isWaylandSession()) {
                grabber = std::make_unique<PortalPictureSource>(state->configuration.sourceRect,
                                                                state->configuration.showsCursor);
            } else {
                grabber = std::make_unique<X11PictureSource>(state->area(), displayServerIsXWayland());
            }
        } catch (const CaptureError& error) {
            completion(error);
            return;
        }
        {
            std::lock_guard lock(state->mutex);
            if (state->started || state->stopRequested) {
                completion(CaptureError::requestFailed("startCapture", "the stream already ran"));
                return;
            }
            state->started = true;
            std::shared_ptr<PictureSource> shared(std::move(grabber));
            state->thread = std::thread([state, shared] { state->run(*shared); });
        }
        completion(std::nullopt);
    });
}

void CaptureStream::stopCapture(Completion completion) {
    std::shared_ptr<State> state = state_;
    dispatchGlobal(QualityOfService::userInteractive, [state, completion = std::move(completion)] {
        std::thread thread;
        {
            std::lock_guard lock(state->mutex);
            state->stopRequested = true;
            thread = std::move(state->thread);
        }
        state->wakeForStop();
        if (thread.joinable()) {
            thread.join();
        }
        completion(std::nullopt);
    });
}

} // namespace quandrel::platform
