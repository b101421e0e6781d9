#include "Core/Display/DisplayStreamReceiver.hpp"

#include "Platform/Clock/Clock.hpp"
#include "Platform/Crypto/Base64.hpp"
#include "Platform/Sockets/Sockets.hpp"
#include "Platform/Text/Text.hpp"
#include "Core/Display/DisplayStreamBinaryTcpServer+Frames.hpp"
#include "Core/FileTransfer/FileTransferChunkValidator.hpp"
#include "Core/Protocol/ProtocolModels+Fields.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <tuple>

namespace quandrel {

namespace {

using platform::decimal;

constexpr std::size_t envelopeHeaderLength = 5;

namespace EnvelopeKind {
constexpr std::uint8_t start = 1;
constexpr std::uint8_t packet = 2;
constexpr std::uint8_t stop = 3;
constexpr std::uint8_t heartbeat = 4;
constexpr std::uint8_t cursor = 5;
} // namespace EnvelopeKind

const auto packetMetadataFields =
    std::make_tuple(wirefields::field("type", &DisplayStreamBinaryPacketMetadata::type),
                    wirefields::field("session_id", &DisplayStreamBinaryPacketMetadata::sessionId),
                    wirefields::field("stream_id", &DisplayStreamBinaryPacketMetadata::streamId),
                    wirefields::field("sequence", &DisplayStreamBinaryPacketMetadata::sequence),
                    wirefields::field("timestamp_ns", &DisplayStreamBinaryPacketMetadata::timestampNs),
                    wirefields::field("duration_ns", &DisplayStreamBinaryPacketMetadata::durationNs),
                    wirefields::field("is_keyframe", &DisplayStreamBinaryPacketMetadata::isKeyframe),
                    wirefields::field("byte_length", &DisplayStreamBinaryPacketMetadata::byteLength),
                    wirefields::field("sha256", &DisplayStreamBinaryPacketMetadata::sha256));

const auto typeProbeFields = std::make_tuple(wirefields::field("type", &DisplayStreamMessageTypeProbe::type));

// An envelope as views into the framed payload, so the raw bytes are not copied.
struct EnvelopeView {
    std::uint8_t kind = 0;
    ByteView metadata;
    ByteView raw;
};

EnvelopeView splitEnvelope(ByteView payload) {
    if (payload.size() < envelopeHeaderLength) {
        throw DisplayStreamTcpTransportError::invalidBinaryFrame(
            "display.stream binary frame is shorter than the binary envelope header.");
    }
    const std::uint64_t metadataLength = (std::uint64_t{payload[1]} << 24) |
                                         (std::uint64_t{payload[2]} << 16) |
                                         (std::uint64_t{payload[3]} << 8) | std::uint64_t{payload[4]};
    // 64-bit arithmetic: 5 + m cannot wrap for any 32-bit m.
    if (metadataLength == 0 || payload.size() < envelopeHeaderLength + metadataLength) {
        throw DisplayStreamTcpTransportError::invalidBinaryFrame(
            "display.stream binary frame metadata length is invalid: " + decimal(metadataLength) + ".");
    }
    const auto m = static_cast<std::size_t>(metadataLength);
    return {payload[0], payload.subspan(envelopeHeaderLength, m), payload.subspan(envelopeHeaderLength + m)};
}

void requireEmptyRaw(const EnvelopeView& envelope, const char* message) {
    if (!envelope.raw.empty()) {
        throw DisplayStreamTcpTransportError::invalidBinaryFrame(message);
    }
}

bool sameStream(const std::string& sessionId, const std::string& streamId, const DisplayStreamStart& start) {
    return sessionId == start.sessionId && streamId == start.streamId;
}

std::int64_t clampedSigned(std::uint64_t value) {
    return value > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(value);
}

} // namespace

DisplayStreamMessageTypeProbe DisplayStreamMessageTypeProbe::fromJson(const platform::Json& json) {
    return wirefields::decodeRecord<DisplayStreamMessageTypeProbe>(json, typeProbeFields);
}

platform::Json DisplayStreamBinaryPacketMetadata::toJson() const {
    return wirefields::encodeRecord(*this, packetMetadataFields);
}

DisplayStreamBinaryPacketMetadata DisplayStreamBinaryPacketMetadata::fromJson(const platform::Json& json) {
    return wirefields::decodeRecord<DisplayStreamBinaryPacketMetadata>(json, packetMetadataFields);
}

DisplayStreamBinaryTcpClientError::DisplayStreamBinaryTcpClientError()
    : Error("The display.stream receiver was cancelled.") {}

DisplayStreamBinaryTcpClientError DisplayStreamBinaryTcpClientError::cancelled() {
    return {};
}

// MARK: cancellation

void DisplayStreamBinaryTcpCancellation::cancel() {
    std::lock_guard lock(lock_);
    if (cancelled_) {
        return;
    }
    cancelled_ = true;
    if (socketDescriptor_) {
        platform::shutdownBoth(*socketDescriptor_);
    }
}

bool DisplayStreamBinaryTcpCancellation::isCancelled() const {
    std::lock_guard lock(lock_);
    return cancelled_;
}

bool DisplayStreamBinaryTcpCancellation::registerSocket(int socket) {
    std::lock_guard lock(lock_);
    if (cancelled_) {
        return false;
    }
    socketDescriptor_ = socket;
    return true;
}

void DisplayStreamBinaryTcpCancellation::unregisterSocket(int socket) {
    std::lock_guard lock(lock_);
    if (socketDescriptor_ == socket) {
        socketDescriptor_.reset();
    }
}

// MARK: retention cap

void DisplayStreamRetentionCap::check(std::int64_t keptPackets, std::int64_t keptPayloadTextBytes) const {
    if (keptPackets > maxPackets || keptPayloadTextBytes > maxPayloadTextBytes) {
        throw DisplayStreamTcpTransportError::invalidFrameOrder(
            "display.stream receiver keeps at most " + decimal(maxPackets) + " packets or " +
            decimal(maxPayloadTextBytes) + " bytes of packet payload; the stream passed that cap.");
    }
}

// MARK: receive steps

namespace DisplayStreamBinaryReceive {

BinaryDisplayStreamFrame decodeBinaryDisplayStreamFrame(ByteView payload) {
    const EnvelopeView envelope = splitEnvelope(payload);
    return {envelope.kind, Bytes(envelope.metadata.begin(), envelope.metadata.end()),
            Bytes(envelope.raw.begin(), envelope.raw.end())};
}

DisplayStreamPacket parseBinaryDisplayStreamPacket(ByteView metadataPayload, ByteView rawPayload) {
    if (rawPayload.empty()) {
        throw DisplayStreamTcpTransportError::invalidBinaryFrame(
            "display.stream.packet binary frame must carry raw H.264 payload bytes.");
    }
    auto metadata =
        DisplayStreamBinaryPacketMetadata::fromJson(platform::parseJsonObject(textViewOf(metadataPayload)));
    if (metadata.type != ProtocolConstants::MessageTypes::displayStreamPacket) {
        throw DisplayStreamTcpTransportError::invalidBinaryFrame(
            "display.stream binary packet metadata type is not supported.");
    }
    if (metadata.byteLength < 0 || static_cast<std::uint64_t>(metadata.byteLength) != rawPayload.size()) {
        throw DisplayStreamTcpTransportError::invalidBinaryFrame(
            "display.stream binary packet byte_length must match raw payload bytes.");
    }
    if (!FileTransferChunkValidator::sha256HexMatches(rawPayload, metadata.sha256)) {
        throw DisplayStreamTcpTransportError::invalidBinaryFrame(
            "display.stream binary packet sha256 must match raw payload bytes.");
    }
    DisplayStreamPacket packet;
    packet.type = std::move(metadata.type);
    packet.sessionId = std::move(metadata.sessionId);
    packet.streamId = std::move(metadata.streamId);
    packet.sequence = metadata.sequence;
    packet.timestampNs = metadata.timestampNs;
    packet.durationNs = metadata.durationNs;
    packet.isKeyframe = metadata.isKeyframe;
    packet.byteLength = metadata.byteLength;
    packet.sha256 = std::move(metadata.sha256);
    packet.payloadBase64 = platform::base64Encode(rawPayload);
    DisplayStreamContractCore::validate(packet);
    return packet;
}

namespace {

// One binary stream as its frames arrive: the frames in their order, the packets
// numbered, counted and retained as asked, the cursors numbered. The progress value
// doubles as the receive's state: its packets are the retained packets, handed to
// the callback by reference, never copied.
class BinaryDisplayStreamIntake {
public:
    BinaryDisplayStreamIntake(std::string_view host, std::uint16_t port,
                              std::optional<std::int64_t> retainedPacketLimit,
                              const DisplayStreamCursorCallback& onCursor,
                              const DisplayStreamPacketCallback& onPacket,
                              const DisplayStreamRetentionCap& cap)
        : port_(port), retainedPacketLimit_(retainedPacketLimit), onCursor_(onCursor), onPacket_(onPacket),
          cap_(cap) {
        state_.host = std::string(host);
        state_.port = port;
    }

