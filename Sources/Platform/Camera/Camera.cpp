#include "Platform/Camera/Camera.hpp"

#include "Platform/Video/MjpegDecoder.hpp"
#include "Platform/Video/PixelConversion.hpp"

#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace quandrel::platform {

CameraError CameraError::deviceFailed(std::string operation, std::int32_t status) {
    return {Case::deviceFailed, status, "camera " + operation + " failed: " + std::strerror(status)};
}

namespace {

int retryIoctl(int fd, unsigned long request, void* argument) {
    int result = 0;
    do {
        result = ::ioctl(fd, request, argument);
    } while (result < 0 && errno == EINTR);
    return result;
}

std::string readLine(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ' || line.back() == '\r')) {
        line.pop_back();
    }
    return line;
}

std::string fixedString(const std::uint8_t* bytes, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(bytes),
                       strnlen(reinterpret_cast<const char*>(bytes), size));
}

} // namespace

VideoDeviceProbe systemVideoDeviceProbe() {
    return [](const std::filesystem::path& node, bool& refused) -> std::optional<VideoDeviceCapabilities> {
        refused = false;
        const int fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            refused = errno == EACCES || errno == EPERM;
            return std::nullopt;
        }
        v4l2_capability caps{};
        const int result = retryIoctl(fd, VIDIOC_QUERYCAP, &caps);
        ::close(fd);
        if (result < 0) {
            return std::nullopt;
        }
        const std::uint32_t device =
            (caps.capabilities & V4L2_CAP_DEVICE_CAPS) != 0 ? caps.device_caps : caps.capabilities;
        VideoDeviceCapabilities found;
        found.driver = fixedString(caps.driver, sizeof caps.driver);
        found.card = fixedString(caps.card, sizeof caps.card);
        found.capture = (device & V4L2_CAP_VIDEO_CAPTURE) != 0 && (device & V4L2_CAP_STREAMING) != 0;
        return found;
    };
}

