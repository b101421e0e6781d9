#include "TessalySinkFrameBuffer.hpp"

#include "Platform/Video/NV12Scaling.hpp"

#include <cstring>
#include <utility>

namespace quandrel {

namespace {

// Far enough back that every age computed from it passes both limits, near
// enough that the difference still fits the clock's nanosecond count.
const std::chrono::system_clock::time_point distantPast =
    std::chrono::system_clock::time_point() - std::chrono::hours(24 * 365 * 100);

double secondsBetween(std::chrono::system_clock::time_point earlier,
                      std::chrono::system_clock::time_point later) {
    return std::chrono::duration<double>(later - earlier).count();
}

bool isBiPlanar420(const CameraImage& image) {
    return image.planeCount == 2 &&
           (image.pixelFormat == pixelFormat420v || image.pixelFormat == pixelFormat420f);
}

} // namespace

TessalySinkFrameBuffer::TessalySinkFrameBuffer(WallClock clock)
    : clock_(std::move(clock)), latestFrameDate_(distantPast), lastFailureLogDate_(distantPast) {}

void TessalySinkFrameBuffer::accept(const CameraSinkSample& sample) {
    if (!sample.image || !isBiPlanar420(*sample.image)) {
        fail("unsupported_sink_sample");
        return;
    }
    const auto now = clock_();
    std::shared_ptr<const CameraImage> previous;
    {
        std::lock_guard guard(lock_);
        previous = std::exchange(latestFrame_, sample.image);
        latestFrameDate_ = now;
    }
    // `previous` ends here, outside the lock: its mapping and its release go with it.
}

bool TessalySinkFrameBuffer::copyLatest(CameraImage& output) {
    std::shared_ptr<const CameraImage> frame;
    std::chrono::system_clock::time_point date;
    {
        std::lock_guard guard(lock_);
        frame = latestFrame_;
        date = latestFrameDate_;
    }
    if (!frame)
        return fail("sink_frame_unavailable");
    if (secondsBetween(date, clock_()) > staleAfterSeconds)
        return fail("sink_frame_stale");
    const bool copied = frame->width == output.width && frame->height == output.height
                            ? copyNV12(*frame, output)
                            : scaleNV12(*frame, output);
    if (!copied)
        return fail("pixel_buffer_copy_failed");
    bool resumed = false;
    {
        std::lock_guard guard(lock_);
        if (lastFailureReason_) {
            lastFailureReason_.reset();
            resumed = true;
        }
    }
    if (resumed)
        logger_.info("Zorvalis Camera resumed live CMIO sink output.");
    return true;
}

void TessalySinkFrameBuffer::clear() {
    std::shared_ptr<const CameraImage> previous;
    {
        std::lock_guard guard(lock_);
        previous = std::exchange(latestFrame_, nullptr);
        latestFrameDate_ = distantPast;
    }
}

bool TessalySinkFrameBuffer::fail(std::string_view reason) {
    const auto now = clock_();
    bool write = false;
    {
        std::lock_guard guard(lock_);
        if (lastFailureReason_ != reason ||
            secondsBetween(lastFailureLogDate_, now) >= failureLogSpacingSeconds) {
            write = true;
            lastFailureReason_ = std::string(reason);
            lastFailureLogDate_ = now;
        }
    }
    if (write)
        logger_.error("Zorvalis Camera sink-frame read failed: " + std::string(reason) + ".");
    return false;
}

bool TessalySinkFrameBuffer::copyNV12(const CameraImage& source, CameraImage& destination) {
    if (source.planeCount != 2 || destination.planeCount != 2)
        return false;
    for (int plane = 0; plane < 2; ++plane) {
        const std::uint8_t* from = source.planes[plane];
        std::uint8_t* to = destination.planes[plane];
        if (from == nullptr || to == nullptr)
            return false;
        const int rowBytes = destination.planeRowBytes(plane);
        const int rows = destination.planeHeight(plane);
        if (source.strides[plane] < rowBytes || destination.strides[plane] < rowBytes)
            return false;
        for (int row = 0; row < rows; ++row) {
            std::memcpy(to + std::size_t(row) * std::size_t(destination.strides[plane]),
                        from + std::size_t(row) * std::size_t(source.strides[plane]), std::size_t(rowBytes));
        }
    }
    return true;
}

bool TessalySinkFrameBuffer::scaleNV12(const CameraImage& source, CameraImage& destination) {
    if (source.planeCount != 2 || destination.planeCount != 2)
        return false;
    if (destination.width <= 0 || destination.height <= 0 || destination.width % 2 != 0 ||
        destination.height % 2 != 0) {
        return false;
    }
    const platform::NV12Planes from{source.planes[0],  source.strides[0], source.planes[1],
                                    source.strides[1], source.width,      source.height};
    const platform::MutableNV12Planes to{destination.planes[0], destination.strides[0],
                                         destination.planes[1], destination.strides[1],
                                         destination.width,     destination.height};
    return platform::scaleNV12(from, to);
}

} // namespace quandrel