    void take(const TimedFramedPayload& frame) {
        state_.framesReceived += 1;
        const EnvelopeView envelope = splitEnvelope(frame.payload);
        if (envelope.kind < EnvelopeKind::start || envelope.kind > EnvelopeKind::cursor) {
            throw DisplayStreamTcpTransportError::invalidBinaryFrame(
                "Unexpected display.stream binary frame kind: " + decimal(std::int64_t{envelope.kind}) + ".");
        }
        state_.receivedFrameBytes += static_cast<std::int64_t>(frame.payload.size());
        switch (envelope.kind) {
        case EnvelopeKind::start:
            takeStart(envelope);
            break;
        case EnvelopeKind::packet:
            takePacket(envelope, frame);
            break;
        case EnvelopeKind::stop:
            takeStop(envelope);
            break;
        case EnvelopeKind::heartbeat:
            takeHeartbeat(envelope);
            break;
        case EnvelopeKind::cursor:
            takeCursor(envelope);
            break;
        default:
            break;
        }
    }

    bool stopped() const { return stop_.has_value(); }

    // The whole stream, once the sender has closed it.
    DisplayStreamTcpClientResult finish() && {
        if (!start_ || !stop_ || state_.packetCount == 0 || !firstPacketSha256_) {
            throw DisplayStreamTcpTransportError::incompleteSequence();
        }
        if (!sameStream(stop_->sessionId, stop_->streamId, *start_)) {
            throw DisplayStreamContractError::streamIdentityMismatch();
        }
        if (!retainedPacketLimit_) {
            DisplayStreamContractCore::validateSequence(*start_, state_.packets, *stop_);
        }
        return DisplayStreamTcpClientResult{std::move(state_.host),
                                            port_,
                                            std::move(*start_),
                                            std::move(state_.packets),
                                            std::move(*stop_),
                                            state_.framesReceived,
                                            state_.receivedFrameBytes,
                                            state_.packetCount,
                                            state_.keyframeCount,
                                            state_.totalPacketBytes,
                                            std::move(*firstPacketSha256_)};
    }

private:
    // Between the start and the stop, else the frame is out of order.
    void requireStreaming(const char* message) const {
        if (!start_ || stop_) {
            throw DisplayStreamTcpTransportError::invalidFrameOrder(message);
        }
    }