std::vector<VideoDeviceEntry> listVideoDevices(const std::filesystem::path& classFolder,
                                               const std::filesystem::path& deviceFolder,
                                               const VideoDeviceProbe& probe) {
    std::vector<VideoDeviceEntry> devices;
    std::error_code error;
    for (const auto& item : std::filesystem::directory_iterator(classFolder, error)) {
        const std::string base = item.path().filename().string();
        if (base.rfind("video", 0) != 0 || base.size() == 5 ||
            !std::all_of(base.begin() + 5, base.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
            base.size() > 12) {
            continue;
        }
        VideoDeviceEntry entry;
        entry.node = deviceFolder / base;
        entry.number = std::stoi(base.substr(5));
        entry.name = readLine(item.path() / "name");
        const std::string index = readLine(item.path() / "index");
        entry.index =
            !index.empty() && index.size() < 6 &&
                    std::all_of(index.begin(), index.end(), [](char c) { return c >= '0' && c <= '9'; })
                ? std::stoi(index)
                : 0;
        if (probe) {
            entry.capabilities = probe(entry.node, entry.refusedAccess);
        }
        devices.push_back(std::move(entry));
    }
    return devices;
}

bool isOwnLoopbackDevice(const VideoDeviceEntry& entry) {
    constexpr std::string_view ownCard = "Zorvalis Camera";
    if (entry.name == ownCard) {
        return true;
    }
    return entry.capabilities &&
           (entry.capabilities->driver == "v4l2 loopback" || entry.capabilities->card == ownCard);
}

std::optional<VideoDeviceEntry> selectCaptureDevice(const std::vector<VideoDeviceEntry>& devices) {
    std::optional<VideoDeviceEntry> best;
    for (const auto& entry : devices) {
        if (!entry.capabilities || !entry.capabilities->capture || isOwnLoopbackDevice(entry)) {
            continue;
        }
        if (!best || std::pair(entry.index, entry.number) < std::pair(best->index, best->number)) {
            best = entry;
        }
    }
    return best;
}

CameraAuthorizationStatus authorizationFor(const std::vector<VideoDeviceEntry>& devices) {
    bool refusedAny = false;
    for (const auto& entry : devices) {
        if (entry.name == "Zorvalis Camera" || isOwnLoopbackDevice(entry)) {
            continue;
        }
        if (entry.capabilities && entry.capabilities->capture) {
            return CameraAuthorizationStatus::authorized;
        }
        refusedAny = refusedAny || entry.refusedAccess;
    }
    return refusedAny ? CameraAuthorizationStatus::denied : CameraAuthorizationStatus::authorized;
}

std::optional<std::uint32_t> chooseCaptureFormat(const std::vector<CameraFormatOffer>& offers, int width,
                                                 int height) {
    for (const std::uint32_t preferred : {cameraFormatNV12, cameraFormatYUYV, cameraFormatMJPEG}) {
        for (const auto& offer : offers) {
            if (offer.fourcc == preferred && offer.width == width && offer.height == height) {
                return preferred;
            }
        }
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// Conversion

struct CameraFrameConverter::State {
    std::uint32_t fourcc = 0;
    int width = 0;
    int height = 0;
    std::unique_ptr<MjpegDecoder> mjpeg;
};

CameraFrameConverter::CameraFrameConverter(std::uint32_t fourcc, int width, int height)
    : state_(std::make_unique<State>()) {
    if (fourcc != cameraFormatNV12 && fourcc != cameraFormatYUYV && fourcc != cameraFormatMJPEG) {
        throw VideoError("camera pixel format", -EINVAL);
    }
    state_->fourcc = fourcc;
    state_->width = width;
    state_->height = height;
    if (fourcc == cameraFormatMJPEG) {
        state_->mjpeg = std::make_unique<MjpegDecoder>(width, height);
    }
}

CameraFrameConverter::~CameraFrameConverter() = default;

PixelBuffer CameraFrameConverter::convert(ByteView bytes, int stride) const {
    if (state_->fourcc == cameraFormatMJPEG) {
        return state_->mjpeg->decode(bytes);
    }
    PixelBuffer picture = PixelBuffer::make(PixelFormat::nv12, state_->width, state_->height);
    if (state_->fourcc == cameraFormatYUYV) {
        convertYUY2ToNV12(bytes, stride, picture);
        return picture;
    }
    // NV12: the chroma plane follows the luma plane at the same stride.
    const std::size_t lumaBytes = std::size_t(stride) * std::size_t(state_->height);
    const std::size_t chromaRows = std::size_t((state_->height + 1) / 2);
    if (stride < state_->width ||
        bytes.size() < lumaBytes + std::size_t(stride) * (chromaRows - 1) + std::size_t(state_->width)) {
        throw VideoError("camera NV12 picture", -EINVAL);
    }
    for (int row = 0; row < state_->height; ++row) {
        std::memcpy(picture.plane(0) + std::size_t(row) * std::size_t(picture.stride(0)),
                    bytes.data() + std::size_t(row) * std::size_t(stride), std::size_t(state_->width));
    }
    for (std::size_t row = 0; row < chromaRows; ++row) {
        std::memcpy(picture.plane(1) + row * std::size_t(picture.stride(1)),
                    bytes.data() + lumaBytes + row * std::size_t(stride), std::size_t(state_->width));
    }
    return picture;
}

// ---------------------------------------------------------------------------
// V4L2 device

namespace {

class V4L2Device final : public CameraCaptureDevice {
public:
    V4L2Device(int fd, std::uint32_t fourcc, int width, int height, int stride, CameraFrameHandler handler)
        : fd_(fd), converter_(fourcc, width, height), stride_(stride), handler_(std::move(handler)) {
        wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        v4l2_requestbuffers request{};
        request.count = 4;
        request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        request.memory = V4L2_MEMORY_MMAP;
        if (wake_ < 0 || retryIoctl(fd_, VIDIOC_REQBUFS, &request) < 0 || request.count < 2) {
            const int status = errno == 0 ? EINVAL : errno;
            release();
            throw CameraError::configurationFailed(std::string("buffers: ") + std::strerror(status));
        }
        for (std::uint32_t i = 0; i < request.count; ++i) {
            v4l2_buffer buffer{};
            buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buffer.memory = V4L2_MEMORY_MMAP;
            buffer.index = i;
            if (retryIoctl(fd_, VIDIOC_QUERYBUF, &buffer) < 0) {
                const int status = errno;
                release();
                throw CameraError::deviceFailed("query buffer", status);
            }
            void* mapped =
                ::mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, buffer.m.offset);
            if (mapped == MAP_FAILED) {
                const int status = errno;
                release();
                throw CameraError::deviceFailed("map buffer", status);
            }
            mappings_.push_back({mapped, buffer.length});
        }
    }

    ~V4L2Device() override {
        stop();
        std::unique_lock guard(lock_);
        if (thread_.joinable()) {
            if (thread_.get_id() == std::this_thread::get_id()) {
                thread_.detach();
            } else {
                auto thread = std::move(thread_);
                guard.unlock();
                thread.join();
            }
        }
        release();
    }

    void start() override {
        std::unique_lock guard(lock_);
        if (running_) {
            return;
        }
        joinLocked(guard);
        for (std::size_t i = 0; i < mappings_.size(); ++i) {
            v4l2_buffer buffer{};
            buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buffer.memory = V4L2_MEMORY_MMAP;
            buffer.index = std::uint32_t(i);
            if (retryIoctl(fd_, VIDIOC_QBUF, &buffer) < 0) {
                return; // yields no frames, as a failed start does
            }
        }
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (retryIoctl(fd_, VIDIOC_STREAMON, &type) < 0) {
            return;
        }
        running_ = true;
        stopping_ = false;
        thread_ = std::thread([this] { run(); });
    }

    void stop() override {
        std::unique_lock guard(lock_);
        if (!running_) {
            return;
        }
        stopping_ = true;
        const std::uint64_t one = 1;
        (void)!::write(wake_, &one, sizeof one);
        if (thread_.get_id() == std::this_thread::get_id()) {
            return; // the thread itself ends the stream when the handler returns
        }
        joinLocked(guard);
    }

    bool isRunning() const override {
        std::lock_guard guard(lock_);
        return running_ && !stopping_;
    }

private:
    struct Mapping {
        void* address;
        std::size_t length;
    };

    void joinLocked(std::unique_lock<std::mutex>& guard) {
        if (!thread_.joinable()) {
            return;
        }
        auto thread = std::move(thread_);
        guard.unlock();
        thread.join();
        guard.lock();
    }

    void run() {
        for (;;) {
            pollfd entries[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
            const int ready = ::poll(entries, 2, 1000);
            {
                std::lock_guard guard(lock_);
                if (stopping_) {
                    break;
                }
            }
            if (ready <= 0 || (entries[0].revents & POLLIN) == 0) {
                if (ready < 0 && errno != EINTR) {
                    break;
                }
                continue;
            }
            // Only the newest picture goes on: older ready buffers go straight back.
            std::optional<v4l2_buffer> newest;
            for (;;) {
                v4l2_buffer buffer{};
                buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
                buffer.memory = V4L2_MEMORY_MMAP;
                if (retryIoctl(fd_, VIDIOC_DQBUF, &buffer) < 0) {
                    break;
                }
                if (newest) {
                    retryIoctl(fd_, VIDIOC_QBUF, &*newest);
                }
                newest = buffer;
            }
            if (!newest) {
                continue;
            }
            CameraCaptureFrame frame;
            const auto& mapping = mappings_.at(newest->index);
            try {
                frame.pixelBuffer =
                    converter_.convert(ByteView(static_cast<const std::uint8_t*>(mapping.address),
                                                std::min<std::size_t>(newest->bytesused, mapping.length)),
                                       stride_);
            } catch (const std::exception&) {
                frame.pixelBuffer = PixelBuffer(); // a damaged picture; the handler decides
            }
            frame.presentationTime = {
                double(newest->timestamp.tv_sec) + double(newest->timestamp.tv_usec) / 1e6, true};
            retryIoctl(fd_, VIDIOC_QBUF, &*newest);
            if (frame.pixelBuffer) {
                handler_(frame);
            }
        }
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        retryIoctl(fd_, VIDIOC_STREAMOFF, &type);
        std::lock_guard guard(lock_);
        running_ = false;
        stopping_ = false;
        std::uint64_t drained = 0;
        (void)!::read(wake_, &drained, sizeof drained);
    }

    void release() {
        for (const auto& mapping : mappings_) {
            ::munmap(mapping.address, mapping.length);
        }
        mappings_.clear();
        if (wake_ >= 0) {
            ::close(wake_);
            wake_ = -1;
        }
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

    int fd_;
    int wake_ = -1;
    CameraFrameConverter converter_;
    int stride_;
    CameraFrameHandler handler_;
    std::vector<Mapping> mappings_;
    mutable std::mutex lock_;
    std::thread thread_;
    bool running_ = false;
    bool stopping_ = false;
};

} // namespace

V4L2CameraBackend::V4L2CameraBackend(std::filesystem::path classFolder, std::filesystem::path deviceFolder,
                                     VideoDeviceProbe probe)
    : classFolder_(std::move(classFolder)), deviceFolder_(std::move(deviceFolder)), probe_(std::move(probe)) {
}

CameraAuthorizationStatus V4L2CameraBackend::authorizationStatus() const {
    return authorizationFor(listVideoDevices(classFolder_, deviceFolder_, probe_));
}

bool V4L2CameraBackend::hasDefaultDevice() const {
    return selectCaptureDevice(listVideoDevices(classFolder_, deviceFolder_, probe_)).has_value();
}

std::unique_ptr<CameraCaptureDevice> V4L2CameraBackend::open(int width, int height,
                                                             CameraFrameHandler handler) {
    const auto device = selectCaptureDevice(listVideoDevices(classFolder_, deviceFolder_, probe_));
    if (!device) {
        throw CameraError::cameraUnavailable();
    }
    const int fd = ::open(device->node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        throw CameraError::deviceFailed("open", errno);
    }
    std::vector<CameraFormatOffer> offers;
    for (std::uint32_t index = 0;; ++index) {
        v4l2_fmtdesc description{};
        description.index = index;
        description.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (retryIoctl(fd, VIDIOC_ENUM_FMT, &description) < 0) {
            break;
        }
        for (std::uint32_t sizeIndex = 0; sizeIndex < 256; ++sizeIndex) {
            v4l2_frmsizeenum size{};
            size.index = sizeIndex;
            size.pixel_format = description.pixelformat;
            if (retryIoctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) < 0) {
                break;
            }
            if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                offers.push_back(
                    {description.pixelformat, int(size.discrete.width), int(size.discrete.height)});
            } else if (std::uint32_t(width) >= size.stepwise.min_width &&
                       std::uint32_t(width) <= size.stepwise.max_width &&
                       std::uint32_t(height) >= size.stepwise.min_height &&
                       std::uint32_t(height) <= size.stepwise.max_height) {
                offers.push_back({description.pixelformat, width, height});
                break;
            }
        }
    }
    const auto fourcc = chooseCaptureFormat(offers, width, height);
    if (!fourcc) {
        ::close(fd);
        throw CameraError::configurationFailed("the size is offered in no usable format");
    }
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    format.fmt.pix.width = std::uint32_t(width);
    format.fmt.pix.height = std::uint32_t(height);
    format.fmt.pix.pixelformat = *fourcc;
    format.fmt.pix.field = V4L2_FIELD_NONE;
    if (retryIoctl(fd, VIDIOC_S_FMT, &format) < 0 || format.fmt.pix.width != std::uint32_t(width) ||
        format.fmt.pix.height != std::uint32_t(height) || format.fmt.pix.pixelformat != *fourcc) {
        ::close(fd);
        throw CameraError::configurationFailed("the device did not take the format");
    }
    int stride = int(format.fmt.pix.bytesperline);
    if (stride == 0) {
        stride = *fourcc == cameraFormatYUYV ? width * 2 : width;
    }
    return std::make_unique<V4L2Device>(fd, *fourcc, width, height, stride, std::move(handler));
}

// ---------------------------------------------------------------------------
// Synthetic camera

PixelBuffer syntheticCameraPicture(int width, int height, std::uint64_t frameIndex) {
    PixelBuffer picture = PixelBuffer::make(PixelFormat::nv12, width, height);
    const int shift = int(frameIndex * 8 % std::uint64_t(width));
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = picture.plane(0) + std::size_t(y) * std::size_t(picture.stride(0));
        for (int x = 0; x < width; ++x) {
            row[x] = std::uint8_t(16 + ((x + shift) / 80 % 8) * 27 + (y * 16 / height));
        }
    }
    for (int y = 0; y < picture.planeHeight(1); ++y) {
        std::uint8_t* row = picture.plane(1) + std::size_t(y) * std::size_t(picture.stride(1));
        for (int x = 0; x < width / 2; ++x) {
            row[2 * x] = std::uint8_t(128 + ((x * 2 + shift) / 160 % 4) * 20 - 30);
            row[2 * x + 1] = std::uint8_t(128 + (y * 60 / height) - 30);
        }
    }
    return picture;
}

struct SyntheticCameraBackend::State {
    std::mutex lock;
    std::mutex delivery; // one picture at a time, like a capture thread
    CameraFrameHandler handler;
    int width = 0;
    int height = 0;
    bool running = false;
    std::uint64_t runGeneration = 0;
    std::uint64_t frameIndex = 0;
    std::thread thread;

    void deliverOne() {
        std::lock_guard serial(delivery);
        std::uint64_t index = 0;
        {
            std::lock_guard guard(lock);
            index = frameIndex++;
        }
        CameraCaptureFrame frame;
        frame.pixelBuffer = syntheticCameraPicture(width, height, index);
        frame.presentationTime = {double(index) / 30.0, true};
        frame.duration = {1.0 / 30.0, true};
        handler(frame);
    }
};

namespace {

class SyntheticDevice final : public CameraCaptureDevice {
public:
    SyntheticDevice(std::shared_ptr<SyntheticCameraBackend::State> state, double rate)
        : state_(std::move(state)), rate_(rate) {}
    ~SyntheticDevice() override { stop(); }

    void start() override {
        std::unique_lock guard(state_->lock);
        if (state_->running) {
            return;
        }
        state_->running = true;
        const std::uint64_t generation = ++state_->runGeneration;
        if (rate_ <= 0) {
            return;
        }
        if (state_->thread.joinable()) {
            state_->thread.detach(); // a run that stopped from its own handler; it ends by itself
        }
        state_->thread = std::thread([state = state_, generation, period = 1.0 / rate_] {
            auto next = std::chrono::steady_clock::now();
            for (;;) {
                next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                    std::chrono::duration<double>(period));
                std::this_thread::sleep_until(next);
                {
                    std::lock_guard guard(state->lock);
                    if (!state->running || state->runGeneration != generation) {
                        return;
                    }
                }
                state->deliverOne();
            }
        });
    }

    void stop() override {
        std::thread thread;
        {
            std::lock_guard guard(state_->lock);
            state_->running = false;
            ++state_->runGeneration;
            if (state_->thread.joinable()) {
                if (state_->thread.get_id() == std::this_thread::get_id()) {
                    state_->thread.detach();
                } else {
                    thread = std::move(state_->thread);
                }
            }
        }
        if (thread.joinable()) {
            thread.join();
        }
    }

    bool isRunning() const override {
        std::lock_guard guard(state_->lock);
        return state_->running;
    }

private:
    std::shared_ptr<SyntheticCameraBackend::State> state_;
    double rate_;
};

} // namespace

