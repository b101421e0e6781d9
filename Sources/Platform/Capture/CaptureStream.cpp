#include "Platform/Capture/CaptureStream.hpp"

#include "Platform/Video/PixelConversion.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace quandrel::platform {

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

    std::vector<PixelBuffer> pool;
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

    void run(ScreenGrabber& grabber) {
        const auto interval = period();
        auto next = std::chrono::steady_clock::now();
        for (;;) {
            {
                std::unique_lock lock(mutex);
                if (wake.wait_until(lock, next, [&] { return stopRequested; })) {
                    return;
                }
            }
            next += interval;
            auto now = std::chrono::steady_clock::now();
            if (next < now) {
                next = now; // fell behind: no burst to catch up
            }
            try {
                if (!grabber.hasDamage()) {
                    deliver(CaptureSample{static_cast<std::int64_t>(CaptureFrameStatus::idle), {}});
                    continue;
                }
                PixelBuffer output = freeBuffer();
                if (!output) {
                    continue; // the consumer holds every buffer
                }
                CapturedImage image = grabber.grab(configuration.showsCursor);
                std::uint8_t* planes[1] = {const_cast<std::uint8_t*>(image.pixels)};
                int strides[1] = {static_cast<int>(image.stride)};
                PixelBuffer source =
                    PixelBuffer::wrap(PixelFormat::bgra, static_cast<int>(image.width),
                                      static_cast<int>(image.height), planes, strides, grabOwner);
                letterbox(source, 0, output);
                deliver(CaptureSample{static_cast<std::int64_t>(CaptureFrameStatus::complete), output});
            } catch (const CaptureError& error) {
                StopHandler h;
                {
                    std::lock_guard lock(mutex);
                    h = stopHandler;
                }
                if (h) {
                    h(error);
                }
                return;
            } catch (const std::exception& error) {
                StopHandler h;
                {
                    std::lock_guard lock(mutex);
                    h = stopHandler;
                }
                if (h) {
                    h(CaptureError::requestFailed("capture", error.what()));
                }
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
    {
        std::lock_guard lock(state_->mutex);
        state_->stopRequested = true;
    }
    state_->wake.notify_all();
    if (state_->thread.joinable()) {
        if (state_->thread.get_id() == std::this_thread::get_id()) {
            state_->thread.detach();
        } else {
            state_->thread.join();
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
        std::unique_ptr<ScreenGrabber> grabber;
        try {
            grabber = std::make_unique<ScreenGrabber>(state->area());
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
            std::shared_ptr<ScreenGrabber> shared(std::move(grabber));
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
        state->wake.notify_all();
        if (thread.joinable()) {
            thread.join();
        }
        completion(std::nullopt);
    });
}

} // namespace quandrel::platform