    void takeStart(const EnvelopeView& envelope) {
        if (start_ || !state_.packets.empty() || stop_) {
            throw DisplayStreamTcpTransportError::invalidFrameOrder("display.stream.start must be first.");
        }
        requireEmptyRaw(envelope, "display.stream.start binary frame must not carry raw payload bytes.");
        auto decoded = ProtocolDecoder::decodeDisplayStreamStart(envelope.metadata);
        DisplayStreamContractCore::validate(decoded);
        if (decoded.transport != ProtocolConstants::DisplayTransports::lengthPrefixedBinaryDisplayStream) {
            throw DisplayStreamTcpTransportError::invalidBinaryFrame(
                "display.stream binary start must use binary transport.");
        }
        start_ = std::move(decoded);
        state_.start = *start_;
    }

    void takePacket(const EnvelopeView& envelope, const TimedFramedPayload& frame) {
        requireStreaming("display.stream.packet must arrive after start and before stop.");
        DisplayStreamPacket packet = parseBinaryDisplayStreamPacket(envelope.metadata, envelope.raw);
        if (!sameStream(packet.sessionId, packet.streamId, *start_)) {
            throw DisplayStreamContractError::streamIdentityMismatch();
        }
        if (packet.sequence != static_cast<std::uint64_t>(state_.packetCount) + 1) {
            throw DisplayStreamContractError::nonContiguousSequence(packet.sequence);
        }
        state_.packetCount = clampedSigned(packet.sequence);
        if (!firstPacketSha256_) {
            firstPacketSha256_ = packet.sha256;
        }
        if (packet.isKeyframe) {
            state_.keyframeCount += 1;
        }
        state_.totalPacketBytes += packet.byteLength;
        if (!retainedPacketLimit_) {
            keptPayloadTextBytes_ += static_cast<std::int64_t>(packet.payloadBase64.size());
            cap_.check(static_cast<std::int64_t>(state_.packets.size()) + 1, keptPayloadTextBytes_);
        }
        if (!retainedPacketLimit_ || *retainedPacketLimit_ > 0) {
            // Copied only when the callback also needs it as the latest packet.
            if (onPacket_) {
                state_.packets.push_back(packet);
            } else {
                state_.packets.push_back(std::move(packet));
            }
            const auto limit = static_cast<std::size_t>(retainedPacketLimit_.value_or(INT64_MAX));
            if (state_.packets.size() > limit) {
                state_.packets.erase(state_.packets.begin(),
                                     state_.packets.begin() +
                                         static_cast<std::ptrdiff_t>(state_.packets.size() - limit));
            }
        }
        if (onPacket_) {
            state_.latestPacket = std::move(packet);
            state_.packetReceiveFirstByteAtNs = frame.firstByteAtNs;
            state_.packetReceiveCompletedAtNs = frame.completedAtNs;
            state_.packetReceiveDurationNs =
                frame.completedAtNs >= frame.firstByteAtNs ? frame.completedAtNs - frame.firstByteAtNs : 0;
            state_.packetReceiveCallCount = frame.receiveCallCount;
            onPacket_(state_);
        }
    }

