#include "Workspace/Camera/CameraSinkPublisher.hpp"

#include "Platform/Video/H264DecoderSession.hpp"
#include "Platform/VirtualCamera/VirtualCamera.hpp"

#include <array>
#include <cerrno>
#include <ctime>

namespace quandrel {

namespace {

constexpr std::array caseNames = {"property",    "queue",        "start",      "sampleBuffer",
                                  "unavailable", "invalidOwner", "staleOwner", "unsupportedFrame"};

std::string describe(CameraSinkPublisherError::Case c, std::int32_t status) {
    std::string text = caseNames.at(static_cast<std::size_t>(c));
    if (c <= CameraSinkPublisherError::Case::sampleBuffer) {
        text.append(1, '(').append(std::to_string(status)).append(1, ')');
    }
    return text;
}

std::int64_t monotonicNow() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

} // namespace

CameraSinkPublisherError::CameraSinkPublisherError(Case c, std::int32_t s)
    : Error(describe(c, s)), kind(c), status(s) {}

std::filesystem::path CameraSinkPublisher::defaultSocketFolder() {
    return platform::virtualCameraSocketFolder();
}

CameraSinkPublisher::CameraSinkPublisher(std::filesystem::path socketFolder)
    : socketFolder_(std::move(socketFolder)) {}

CameraSinkPublisher::~CameraSinkPublisher() {
    std::lock_guard guard(lock_);
    stopSinkLocked();
    owner_.reset();
}

std::optional<CameraSinkPublisher::Sink>
CameraSinkPublisher::locateSink(const std::filesystem::path& socketFolder) {
    for (const auto& socket : platform::virtualCameraSockets(socketFolder)) {
        auto connection = platform::VirtualCameraConnection::connect(socket);
        if (!connection) continue;
        const auto device = connection->discover();
        if (!device || device->deviceUID != deviceUID) continue;
        for (const auto& stream : device->streams) {
            if (stream.direction == 0) return Sink{std::move(connection), stream.streamID, device->sinkQueueSize};
        }
    }
    return std::nullopt;
}

std::shared_ptr<CameraSinkPublisher>
CameraSinkPublisher::current(const std::filesystem::path& socketFolder) {
    if (!locateSink(socketFolder)) return nullptr;
    return std::make_shared<CameraSinkPublisher>(socketFolder);
}

bool CameraSinkPublisher::isAvailable(const std::filesystem::path& socketFolder) {
    return locateSink(socketFolder).has_value();
}

void CameraSinkPublisher::begin(std::string_view operationID, std::string_view streamID) {
    if (operationID.empty() || streamID.empty()) throw CameraSinkPublisherError::invalidOwner();
    std::lock_guard guard(lock_);
    if (owner_ && (owner_->operationID != operationID || owner_->streamID != streamID)) {
        throw CameraSinkPublisherError::staleOwner();
    }
    owner_ = Owner{std::string(operationID), std::string(streamID)};
}

void CameraSinkPublisher::ensureSinkStartedLocked(const CameraDecodedFrame& frame) {
    if (sink_) return;
    auto sink = locateSink(socketFolder_);
    if (!sink) throw CameraSinkPublisherError::unavailable();
    const platform::VirtualCameraFormat format{frame.pixelFormat, static_cast<std::int32_t>(frame.width),
                                               static_cast<std::int32_t>(frame.height)};
    if (const int status = sink->connection->setFormat(sink->streamID, format); status != 0) {
        throw CameraSinkPublisherError::property(status);
    }
    if (const int status = sink->connection->start(sink->streamID); status != 0) {
        throw CameraSinkPublisherError::start(status);
    }
    sink_ = std::move(sink);
    enqueued_ = 0;
    consumed_ = 0;
}

bool CameraSinkPublisher::publish(const CameraDecodedFrame& frame, std::string_view operationID,
                                            std::string_view streamID) {
    std::lock_guard guard(lock_);
    if (!owner_ || owner_->operationID != operationID || owner_->streamID != streamID) {
        throw CameraSinkPublisherError::staleOwner();
    }
    const auto& picture = frame.pixelBuffer;
    if (frame.width <= 0 || frame.height <= 0 || frame.width % 2 != 0 || frame.height % 2 != 0 || !picture ||
        picture.planeCount() != 2 ||
        (frame.pixelFormat != platform::pixelFormatCode420v &&
         frame.pixelFormat != platform::pixelFormatCode420f) ||
        picture.width() != frame.width || picture.height() != frame.height || picture.memfd() < 0) {
        throw CameraSinkPublisherError::unsupportedFrame();
    }
    ensureSinkStartedLocked(frame);

    for (const auto& message : sink_->connection->drain()) {
        if (message.kind == platform::VirtualCameraMessageKind::consumed && consumed_ < enqueued_) ++consumed_;
        if (message.kind == platform::VirtualCameraMessageKind::released) lent_.erase(message.sequence);
    }
    if (enqueued_ - consumed_ >= sink_->capacity) return false;

    platform::VirtualCameraSample sample;
    sample.sequence = nextSequence_;
    sample.timeNs = monotonicNow();
    sample.format = {frame.pixelFormat, static_cast<std::int32_t>(frame.width),
                     static_cast<std::int32_t>(frame.height)};
    sample.size = picture.byteCount();
    sample.planeOffsets[1] = static_cast<std::uint64_t>(picture.plane(1) - picture.plane(0));
    sample.strides[0] = static_cast<std::uint32_t>(picture.stride(0));
    sample.strides[1] = static_cast<std::uint32_t>(picture.stride(1));
    const int status = sink_->connection->enqueue(sink_->streamID, sample, picture.memfd());
    if (status == EAGAIN) return false; // the socket is full: so is the queue
    if (status != 0) throw CameraSinkPublisherError::queue(status);
    ++nextSequence_;
    ++enqueued_;
    lent_.emplace(sample.sequence, picture);
    return true;
}

void CameraSinkPublisher::end(const std::optional<std::string>& expectedOperationID,
                                        const std::optional<std::string>& expectedStreamID) {
    std::lock_guard guard(lock_);
    if (!owner_) return;
    if (expectedOperationID && *expectedOperationID != owner_->operationID) return;
    if (expectedStreamID && *expectedStreamID != owner_->streamID) return;
    stopSinkLocked();
    owner_.reset();
}

void CameraSinkPublisher::stopSinkLocked() {
    if (sink_) {
        // Pictures the camera has already let go of may be written again.
        for (const auto& message : sink_->connection->drain()) {
            if (message.kind == platform::VirtualCameraMessageKind::released)
                lent_.erase(message.sequence);
        }
        sink_->connection->stop(sink_->streamID);
    }
    sink_.reset();
    // Closing the connection tells the camera to let go of every picture it holds,
    // but it may still be reading one: a picture it never released is not reused.
    for (const auto& [sequence, picture] : lent_)
        platform::preventPixelBufferReuse(picture);
    lent_.clear();
    enqueued_ = 0;
    consumed_ = 0;
}

} // namespace quandrel
