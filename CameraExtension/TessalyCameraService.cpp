#include "TessalyCameraService.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace quandrel {

namespace {

using platform::VirtualCameraMessage;
using platform::VirtualCameraMessageKind;

constexpr std::size_t maximumPacket = 65'536;
constexpr int maximumDescriptors = 8;
constexpr int maximumDimension = 16'384;

int bindListener(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.size() >= sizeof address.sun_path)
        throw std::system_error(ENAMETOOLONG, std::generic_category());
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category());
    ::unlink(text.c_str()); // a socket left behind by an instance that ended without cleaning up
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 16) != 0) {
        const int error = errno;
        ::close(fd);
        throw std::system_error(error, std::generic_category());
    }
    return fd;
}

struct Packet {
    std::string bytes;
    std::vector<int> descriptors;
    bool controlTruncated = false;
    bool dataTruncated = false;
};

// 1: a packet; 0: the peer left or the read failed; -1: nothing to read now.
int receivePacket(int fd, Packet& packet) {
    packet.bytes.assign(maximumPacket, '\0');
    iovec io{packet.bytes.data(), packet.bytes.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * maximumDescriptors)];
    msghdr header{};
    header.msg_iov = &io;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    const auto n = ::recvmsg(fd, &header, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return -1;
    if (n <= 0)
        return 0;
    packet.bytes.resize(std::size_t(n));
    for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
            continue;
        const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int descriptor = -1;
            std::memcpy(&descriptor, CMSG_DATA(c) + i * sizeof(int), sizeof descriptor);
            packet.descriptors.push_back(descriptor);
        }
    }
    packet.controlTruncated = (header.msg_flags & MSG_CTRUNC) != 0;
    packet.dataTruncated = (header.msg_flags & MSG_TRUNC) != 0;
    return 1;
}

void closeAll(std::vector<int>& descriptors) {
    for (int fd : descriptors)
        ::close(fd);
    descriptors.clear();
}

bool planeFits(std::uint64_t offset, std::uint64_t stride, std::uint64_t rowBytes, std::uint64_t rows,
               std::uint64_t size) {
    if (stride < rowBytes || offset > size)
        return false;
    // stride < 2^32 and rows <= 2^14: no overflow.
    const std::uint64_t extent = stride * (rows - 1) + rowBytes;
    return extent <= size - offset;
}

} // namespace

std::shared_ptr<const CameraImage> mapSinkPicture(const platform::VirtualCameraSample& sample,
                                                  std::vector<int> descriptors, bool controlTruncated,
                                                  std::function<void()> onRelease) {
    struct Closer {
        std::vector<int>& fds;
        ~Closer() { closeAll(fds); }
    } closer{descriptors};
    if (controlTruncated || descriptors.size() != 1)
        return nullptr;
    const int fd = descriptors.front();
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return nullptr;
    const int seals = ::fcntl(fd, F_GET_SEALS);
    if (seals < 0 || (seals & F_SEAL_SHRINK) == 0)
        return nullptr;
    const auto& format = sample.format;
    if (format.pixelFormat != pixelFormat420v && format.pixelFormat != pixelFormat420f)
        return nullptr;
    if (format.width < 1 || format.height < 1 || format.width > maximumDimension ||
        format.height > maximumDimension) {
        return nullptr;
    }
    if (sample.size == 0 || sample.size > std::uint64_t(info.st_size))
        return nullptr;

    auto image = std::make_shared<CameraImage>();
    image->pixelFormat = format.pixelFormat;
    image->width = format.width;
    image->height = format.height;
    image->planeCount = 2;
    for (int plane = 0; plane < 2; ++plane) {
        if (!planeFits(sample.planeOffsets[plane], sample.strides[plane],
                       std::uint64_t(image->planeRowBytes(plane)), std::uint64_t(image->planeHeight(plane)),
                       sample.size)) {
            return nullptr;
        }
    }
    void* base = ::mmap(nullptr, std::size_t(sample.size), PROT_READ, MAP_SHARED, fd, 0);
    if (base == MAP_FAILED)
        return nullptr;
    auto* bytes = static_cast<std::uint8_t*>(base);
    const std::size_t length = std::size_t(sample.size);
    for (int plane = 0; plane < 2; ++plane) {
        image->planes[plane] = bytes + sample.planeOffsets[plane];
        image->strides[plane] = int(sample.strides[plane]);
    }
    image->byteCount = length;
    image->owner = std::shared_ptr<void>(base, [length, release = std::move(onRelease)](void* mapping) {
        ::munmap(mapping, length);
        if (release)
            release();
    });
    return image;
}

