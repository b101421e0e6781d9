#pragma once

#include "Platform/Core/Error.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quandrel::platform {

// A failure of the video layer: the operation that failed and its status (an
// AVERROR value from libavcodec, an errno, or a libyuv return code).
class VideoError : public Error {
public:
    std::string operation;
    std::int32_t status = 0;

    VideoError(std::string operation, std::int32_t status);
    bool operator==(const VideoError& other) const {
        return operation == other.operation && status == other.status;
    }
};

// A rectangle in pixels, origin at the top left.
struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const PixelRect&) const = default;
};

// Where a picture differs from the one before it in its stream (what a capture
// knows from the server's damage): nothing outside `areas` changed since picture
// `sequence - 1` of stream `stream`. A consumer that did not see that picture
// treats the whole picture as changed.
struct PixelChanges {
    std::uint64_t stream = 0;
    std::uint64_t sequence = 0;
    std::vector<PixelRect> areas;
    bool operator==(const PixelChanges&) const = default;
};

enum class PixelFormat {
    bgra, // one plane, 4 bytes a pixel, B G R A in memory (libyuv's "ARGB")
    nv12, // a Y plane and an interleaved half-size UV plane, limited range unless marked full
};

enum class PixelStorage {
    heap,  // anonymous memory of this process
    memfd, // a sealed-size memory file another process or the X server can map
};

// A picture in memory, reference-counted: copies share the same pixels (what a
// retained pixel buffer is elsewhere); `isSameBuffer` tells copies apart from
// other buffers. The default value holds nothing.
class PixelBuffer {
public:
    static constexpr int maxPlanes = 2;

    PixelBuffer() = default;

    // A new buffer with rows aligned to 64 bytes; contents zero. Throws VideoError
    // for sizes below 1 or above 16384, and when memory cannot be had.
    static PixelBuffer make(PixelFormat format, int width, int height,
                            PixelStorage storage = PixelStorage::heap);
    // NV12 whose Y plane reserves `lumaRows` rows (at least `height`) before the UV
    // plane, for a decoder that writes whole macroblock rows below the picture.
    static PixelBuffer makeNV12(int width, int height, int lumaRows,
                                PixelStorage storage = PixelStorage::heap);

    // Pixels owned elsewhere; `owner` is kept alive as long as any copy lives.
    // Planes and strides must describe a whole picture of the format.
    static PixelBuffer wrap(PixelFormat format, int width, int height, std::uint8_t* const planes[],
                            const int strides[], std::shared_ptr<void> owner);

    explicit operator bool() const { return storage_ != nullptr; }
    PixelFormat format() const { return format_; }
    int width() const { return width_; }
    int height() const { return height_; }
    int planeCount() const { return format_ == PixelFormat::nv12 ? 2 : 1; }
    std::uint8_t* plane(int index) const { return planes_[index]; }
    int stride(int index) const { return strides_[index]; }
    int planeHeight(int index) const { return index == 0 ? height_ : (height_ + 1) / 2; }
    // The memory file behind a memfd buffer (owned by the buffer), else -1.
    int memfd() const;
    // Bytes from the first plane's start to the last plane's end, for mapping.
    std::size_t byteCount() const;
    bool isSameBuffer(const PixelBuffer& other) const { return storage_ == other.storage_; }
    // The shared owner of the pixels, for libraries that keep a reference.
    std::shared_ptr<void> owner() const { return storage_; }
    // Whether the samples span the full 0-255 range (the picture's own label,
    // not a property of the memory: copies made later do not share it).
    bool isFullRange() const { return fullRange_; }
    void setFullRange(bool fullRange) { fullRange_ = fullRange; }
    // What changed since the stream's previous picture, when its producer knows
    // (a label of this copy, like the range).
    const std::shared_ptr<const PixelChanges>& changes() const { return changes_; }
    void setChanges(std::shared_ptr<const PixelChanges> changes) { changes_ = std::move(changes); }

private:
    friend class PixelBufferPool;
    static PixelBuffer make(PixelFormat format, int width, int height, int lumaRows, PixelStorage storage);

    PixelFormat format_ = PixelFormat::bgra;
    int width_ = 0;
    int height_ = 0;
    std::uint8_t* planes_[maxPlanes] = {nullptr, nullptr};
    int strides_[maxPlanes] = {0, 0};
    std::shared_ptr<void> storage_;
    int memfd_ = -1;
    bool fullRange_ = false;
    std::shared_ptr<const PixelChanges> changes_;
};

// Buffers of one format and storage, handed out again once every copy of one is
// gone, so a stream of pictures does not map new memory for each. Thread-safe;
// buffers may outlive the pool (they are then freed).
class PixelBufferPool {
public:
    // Keeps at most `maximumIdle` unused buffers; more are freed as they come back.
    PixelBufferPool(PixelFormat format, PixelStorage storage, std::size_t maximumIdle = 4);
    ~PixelBufferPool();
    PixelBufferPool(const PixelBufferPool&) = delete;
    PixelBufferPool& operator=(const PixelBufferPool&) = delete;

    // A buffer of this size that nobody else holds: an idle one, still holding its
    // old pixels, or a new one. Idle buffers of another size are dropped. Throws
    // VideoError like `PixelBuffer::make`.
    PixelBuffer take(int width, int height);
    // NV12 with `lumaRows` rows reserved for the Y plane (see `PixelBuffer::makeNV12`).
    PixelBuffer take(int width, int height, int lumaRows);
    std::size_t idleCount() const;
    // How many buffers the pool has had to make.
    std::size_t madeCount() const;

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

// For a buffer another process may still read whatever this one does: when its
// last copy goes it is freed, never handed out again. No effect on a buffer that
// did not come from a pool.
void preventPixelBufferReuse(const PixelBuffer& buffer);

} // namespace quandrel::platform
