#include "Core/Camera/CameraStreamBinaryTcpWriter.hpp"

#include "Platform/Text/Text.hpp"
#include "Core/Camera/CameraProtocolContract.hpp"
#include "Core/Protocol/FrameTransport.hpp"
#include "Core/Protocol/ProtocolModels.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quandrel {

namespace {

[[noreturn]] void posix(const char* operation, int code) {
    throw FrameError::posix(operation, code);
}

// Puts the file status flags back on every way out of the connect.
struct RestoreFlags {
    int fd;
    int flags;
    ~RestoreFlags() { ::fcntl(fd, F_SETFL, flags); }
};

platform::UniqueFd openConnection(std::string_view host, std::uint16_t port, double timeout) {
    platform::UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
    if (!socket.valid()) {
        posix("camera socket", errno);
    }
    // Linux has no SO_NOSIGPIPE; every send passes MSG_NOSIGNAL instead.
    const int one = 1;
    if (::setsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0) {
        posix("camera setsockopt", errno);
    }
    const double seconds = std::min(timeout, 1e9); // a longer wait is forever anyway; keeps time_t in range
    timeval sendTimeout{};
    sendTimeout.tv_sec = static_cast<time_t>(seconds);
    sendTimeout.tv_usec = static_cast<suseconds_t>((seconds - std::trunc(seconds)) * 1'000'000.0);
    if (::setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout) != 0) {
        posix("camera setsockopt(SO_SNDTIMEO)", errno);
    }

    std::string trimmed = platform::trimWhitespaceAndNewlines(host);
    if (trimmed == "localhost") {
        trimmed = "127.0.0.1";
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (::inet_pton(AF_INET, trimmed.c_str(), &address.sin_addr) != 1) { // no short forms, no names
        throw FrameError::invalidHost(std::string(host));
    }

    const int flags = ::fcntl(socket.get(), F_GETFL);
    if (flags < 0 || ::fcntl(socket.get(), F_SETFL, flags | O_NONBLOCK) < 0) {
        posix("camera fcntl", errno);
    }
    const RestoreFlags restore{socket.get(), flags};
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        return socket;
    }
    if (errno != EINPROGRESS) {
        posix("camera connect", errno);
    }
    pollfd ready{socket.get(), POLLOUT, 0};
    int polled = 0;
    do {
        polled = ::poll(&ready, 1, connectPollMilliseconds(timeout));
    } while (polled < 0 && errno == EINTR);
    if (polled == 0) {
        throw FrameError::timeout(timeout);
    }
    if (polled < 0) {
        posix("camera poll(connect)", errno);
    }
    int pending = 0;
    socklen_t length = sizeof pending;
    if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &pending, &length) != 0) {
        posix("camera connect", errno);
    }
    if (pending != 0) {
        posix("camera connect", pending);
    }
    return socket;
}

CameraStreamStart validatedStart(CameraStreamStart start) {
    CameraProtocolContract::validate(start);
    return start;
}

} // namespace

std::int64_t CameraStreamBinaryTcpWriter::unixEpochNanosecondsNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

CameraStreamBinaryTcpWriter::CameraStreamBinaryTcpWriter(std::string_view host, std::uint16_t port,
                                                         CameraStreamStart start, double timeout)
    : start_(validatedStart(std::move(start))) {
    if (start_.mediaPort != static_cast<std::int64_t>(port) || !(timeout > 0)) { // NaN fails too
        throw CameraStreamBinaryTcpSenderError::invalidBinaryFrame(
            "start media_port, destination port, or timeout is invalid");
    }
    platform::UniqueFd socket = openConnection(host, port, timeout);
    const Bytes frame = codec_.encodeStart(start_);
    std::lock_guard guard(lock_);
    descriptor_ = std::move(socket);
    try {
        writeFrame(frame);
    } catch (...) {
        descriptor_.reset();
        throw;
    }
    framedBytes_ = frame.size();
}

CameraStreamBinaryTcpWriter::~CameraStreamBinaryTcpWriter() {
    cancel();
}

void CameraStreamBinaryTcpWriter::writeFrame(ByteView frame) {
    std::size_t offset = 0;
    while (offset < frame.size()) {
        const ssize_t sent =
            platform::sendNoSignal(descriptor_.get(), frame.data() + offset, frame.size() - offset);
        if (sent > 0) {
            offset += static_cast<std::size_t>(sent);
            continue;
        }
        const int code = sent == 0 ? EIO : errno;
        if (sent < 0 && code == EINTR) {
            continue;
        }
        if (code == EPIPE || code == ECONNRESET || code == ENOTCONN) {
            throw CameraStreamBinaryTcpSenderError::receiverDisconnected();
        }
        posix("camera send", code);
    }
}