    void takeStop(const EnvelopeView& envelope) {
        requireStreaming("display.stream.stop must arrive once after start.");
        requireEmptyRaw(envelope, "display.stream.stop binary frame must not carry raw payload bytes.");
        auto decoded = ProtocolDecoder::decodeDisplayStreamStop(envelope.metadata);
        DisplayStreamContractCore::validate(decoded);
        stop_ = std::move(decoded);
    }

    void takeHeartbeat(const EnvelopeView& envelope) const {
        requireStreaming("display.stream.heartbeat must arrive after start and before stop.");
        requireEmptyRaw(envelope, "display.stream.heartbeat binary frame must not carry raw payload bytes.");
        const auto heartbeat = DisplayStreamBinaryHeartbeatMetadata::fromJson(
            platform::parseJsonObject(textViewOf(envelope.metadata)));
        heartbeat.validate();
        if (!sameStream(heartbeat.sessionID, heartbeat.streamID, *start_)) {
            throw DisplayStreamContractError::streamIdentityMismatch();
        }
    }

    void takeCursor(const EnvelopeView& envelope) {
        requireStreaming("display.stream.cursor must arrive after start and before stop.");
        if (start_->cursorMode != std::optional<std::string>("metadata_v1")) {
            throw DisplayStreamTcpTransportError::invalidFrameOrder(
                "display.stream.cursor requires cursor_mode metadata_v1.");
        }
        requireEmptyRaw(envelope, "display.stream.cursor binary frame must not carry raw payload bytes.");
        auto cursor = ProtocolDecoder::decodeDisplayStreamCursor(envelope.metadata);
        DisplayStreamContractCore::validate(cursor);
        if (!sameStream(cursor.sessionId, cursor.streamId, *start_)) {
            throw DisplayStreamContractError::streamIdentityMismatch();
        }
        if (cursor.sequence != cursorCount_ + 1) {
            throw DisplayStreamContractError::nonContiguousCursorSequence(cursor.sequence);
        }
        cursorCount_ += 1;
        if (onCursor_) {
            onCursor_(
                DisplayStreamBinaryTcpReceiveCursorProgress{state_.host, port_, *start_, std::move(cursor)});
        }
    }

