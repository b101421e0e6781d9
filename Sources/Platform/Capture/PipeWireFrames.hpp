#pragma once

// Pictures of one PipeWire video node, as the desktop's screen cast sends them:
// a buffer only when something changed (a cursor-only move comes as an empty
// buffer with the cursor's position), so the last picture stays until the next.

#include "Platform/Capture/Capture.hpp"
#include "Platform/Capture/CaptureError.hpp"
#include "Platform/Sockets/Sockets.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quandrel::platform {

struct PipeWirePicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t stride = 0;
    // 4 bytes a pixel: blue, green, red, unused. Shared with the stream, which never
    // writes pixels it handed out: taking a picture copies none.
    std::shared_ptr<const std::vector<std::uint8_t>> bgrx;
    std::uint64_t arrivedNs = 0;    // when its buffer reached this process (monotonic clock)
};

// What a buffer of the screen cast carries, as far as choosing among buffers taken
// together goes.
struct PipeWireBufferContent {
    bool picture = false;   // pixels (a cursor-only update has none)
    bool corrupted = false; // the desktop flagged it
};

// Of buffers taken from the stream together, oldest first: the one whose picture is
// shown, the newest that carries an intact one. A cursor-only buffer after it leaves
// the picture as it is.
std::optional<std::size_t> pictureToShow(const std::vector<PipeWireBufferContent>& batch);

// Pixels of one stream's pictures, written on the stream's thread only. A picture
// once handed out is never written again, so takers share it without a copy: pixels
// are written again only when the pool holds their last reference.
class PipeWirePixelPool {
public:
    // Copies a picture of `width` x `height` pixels, 4 bytes each, rows `sourceStride`
    // bytes apart (red and blue swapped when `swapRedBlue`), into pixels nobody else
    // holds, rows packed.
    std::shared_ptr<const std::vector<std::uint8_t>> copy(const std::uint8_t* source, std::uint32_t width,
                                                          std::uint32_t height, std::uint32_t sourceStride,
                                                          bool swapRedBlue);
    // How many pictures' pixels it keeps: the latest, those takers hold, one to fill.
    std::size_t size() const { return pixels_.size(); }

private:
    std::vector<std::shared_ptr<std::vector<std::uint8_t>>> pixels_;
};

struct PipeWireCursor {
    std::int32_t x = 0; // in the stream's pixels
    std::int32_t y = 0;
    bool visible = false;
};

class PipeWireFrames {
public:
    // Connects over `remote` (from the portal) to `node`, whose monitor's top-left
    // corner lies at `origin` on the desktop. With `size` the stream is asked for
    // pictures of exactly that size (a monitor made for the stream takes it). Throws
    // CaptureError.
    PipeWireFrames(UniqueFd remote, std::uint32_t node, Point origin = {}, std::optional<Size> size = {});
    ~PipeWireFrames();
    PipeWireFrames(const PipeWireFrames&) = delete;
    PipeWireFrames& operator=(const PipeWireFrames&) = delete;

    // True when a picture arrived since the last `takePicture`.
    bool hasNewPicture();
    // Waits until a new picture arrives (true), `deadline` passes or `wakeDescriptor`
    // becomes readable (false). Throws CaptureError once the stream failed.
    bool waitForPicture(std::chrono::steady_clock::time_point deadline, int wakeDescriptor);
    // Hands the last picture to `into`, its pixels shared; false before the first.
    bool takePicture(PipeWirePicture& into);
    std::optional<PipeWireCursor> cursor();
    // Where the monitor lies on the desktop, once known after the stream started.
    void setOrigin(Point origin);
    // Why the stream ended, once it did.
    std::optional<CaptureError> failure();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The pointer and the cursor's look as the running screen cast's metadata tells
// them, in desktop pixels: absent while no screen cast with cursor metadata runs.
std::optional<Point> screenCastPointer();
std::optional<CursorImage> screenCastCursorImage();
// Calls `onMove` (on the stream's thread) whenever the screen cast reports the
// pointer; removing waits for a call under way.
std::uint64_t addScreenCastCursorListener(std::function<void()> onMove);
void removeScreenCastCursorListener(std::uint64_t listener);

} // namespace quandrel::platform