// ---- Loopback device ----

std::unique_ptr<CameraLoopbackOutput> CameraLoopbackOutput::open() {
    for (int index = 0; index < 64; ++index) {
        const std::string path = "/dev/video" + std::to_string(index);
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        v4l2_capability capability{};
        if (::ioctl(fd, VIDIOC_QUERYCAP, &capability) == 0) {
            const std::string_view driver(reinterpret_cast<const char*>(capability.driver));
            const std::string_view card(reinterpret_cast<const char*>(capability.card));
            if (driver == driverName && card.starts_with(cardLabel)) {
                return std::unique_ptr<CameraLoopbackOutput>(new CameraLoopbackOutput(fd, path));
            }
        }
        ::close(fd);
    }
    return nullptr;
}

CameraLoopbackOutput::~CameraLoopbackOutput() {
    ::close(fd_);
}

void CameraLoopbackOutput::write(const CameraImage& image) {
    if (image.width != width_ || image.height != height_) {
        v4l2_format format{};
        format.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
        format.fmt.pix.width = std::uint32_t(image.width);
        format.fmt.pix.height = std::uint32_t(image.height);
        format.fmt.pix.pixelformat = V4L2_PIX_FMT_NV12;
        format.fmt.pix.field = V4L2_FIELD_NONE;
        format.fmt.pix.bytesperline = std::uint32_t(image.width);
        format.fmt.pix.sizeimage = std::uint32_t(image.width * image.height * 3 / 2);
        format.fmt.pix.colorspace = V4L2_COLORSPACE_SMPTE170M;
        if (::ioctl(fd_, VIDIOC_S_FMT, &format) != 0)
            return;
        width_ = image.width;
        height_ = image.height;
        staging_.resize(std::size_t(image.width) * std::size_t(image.height) * 3 / 2);
    }
    // The device takes tightly packed rows.
    std::uint8_t* to = staging_.data();
    for (int plane = 0; plane < 2; ++plane) {
        const int rowBytes = image.planeRowBytes(plane);
        for (int row = 0; row < image.height / (plane + 1); ++row) {
            std::memcpy(to, image.planes[plane] + std::size_t(row) * std::size_t(image.strides[plane]),
                        std::size_t(rowBytes));
            to += rowBytes;
        }
    }
    (void)!::write(fd_, staging_.data(), staging_.size());
}

// ---- Connections ----

struct TessalyCameraService::SinkConnection : CameraSinkClient {
    struct Pending {
        std::optional<CameraSinkSample> sample;
        bool failed = false;
    };
    explicit SinkConnection(int descriptor) : fd(descriptor) {}
    ~SinkConnection() override { ::close(fd); }
    void send(const VirtualCameraMessage& message) { platform::sendVirtualCameraMessage(fd, message); }

    const int fd;
    // Guarded by the service's lock.
    std::deque<Pending> pending;
    CameraSinkCompletion request;
};

struct TessalyCameraService::Reader {
    explicit Reader(int descriptor) : fd(descriptor) {}
    ~Reader() { ::close(fd); }
    const int fd;
    std::mutex lock;
    std::map<std::uint64_t, std::shared_ptr<CameraImage>> inFlight; // until the reader's "released"
};

// ---- Service ----

std::shared_ptr<TessalyCameraService>
TessalyCameraService::start(std::shared_ptr<TessalyCameraDeviceSource> device, Options options) {
    std::shared_ptr<TessalyCameraService> service(
        new TessalyCameraService(std::move(device), std::move(options)));
    service->device_->sinkStreamSource()->setPlatform(service);
    // No reference of the frames thread: the service's last one must never go there,
    // or its end would join that thread from itself. stop() clears the handler and
    // waits for a frame in flight, so the pointer outlives every call.
    service->device_->setSampleHandler(
        [raw = service.get()](const CameraOutputSample& sample) { raw->sendFrame(sample); });
    if (service->loopback_)
        service->device_->streamSource().startStream(); // an open device is one reader
    service->thread_ = std::thread([raw = service.get()] { raw->run(); });
    return service;
}

TessalyCameraService::TessalyCameraService(std::shared_ptr<TessalyCameraDeviceSource> device, Options options)
    : device_(std::move(device)), options_(std::move(options)) {
    if (!platform::prepareVirtualCameraSocketFolder(options_.folder)) {
        throw std::system_error(EACCES, std::generic_category());
    }
    sinkPath_ = options_.folder / std::string(platform::virtualCameraSinkSocketName);
    videoPath_ = options_.folder / std::string(platform::virtualCameraVideoSocketName);
    sinkListener_ = bindListener(sinkPath_);
    try {
        videoListener_ = bindListener(videoPath_);
    } catch (...) {
        ::close(sinkListener_);
        ::unlink(sinkPath_.c_str());
        throw;
    }
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (options_.useLoopbackDevice)
        loopback_ = CameraLoopbackOutput::open();
}