    const std::uint16_t port_;
    const std::optional<std::int64_t> retainedPacketLimit_;
    const DisplayStreamCursorCallback& onCursor_;
    const DisplayStreamPacketCallback& onPacket_;
    const DisplayStreamRetentionCap& cap_;
    DisplayStreamBinaryTcpReceiveProgress state_;
    std::optional<DisplayStreamStart> start_;
    std::optional<DisplayStreamStop> stop_;
    std::optional<std::string> firstPacketSha256_;
    std::uint64_t cursorCount_ = 0;
    std::int64_t keptPayloadTextBytes_ = 0;
};

} // namespace

DisplayStreamTcpClientResult receiveBinaryDisplayStream(int socket, std::string_view host, std::uint16_t port,
                                                        std::optional<std::int64_t> retainedPacketLimit,
                                                        const DisplayStreamCursorCallback& onCursor,
                                                        const DisplayStreamPacketCallback& onPacket,
                                                        const DisplayStreamRetentionCap& cap) {
    const FrameCodec codec;
    BinaryDisplayStreamIntake intake(host, port, retainedPacketLimit, onCursor, onPacket, cap);
    for (;;) {
        TimedFramedPayload frame;
        try {
            frame = readFramedPayloadWithTelemetry(codec, socket);
        } catch (const FrameError& error) {
            if (error.kind != FrameError::Case::truncatedHeader) {
                throw;
            }
            break;
        }
        intake.take(frame);
    }
    return std::move(intake).finish();
}

namespace {

using SteadyClock = std::chrono::steady_clock;

// Frames cut out of whatever bytes the socket hands over, so that a wait can end
// between any two of them; each length is checked once its header is complete.
class FrameAssembler {
public:
    void feed(ByteView bytes, std::uint64_t atNs, std::vector<TimedFramedPayload>& completed) {
        if (started_) {
            current_.receiveCallCount += 1;
        }
        std::size_t offset = 0;
        while (offset < bytes.size()) {
            if (!started_) {
                started_ = true;
                current_ = TimedFramedPayload{};
                current_.firstByteAtNs = atNs;
                current_.receiveCallCount = 1;
            }
            if (headerBytes_ < FrameCodec::headerLength) {
                const std::size_t take =
                    std::min(FrameCodec::headerLength - headerBytes_, bytes.size() - offset);
                std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), take,
                            header_ + headerBytes_);
                headerBytes_ += take;
                offset += take;
                if (headerBytes_ < FrameCodec::headerLength) {
                    break;
                }
                expected_ = static_cast<std::size_t>(FrameCodec{}.payloadLength(ByteView(header_)));
                current_.payload.reserve(expected_);
            }
            const std::size_t take = std::min(expected_ - current_.payload.size(), bytes.size() - offset);
            current_.payload.insert(current_.payload.end(),
                                    bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                                    bytes.begin() + static_cast<std::ptrdiff_t>(offset + take));
            offset += take;
            if (current_.payload.size() == expected_) {
                current_.completedAtNs = atNs;
                completed.push_back(std::move(current_));
                started_ = false;
                headerBytes_ = 0;
                expected_ = 0;
            }
        }
    }