void CameraStreamBinaryTcpWriter::send(const EncodedH264AnnexBFrame& frame) {
    std::lock_guard guard(lock_);
    if (!descriptor_.valid()) {
        throw CameraStreamBinaryTcpSenderError::invalidTransition();
    }
    if (packetCount_ == ~std::uint64_t(0)) {
        throw CameraStreamBinaryTcpSenderError::invalidBinaryFrame("packet sequence is exhausted");
    }
    const std::uint64_t sequence = packetCount_ + 1;
    const CameraStreamPacket packet = CameraStreamPacketFactory::make(start_, sequence, frame);
    const Bytes bytes = codec_.encodePacket(packet, frame.payload);
    writeFrame(bytes);
    packetCount_ = sequence;
    if (frame.isKeyframe) {
        ++keyframeCount_;
    }
    payloadBytes_ = cameraStreamSaturatingAdd(payloadBytes_, frame.payload.size());
    framedBytes_ = cameraStreamSaturatingAdd(framedBytes_, bytes.size());
}

void CameraStreamBinaryTcpWriter::sendHeartbeat(std::optional<std::int64_t> timestampNs) {
    std::lock_guard guard(lock_);
    if (!descriptor_.valid()) {
        throw CameraStreamBinaryTcpSenderError::invalidTransition();
    }
    CameraStreamHeartbeat heartbeat;
    heartbeat.type = std::string(ProtocolConstants::MessageTypes::cameraStreamHeartbeat);
    heartbeat.protocolVersion = std::string(ProtocolConstants::version);
    heartbeat.requestId = start_.requestId;
    heartbeat.hostDeviceId = start_.hostDeviceId;
    heartbeat.clientDeviceId = start_.clientDeviceId;
    heartbeat.sessionId = start_.sessionId;
    heartbeat.connectionInstanceId = start_.connectionInstanceId;
    heartbeat.cameraOperationId = start_.cameraOperationId;
    heartbeat.cameraStreamId = start_.cameraStreamId;
    heartbeat.lastSequence = packetCount_;
    heartbeat.timestampNs = timestampNs.value_or(unixEpochNanosecondsNow());
    const Bytes bytes = codec_.encodeHeartbeat(heartbeat);
    writeFrame(bytes);
    framedBytes_ = cameraStreamSaturatingAdd(framedBytes_, bytes.size());
}

CameraStreamBinaryTcpWriterSnapshot
CameraStreamBinaryTcpWriter::stop(std::string_view reason, std::optional<std::int64_t> stoppedAtNs) {
    std::lock_guard guard(lock_);
    if (!descriptor_.valid()) {
        throw CameraStreamBinaryTcpSenderError::invalidTransition();
    }
    CameraStreamStop stop;
    stop.type = std::string(ProtocolConstants::MessageTypes::cameraStreamStop);
    stop.protocolVersion = std::string(ProtocolConstants::version);
    stop.requestId = start_.requestId;
    stop.hostDeviceId = start_.hostDeviceId;
    stop.clientDeviceId = start_.clientDeviceId;
    stop.sessionId = start_.sessionId;
    stop.connectionInstanceId = start_.connectionInstanceId;
    stop.cameraOperationId = start_.cameraOperationId;
    stop.cameraStreamId = start_.cameraStreamId;
    stop.reason = std::string(reason);
    stop.stoppedAtNs = stoppedAtNs.value_or(unixEpochNanosecondsNow());
    try {
        const Bytes bytes = codec_.encodeStop(stop);
        writeFrame(bytes);
        framedBytes_ = cameraStreamSaturatingAdd(framedBytes_, bytes.size());
    } catch (...) {
        closeLocked(SHUT_WR);
        throw;
    }
    closeLocked(SHUT_WR);
    return snapshotLocked();
}

void CameraStreamBinaryTcpWriter::cancel() {
    std::lock_guard guard(lock_);
    closeLocked(SHUT_RDWR);
}

void CameraStreamBinaryTcpWriter::closeLocked(int how) {
    if (descriptor_.valid()) {
        ::shutdown(descriptor_.get(), how);
        descriptor_.reset();
    }
}

bool CameraStreamBinaryTcpWriter::receiverHasClosed() {
    std::unique_lock guard(lock_, std::try_to_lock);
    if (!guard.owns_lock() || !descriptor_.valid()) {
        return false;
    }
    std::uint8_t byte = 0;
    const ssize_t peeked = ::recv(descriptor_.get(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (peeked == 0) {
        return true;
    }
    if (peeked < 0) {
        return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
    }
    return false;
}

CameraStreamBinaryTcpWriterSnapshot CameraStreamBinaryTcpWriter::snapshot() const {
    std::lock_guard guard(lock_);
    return snapshotLocked();
}

CameraStreamBinaryTcpWriterSnapshot CameraStreamBinaryTcpWriter::snapshotLocked() const {
    return {descriptor_.valid(), packetCount_, keyframeCount_, payloadBytes_, framedBytes_};
}

} // namespace quandrel