TessalyCameraService::~TessalyCameraService() {
    stop();
}

void TessalyCameraService::stop() {
    {
        std::lock_guard guard(lock_);
        if (stopped_)
            return;
        stopped_ = true;
    }
    device_->setSampleHandler(nullptr);
    wake();
    if (thread_.joinable())
        thread_.join();
    device_->sinkStreamSource()->setPlatform(nullptr);
    std::vector<std::shared_ptr<SinkConnection>> clients;
    std::vector<std::shared_ptr<Reader>> readers;
    {
        std::lock_guard guard(lock_);
        clients.swap(sinkClients_);
        readers.swap(readers_);
    }
    for (auto& client : clients)
        ::shutdown(client->fd, SHUT_RDWR);
    for (auto& reader : readers) {
        ::shutdown(reader->fd, SHUT_RDWR);
        device_->streamSource().stopStream();
    }
    if (std::atomic_load(&loopback_))
        device_->streamSource().stopStream();
    ::close(sinkListener_);
    ::close(videoListener_);
    ::close(wakeFd_);
    ::unlink(sinkPath_.c_str());
    ::unlink(videoPath_.c_str());
}

std::size_t TessalyCameraService::readerCount() const {
    std::lock_guard guard(lock_);
    return readers_.size();
}

void TessalyCameraService::wake() {
    const std::uint64_t one = 1;
    (void)!::write(wakeFd_, &one, sizeof one);
}

void TessalyCameraService::consumeSampleBufferFromClient(const std::shared_ptr<CameraSinkClient>& client,
                                                         CameraSinkCompletion completion) {
    auto connection = std::dynamic_pointer_cast<SinkConnection>(client);
    if (!connection)
        return;
    {
        std::lock_guard guard(lock_);
        connection->request = std::move(completion);
    }
    wake();
}

void TessalyCameraService::notifyScheduledOutputChanged(const std::shared_ptr<CameraSinkClient>& client,
                                                        std::uint64_t sequence, std::uint64_t hostTimeNs) {
    auto connection = std::dynamic_pointer_cast<SinkConnection>(client);
    if (!connection)
        return;
    auto message = VirtualCameraMessage::of(VirtualCameraMessageKind::consumed);
    message.sequence = sequence;
    message.hostTimeNs = hostTimeNs;
    connection->send(message);
}