    // The sender closed: an end inside a header ends the stream, as for the
    // blocking read; one inside a payload is a truncated frame.
    void end() const {
        if (started_ && headerBytes_ == FrameCodec::headerLength) {
            throw FrameError::truncatedPayload(static_cast<std::int64_t>(expected_),
                                               static_cast<std::int64_t>(current_.payload.size()));
        }
    }

private:
    bool started_ = false;
    std::uint8_t header_[FrameCodec::headerLength] = {};
    std::size_t headerBytes_ = 0;
    std::size_t expected_ = 0;
    TimedFramedPayload current_;
};

constexpr int rideOutPollMilliseconds = 50;
constexpr std::size_t rideOutReadChunk = 64 * 1024;

[[noreturn]] void throwPosix(const char* operation, int code) {
    throw FrameError::posix(operation, code);
}

double secondsBetween(SteadyClock::time_point from, SteadyClock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// Keep-alive probes every second while nothing comes: their answers tell that
// the link still stands when the host has nothing to send. The receive's own
// deadline ends a dead link long before the probes would.
void probeTheLinkWhileIdle(int fd) {
    const int on = 1, idle = 1, interval = 1, count = 127;
    if (::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0 ||
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle) != 0 ||
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval) != 0 ||
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count) != 0) {
        throwPosix("setsockopt(SO_KEEPALIVE)", errno);
    }
}

// When the host's side was last heard: a segment with data or an acknowledgement.
std::optional<SteadyClock::time_point> lastHeardAt(int fd) {
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) {
        return std::nullopt;
    }
    const auto silentFor = std::min(info.tcpi_last_data_recv, info.tcpi_last_ack_recv);
    return SteadyClock::now() - std::chrono::milliseconds(silentFor);
}

// A connection begun without waiting for it; none when the system refused it at
// once (no route while the link is down).
std::optional<platform::UniqueFd> beginConnect(const sockaddr_in& address) {
    platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP));
    if (!fd.valid()) {
        throwPosix("socket", errno);
    }
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ||
        errno == EINPROGRESS || errno == EINTR) {
        return fd;
    }
    return std::nullopt;
}

// What a connection begun without waiting came to: 0 once it stands.
int connectionError(int fd) {
    int pending = 0;
    socklen_t length = sizeof pending;
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &length) == 0 ? pending : errno;
}

