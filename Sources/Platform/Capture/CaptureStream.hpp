#pragma once

// A running capture of one display (or a rectangle of it): a thread grabs at the
// display's refresh or at a minimum frame interval, delivers an idle sample (no
// image) when nothing changed since the last grab, and otherwise the picture
// scaled into the output size, letterboxed, as NV12 or BGRA. Each picture carries
// where it changed since the stream's previous one (`PixelBuffer::changes`).

#include "Platform/Capture/Capture.hpp"
#include "Platform/Dispatch/Dispatch.hpp"
#include "Platform/Video/PixelBuffer.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace quandrel::platform {

// What a sample says about its frame: the values the owner counts.
enum class CaptureFrameStatus : std::int64_t {
    complete = 0,
    idle = 1,
    blank = 2,
    suspended = 3,
    started = 4,
    stopped = 5
};

struct CaptureStreamConfiguration {
    int width = 0; // output pixels
    int height = 0;
    // Zero paces capture at the display's refresh (which must then be known).
    std::chrono::nanoseconds minimumFrameInterval{0};
    int queueDepth = 8; // output buffers in flight at most; a tick with none free is skipped
    PixelFormat pixelFormat = PixelFormat::nv12;
    bool showsCursor = false;
    // Relative to the display's top-left corner; absent for the whole display.
    std::optional<Rect> sourceRect;
};

struct CaptureSample {
    std::optional<std::int64_t> status; // a CaptureFrameStatus value
    PixelBuffer image;                  // empty unless complete
    // When the picture was taken (monotonic clock, nanoseconds); absent without a picture.
    std::optional<std::int64_t> presentationTimeNs;
    // When the desktop's stream brought the picture to this process, before the grab
    // (same clock); absent for an X11 grab.
    std::optional<std::int64_t> sourceArrivedNs;
};

class CaptureStream {
public:
    using SampleHandler = std::function<void(CaptureSample)>;
    using StopHandler = std::function<void(const CaptureError&)>;
    using Completion = std::function<void(std::optional<CaptureError>)>;

    CaptureStream(CaptureDisplay display, CaptureStreamConfiguration configuration);
    ~CaptureStream(); // stops the thread
    CaptureStream(const CaptureStream&) = delete;
    CaptureStream& operator=(const CaptureStream&) = delete;

    // Samples go to `handler` on `queue`. Set before startCapture.
    void addStreamOutput(SampleHandler handler, std::shared_ptr<DispatchQueue> queue);
    // Called (on a pool thread) when capture ends by itself.
    void setStopHandler(StopHandler handler);

    // Completions run on another thread once capture runs (or failed to start) and
    // once it has stopped.
    void startCapture(Completion completion);
    void stopCapture(Completion completion);

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace quandrel::platform