void TessalyCameraService::run() {
    for (;;) {
        std::vector<pollfd> fds{
            {wakeFd_, POLLIN, 0}, {sinkListener_, POLLIN, 0}, {videoListener_, POLLIN, 0}};
        std::vector<std::shared_ptr<SinkConnection>> clients;
        std::vector<std::shared_ptr<Reader>> readers;
        {
            std::lock_guard guard(lock_);
            if (stopped_)
                return;
            clients = sinkClients_;
            readers = readers_;
            for (const auto& client : clients) {
                // A client whose samples are not being taken is left unread: its socket fills up.
                const short events = client->pending.size() < sinkPendingLimit ? POLLIN : 0;
                fds.push_back({client->fd, events, 0});
            }
        }
        for (const auto& reader : readers)
            fds.push_back({reader->fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0)
            continue;
        if (fds[0].revents & POLLIN) {
            std::uint64_t count = 0;
            (void)!::read(wakeFd_, &count, sizeof count);
        }
        {
            std::lock_guard guard(lock_);
            if (stopped_)
                return;
        }
        if (fds[1].revents & POLLIN)
            acceptSink();
        if (fds[2].revents & POLLIN)
            acceptReader();
        for (std::size_t i = 0; i < clients.size(); ++i) {
            const short revents = fds[3 + i].revents;
            if (revents == 0)
                continue;
            bool open = readSink(clients[i]);
            if (open && (revents & (POLLHUP | POLLERR)) != 0 && fds[3 + i].events == 0) {
                open = false; // gone while its samples waited: nothing more will come
            }
            if (!open) {
                std::lock_guard guard(lock_);
                std::erase(sinkClients_, clients[i]);
            }
        }
        for (std::size_t i = 0; i < readers.size(); ++i) {
            if (fds[3 + clients.size() + i].revents == 0)
                continue;
            if (!readReader(readers[i])) {
                {
                    std::lock_guard guard(lock_);
                    std::erase(readers_, readers[i]);
                }
                device_->streamSource().stopStream();
            }
        }
        deliver();
    }
}

void TessalyCameraService::acceptSink() {
    for (;;) {
        const int fd = ::accept4(sinkListener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return;
        if (!platform::virtualCameraPeerIsThisUser(fd)) {
            ::close(fd);
            continue;
        }
        std::lock_guard guard(lock_);
        sinkClients_.push_back(std::make_shared<SinkConnection>(fd));
    }
}

void TessalyCameraService::acceptReader() {
    for (;;) {
        const int fd = ::accept4(videoListener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return;
        if (!platform::virtualCameraPeerIsThisUser(fd)) {
            ::close(fd);
            continue;
        }
        {
            std::lock_guard guard(lock_);
            readers_.push_back(std::make_shared<Reader>(fd));
        }
        device_->streamSource().startStream();
    }
}

bool TessalyCameraService::readSink(const std::shared_ptr<SinkConnection>& connection) {
    const auto sinkNumber = wireStreamNumber(cameraSinkStreamID());
    for (int packets = 0; packets < 16; ++packets) {
        {
            std::lock_guard guard(lock_);
            if (connection->pending.size() >= sinkPendingLimit)
                return true;
        }
        Packet packet;
        const int got = receivePacket(connection->fd, packet);
        if (got < 0)
            return true;
        if (got == 0)
            return false; // the client left: its loop ends with it

        std::optional<VirtualCameraMessage> message;
        if (!packet.dataTruncated) {
            try {
                message = platform::decodeVirtualCameraMessage(packet.bytes);
            } catch (const std::exception&) {
            }
        }
        if (!message) {
            // A message that cannot be read ends the consume loop until the next start.
            closeAll(packet.descriptors);
            std::lock_guard guard(lock_);
            connection->pending.push_back({std::nullopt, true});
            continue;
        }
        if (message->kind != VirtualCameraMessageKind::enqueue)
            closeAll(packet.descriptors);
        switch (message->kind) {
        case VirtualCameraMessageKind::discover: {
            auto answer = VirtualCameraMessage::of(VirtualCameraMessageKind::discovery);
            answer.device =
                platform::VirtualCameraDevice{cameraDeviceID().uppercaseString(),
                                              {{sinkNumber, 0}, {wireStreamNumber(cameraStreamID()), 1}},
                                              TessalyCameraSinkStreamSource::sinkBufferQueueSize};
            connection->send(answer);
            break;
        }
        case VirtualCameraMessageKind::setFormat: {
            if (message->streamID != sinkNumber || !message->format)
                break;
            const auto& formats = device_->formats();
            for (std::size_t i = 0; i < formats.size(); ++i) {
                if (formats[i].dimensions.width == message->format->width &&
                    formats[i].dimensions.height == message->format->height) {
                    CameraStreamProperties properties;
                    properties.activeFormatIndex = std::int64_t(i);
                    device_->sinkStreamSource()->setStreamProperties(properties);
                }
            }
            break;
        }
        case VirtualCameraMessageKind::start:
            if (message->streamID != sinkNumber)
                break;
            device_->sinkStreamSource()->authorizedToStartStream(connection);
            device_->sinkStreamSource()->startStream();
            break;
        case VirtualCameraMessageKind::stop:
            // Only the client being served may stop it; another's stop is not its to give.
            if (message->streamID == sinkNumber && device_->sinkStreamSource()->client() == connection) {
                device_->sinkStreamSource()->stopStream();
            }
            break;
        case VirtualCameraMessageKind::enqueue: {
            const auto sequence = message->sample->sequence;
            std::weak_ptr<SinkConnection> weak = connection;
            auto sendReleased = [weak, sequence] {
                if (auto c = weak.lock()) {
                    auto released = VirtualCameraMessage::of(VirtualCameraMessageKind::released);
                    released.sequence = sequence;
                    c->send(released);
                }
            };
            std::shared_ptr<const CameraImage> image;
            if (message->streamID == sinkNumber) {
                image = mapSinkPicture(*message->sample, std::move(packet.descriptors),
                                       packet.controlTruncated, sendReleased);
            } else {
                closeAll(packet.descriptors);
            }
            // A refused picture is let go at once; it is still taken in its turn.
            if (!image)
                sendReleased();
            std::lock_guard guard(lock_);
            connection->pending.push_back({CameraSinkSample{std::move(image), sequence}, false});
            break;
        }
        case VirtualCameraMessageKind::properties: {
            auto answer = VirtualCameraMessage::of(VirtualCameraMessageKind::properties);
            auto loopback = std::atomic_load(&loopback_);
            if (!loopback && options_.useLoopbackDevice) {
                if (std::shared_ptr<CameraLoopbackOutput> opened = CameraLoopbackOutput::open()) {
                    loopback = opened;
                    std::atomic_store(&loopback_, std::move(opened));
                    device_->streamSource().startStream(); // an open device is one reader
                }
            }
            answer.processProperties = platform::VirtualCameraProcessProperties{
                std::string(cameraExtensionIdentifier), options_.bundleVersion, true,
                std::int32_t(::getpid()), loopback ? loopback->path() : std::string(), options_.supervised};
            connection->send(answer);
            break;
        }
        case VirtualCameraMessageKind::shutdown:
            if (options_.onShutdown)
                options_.onShutdown();
            break;
        default:
            break;
        }
    }
    return true;
}

bool TessalyCameraService::readReader(const std::shared_ptr<Reader>& reader) {
    for (int packets = 0; packets < 16; ++packets) {
        Packet packet;
        const int got = receivePacket(reader->fd, packet);
        closeAll(packet.descriptors);
        if (got < 0)
            return true;
        if (got == 0)
            return false;
        std::optional<VirtualCameraMessage> message;
        try {
            message = platform::decodeVirtualCameraMessage(packet.bytes);
        } catch (const std::exception&) {
            continue; // a reader's stray message changes nothing
        }
        switch (message->kind) {
        case VirtualCameraMessageKind::selectFormat: {
            CameraStreamProperties properties;
            properties.activeFormatIndex = message->formatIndex;
            device_->streamSource().setStreamProperties(properties);
            break;
        }
        case VirtualCameraMessageKind::released: {
            std::shared_ptr<CameraImage> image;
            std::lock_guard guard(reader->lock);
            reader->inFlight.erase(message->sequence);
            break;
        }
        case VirtualCameraMessageKind::discover: {
            auto answer = VirtualCameraMessage::of(VirtualCameraMessageKind::discovery);
            answer.device = platform::VirtualCameraDevice{
                cameraDeviceID().uppercaseString(), {{wireStreamNumber(cameraStreamID()), 1}}, 0};
            platform::sendVirtualCameraMessage(reader->fd, answer);
            break;
        }
        default:
            break;
        }
    }
    return true;
}

void TessalyCameraService::deliver() {
    for (;;) {
        std::shared_ptr<SinkConnection> ready;
        CameraSinkCompletion completion;
        SinkConnection::Pending next;
        {
            std::lock_guard guard(lock_);
            for (const auto& client : sinkClients_) {
                if (client->request && !client->pending.empty()) {
                    ready = client;
                    break;
                }
            }
            if (!ready)
                return;
            completion = std::exchange(ready->request, nullptr);
            next = std::move(ready->pending.front());
            ready->pending.pop_front();
        }
        const auto sequence = next.sample ? next.sample->sequence : 0;
        completion(std::move(next.sample), sequence, next.failed);
    }
}

void TessalyCameraService::sendFrame(const CameraOutputSample& sample) {
    std::uint64_t sequence = 0;
    std::vector<std::shared_ptr<Reader>> readers;
    {
        std::lock_guard guard(lock_);
        sequence = nextFrameSequence_++;
        readers = readers_;
    }
    const auto& image = *sample.image;
    if (const auto loopback = std::atomic_load(&loopback_))
        loopback->write(image);
    if (readers.empty())
        return;
    auto message = VirtualCameraMessage::of(VirtualCameraMessageKind::frame);
    message.streamID = wireStreamNumber(cameraStreamID());
    platform::VirtualCameraSample wire;
    wire.sequence = sequence;
    wire.timeNs = std::int64_t(sample.hostTimeNs);
    wire.format = {image.pixelFormat, image.width, image.height};
    wire.size = image.byteCount;
    wire.planeOffsets[1] = std::uint64_t(image.planes[1] - image.planes[0]);
    wire.strides[0] = std::uint32_t(image.strides[0]);
    wire.strides[1] = std::uint32_t(image.strides[1]);
    message.sample = wire;
    for (const auto& reader : readers) {
        {
            std::lock_guard guard(reader->lock);
            reader->inFlight.emplace(sequence, sample.image);
        }
        if (platform::sendVirtualCameraMessage(reader->fd, message, image.memfd) != 0) {
            // A reader too slow to take it misses this picture.
            std::lock_guard guard(reader->lock);
            reader->inFlight.erase(sequence);
        }
    }
}

} // namespace quandrel