// The binary receive on `socket` (registered with the token, if any), which it may
// replace by a fresh connection to the same peer after a stall of the link.
DisplayStreamTcpClientResult
receiveRidingOutDrops(platform::UniqueFd& socket, std::string_view host, std::uint16_t port, double timeout,
                      const DisplayStreamLinkDropRideOut& rideOut,
                      const std::shared_ptr<DisplayStreamBinaryTcpCancellation>& cancellation,
                      std::optional<std::int64_t> retainedPacketLimit,
                      const DisplayStreamCursorCallback& onCursor,
                      const DisplayStreamPacketCallback& onPacket) {
    sockaddr_in peer{};
    socklen_t peerLength = sizeof peer;
    if (::getpeername(socket.get(), reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0) {
        throwPosix("getpeername", errno);
    }
    probeTheLinkWhileIdle(socket.get());
    const DisplayStreamRetentionCap cap;
    auto intake =
        std::make_unique<BinaryDisplayStreamIntake>(host, port, retainedPacketLimit, onCursor, onPacket, cap);
    FrameAssembler assembler;
    std::vector<TimedFramedPayload> frames;
    Bytes chunk(rideOutReadChunk);
    auto lastFrameAt = SteadyClock::now();
    auto lastHeard = lastFrameAt;
    std::optional<platform::UniqueFd> attempt;
    SteadyClock::time_point attemptAt{};
    // Once the link has stalled, a host that ends a connection without its stop
    // has let it go for the receiver's next one (it took an attempt over, or gave
    // the stalled one up): the receive waits for that as for the stall, and fails
    // as the end would have once no host takes it.
    bool stalledOnce = false;
    std::exception_ptr endedWithoutStop;
    SteadyClock::time_point endedAt{};

    for (;;) {
        if (cancellation && cancellation->isCancelled()) {
            throw DisplayStreamBinaryTcpClientError::cancelled();
        }
        // While frames come, the wait lasts until a stall could begin: an idle viewer
        // wakes for its frames alone.
        int wait = rideOutPollMilliseconds;
        const double untilStall = rideOut.stallAfter - secondsBetween(lastFrameAt, SteadyClock::now());
        if (!attempt && !endedWithoutStop && untilStall > 0) {
            wait = std::max(wait, static_cast<int>(std::ceil(untilStall * 1000)));
        }
        pollfd entries[2] = {{endedWithoutStop ? -1 : socket.get(), POLLIN, 0},
                             {attempt ? attempt->get() : -1, POLLOUT, 0}};
        if (::poll(entries, 2, wait) < 0 && errno != EINTR) {
            throwPosix("poll(receive)", errno);
        }
        if (entries[0].revents != 0) {
            for (;;) {
                const ssize_t received = ::recv(socket.get(), chunk.data(), chunk.size(), MSG_DONTWAIT);
                if (received == 0) {
                    try {
                        assembler.end();
                        return std::move(*intake).finish();
                    } catch (...) {
                        if (!stalledOnce || intake->stopped()) {
                            throw;
                        }
                        endedWithoutStop = std::current_exception();
                        endedAt = SteadyClock::now();
                    }
                    break;
                }
                if (received < 0) {
                    if (errno == EINTR) {
                        continue;
                    }
                    if (errno == EAGAIN || errno == EWOULDBLOCK) {
                        break;
                    }
                    throwPosix("recv", errno);
                }
                frames.clear();
                assembler.feed(ByteView(chunk.data(), static_cast<std::size_t>(received)),
                               platform::monotonicNanoseconds(), frames);
                for (const auto& frame : frames) {
                    intake->take(frame);
                    lastFrameAt = SteadyClock::now();
                }
                if (static_cast<std::size_t>(received) < chunk.size()) {
                    break;
                }
            }
        }
        const auto now = SteadyClock::now();
        lastHeard = std::max({lastHeard, lastFrameAt, lastHeardAt(socket.get()).value_or(lastHeard)});
        if (endedWithoutStop && secondsBetween(endedAt, now) >= timeout) {
            std::rethrow_exception(endedWithoutStop);
        }
        if (secondsBetween(lastHeard, now) >= timeout || secondsBetween(lastFrameAt, now) >= 2 * timeout) {
            if (endedWithoutStop) {
                std::rethrow_exception(endedWithoutStop);
            }
            throwPosix("recv", EAGAIN); // what the socket's receive time-out gives
        }
        if (attempt && entries[1].revents != 0) {
            const int error = connectionError(attempt->get());
            if (error == 0) {
                // The link is back: the host takes this connection as its receiver
                // and drops the stalled one.
                platform::UniqueFd next = std::move(*attempt);
                attempt.reset();
                probeTheLinkWhileIdle(next.get());
                if (cancellation) {
                    cancellation->unregisterSocket(socket.get());
                }
                platform::shutdownBoth(socket.get());
                socket = std::move(next);
                if (cancellation && !cancellation->registerSocket(socket.get())) {
                    throw DisplayStreamBinaryTcpClientError::cancelled();
                }
                intake = std::make_unique<BinaryDisplayStreamIntake>(host, port, retainedPacketLimit,
                                                                     onCursor, onPacket, cap);
                assembler = FrameAssembler{};
                endedWithoutStop = nullptr;
                lastHeard = now;
                continue;
            }
            attempt.reset();
            if (endedWithoutStop && error == ECONNREFUSED) {
                std::rethrow_exception(endedWithoutStop); // nobody listens for the receiver any more
            }
        }
        if (!endedWithoutStop && secondsBetween(lastFrameAt, now) < rideOut.stallAfter) {
            attempt.reset(); // the stalled connection came back by itself
            continue;
        }
        if (attempt && secondsBetween(attemptAt, now) >= rideOut.retryInterval) {
            attempt.reset(); // its first try was lost with the link: a new one goes out at once
        }
        if (!attempt && secondsBetween(attemptAt, now) >= rideOut.retryInterval) {
            attempt = beginConnect(peer);
            attemptAt = now;
            stalledOnce = true;
        }
    }
}

} // namespace