std::unique_ptr<CameraCaptureDevice> SyntheticCameraBackend::open(int width, int height,
                                                                  CameraFrameHandler handler) {
    if (!deviceAvailable) {
        throw CameraError::cameraUnavailable();
    }
    auto state = std::make_shared<State>();
    state->handler = std::move(handler);
    state->width = width;
    state->height = height;
    {
        std::lock_guard guard(lock_);
        last_ = state;
    }
    ++openCount_;
    return std::make_unique<SyntheticDevice>(std::move(state), rate_);
}

bool SyntheticCameraBackend::deliver() {
    std::shared_ptr<State> state;
    {
        std::lock_guard guard(lock_);
        state = last_;
    }
    if (!state) {
        return false;
    }
    {
        std::lock_guard guard(state->lock);
        if (!state->running) {
            return false;
        }
    }
    state->deliverOne();
    return true;
}

void SyntheticCameraBackend::deliverRegardless() {
    std::shared_ptr<State> state;
    {
        std::lock_guard guard(lock_);
        state = last_;
    }
    if (state) {
        state->deliverOne();
    }
}

bool SyntheticCameraBackend::running() const {
    std::lock_guard guard(lock_);
    if (!last_) {
        return false;
    }
    std::lock_guard stateGuard(last_->lock);
    return last_->running;
}

std::pair<int, int> SyntheticCameraBackend::openedSize() const {
    std::lock_guard guard(lock_);
    return last_ ? std::pair(last_->width, last_->height) : std::pair(0, 0);
}

} // namespace quandrel::platform