void validateDirectScreenResult(const DisplayStreamStart& start, const DirectScreenRequest& request,
                                const DirectScreenDecision& decision) {
    const bool matches =
        start.hostDeviceId == request.hostDeviceID && start.receiverDeviceId == request.clientDeviceID &&
        start.requestId == request.requestID && start.displayOperationId == decision.operationID;
    if (!matches) {
        throw DirectScreenHandshakeError::mismatchedDecision();
    }
}

} // namespace DisplayStreamBinaryReceive

// MARK: client

namespace {

DisplayStreamTcpClientResult receiveOnSocket(int socket, std::string_view host, std::uint16_t port,
                                             const std::optional<DirectScreenRequest>& directScreenRequest,
                                             std::optional<std::int64_t> retainedPacketLimit,
                                             const DisplayStreamCursorCallback& onCursor,
                                             const DisplayStreamPacketCallback& onPacket) {
    std::optional<DirectScreenDecision> decision;
    if (directScreenRequest) {
        decision =
            DirectScreenHandshakeTransport::sendRequestAndReceiveDecision(socket, *directScreenRequest);
    }
    auto result = DisplayStreamBinaryReceive::receiveBinaryDisplayStream(
        socket, host, port, retainedPacketLimit, onCursor, onPacket);
    if (directScreenRequest && decision) {
        DisplayStreamBinaryReceive::validateDirectScreenResult(result.start, *directScreenRequest, *decision);
    }
    return result;
}

} // namespace

DisplayStreamTcpClientResult DisplayStreamBinaryTcpClient::receiveStream(
    std::string_view host, std::uint16_t port, double timeout,
    const std::shared_ptr<DisplayStreamBinaryTcpCancellation>& cancellation,
    const std::optional<DirectScreenRequest>& directScreenRequest, const std::function<void()>& onConnected,
    std::optional<std::int64_t> retainedPacketLimit, const DisplayStreamCursorCallback& onCursor,
    const DisplayStreamPacketCallback& onPacket,
    const std::optional<DisplayStreamLinkDropRideOut>& rideOut) const {
    platform::UniqueFd socket = connectToHost(host, port, timeout);
    if (cancellation && !cancellation->registerSocket(socket.get())) {
        platform::shutdownBoth(socket.get());
        throw DisplayStreamBinaryTcpClientError::cancelled();
    }
    // Unregistered before the descriptor is closed, on every path.
    struct Registration {
        const std::shared_ptr<DisplayStreamBinaryTcpCancellation>& token;
        platform::UniqueFd& socket;
        ~Registration() {
            if (token) {
                token->unregisterSocket(socket.get());
            }
            socket.reset();
        }
    } registration{cancellation, socket};

    try {
        if (onConnected) {
            onConnected();
        }
        if (rideOut && !directScreenRequest) {
            return DisplayStreamBinaryReceive::receiveRidingOutDrops(
                socket, host, port, timeout, *rideOut, cancellation, retainedPacketLimit, onCursor, onPacket);
        }
        return receiveOnSocket(socket.get(), host, port, directScreenRequest, retainedPacketLimit, onCursor,
                               onPacket);
    } catch (...) {
        if (cancellation && cancellation->isCancelled()) {
            throw DisplayStreamBinaryTcpClientError::cancelled();
        }
        throw;
    }
}

DisplayStreamTcpClientResult
DisplayStreamBinaryTcpClient::connect(std::string_view host, std::uint16_t port, double timeout,
                                      const std::optional<DirectScreenRequest>& directScreenRequest) const {
    const platform::UniqueFd socket = connectToHost(host, port, timeout);
    return receiveOnSocket(socket.get(), host, port, directScreenRequest, std::nullopt, nullptr, nullptr);
}

} // namespace quandrel
