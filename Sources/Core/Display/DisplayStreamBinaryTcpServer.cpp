#include "Core/Display/DisplayStreamBinaryTcpServer.hpp"

#include "Platform/Clock/Clock.hpp"
#include "Platform/Crypto/Base64.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Sockets/Sockets.hpp"
#include "Platform/SystemLog/SystemLog.hpp"
#include "Core/Display/DisplayStreamBinaryTcpServer+FrameEncoding.hpp"
#include "Core/Display/DisplayStreamContractCore.hpp"
#include "Core/Protocol/FrameTransport.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <exception>
#include <map>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <utility>
#include <variant>

namespace quandrel {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr std::string_view binaryTransport = "tcp.length-prefixed-binary-display-stream";
constexpr std::string_view cursorModeMetadata = "metadata_v1";
constexpr int acceptSliceMilliseconds = 100;

const platform::SystemLog& serverLog() {
    static const platform::SystemLog log("com.vornik.quandrel.apple", "display-stream-server");
    return log;
}

[[noreturn]] void throwPosix(const char* operation, int code) {
    throw FrameError::posix(operation, code);
}

std::int64_t wallClockNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

SteadyClock::duration secondsDuration(double seconds) {
    return std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(seconds));
}

// The wait a poll gets while a deadline is pending: the time left in whole
// milliseconds, rounded up, between 1 and 100.
int sliceUntil(std::optional<SteadyClock::time_point> deadline) {
    if (!deadline) {
        return acceptSliceMilliseconds;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - SteadyClock::now()).count();
    return static_cast<int>(std::clamp<std::int64_t>(left, 1, acceptSliceMilliseconds));
}

// Closes its descriptor after shutting it down, so a peer sees the end at once.
struct ShutdownOnClose {
    platform::UniqueFd fd;
    ~ShutdownOnClose() {
        if (fd.valid()) {
            platform::shutdownBoth(fd.get());
        }
    }
};

struct Listener {
    platform::UniqueFd fd;
    std::uint16_t port = 0;
};

Listener makeServerSocket(std::uint16_t port, const std::string& bindAddress) {
    platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
    if (!fd.valid()) {
        throwPosix("socket", errno);
    }
    const int one = 1;
    if (::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) {
        throwPosix("setsockopt(SO_REUSEADDR)", errno);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (bindAddress.find('\0') != std::string::npos ||
        ::inet_pton(AF_INET, bindAddress.c_str(), &address.sin_addr) != 1) {
        throw FrameError::invalidHost(bindAddress);
    }
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        throwPosix("bind", errno);
    }
    if (::listen(fd.get(), DisplayStreamBinaryTcpServer::listenBacklog) != 0) {
        throwPosix("listen", errno);
    }
    const int bound = platform::boundIPv4Port(fd.get());
    if (bound < 0) {
        throwPosix("getsockname", errno);
    }
    return {std::move(fd), static_cast<std::uint16_t>(bound)};
}

// SO_SNDTIMEO only: the stream's reads never wait on the receiver.
void configureTimeout(double seconds, int fd) {
    const double whole = std::trunc(seconds);
    timeval limit{};
    limit.tv_sec = static_cast<time_t>(whole);
    limit.tv_usec = static_cast<suseconds_t>((seconds - whole) * 1'000'000);
    if (::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0) {
        throwPosix("setsockopt(SO_SNDTIMEO)", errno);
    }
}

struct Accepted {
    platform::UniqueFd fd;
    in_addr peer{};
};

Accepted acceptClient(int listener, std::optional<double> timeout,
                      const DisplayStreamBinaryTcpServer::IsCancelled& isCancelled) {
    std::optional<SteadyClock::time_point> deadline;
    if (timeout) {
        deadline = SteadyClock::now() + secondsDuration(*timeout);
    }
    for (;;) {
        if (deadline && SteadyClock::now() >= *deadline) {
            throw FrameError::timeout(*timeout);
        }
        if (isCancelled && isCancelled()) {
            throw DisplayStreamBinaryTcpServerError::cancelled();
        }
        pollfd entry{listener, POLLIN, 0};
        const int ready = ::poll(&entry, 1, sliceUntil(deadline));
        if (ready == 0 || (ready < 0 && errno == EINTR)) {
            continue;
        }
        if (ready < 0) {
            throwPosix("poll(accept)", errno);
        }
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        platform::UniqueFd fd(::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC));
        if (!fd.valid()) {
            throwPosix("accept", errno);
        }
        return {std::move(fd), peer.sin_addr};
    }
}

// What a send that sent nothing means: true when it is simply tried again; a receiver
// that went throws receiverDisconnected; false leaves `code` to the caller.
bool sendInterrupted(int code) {
    if (code == EINTR) {
        return true;
    }
    if (code == EPIPE || code == ECONNRESET || code == ENOTCONN) {
        throw DisplayStreamBinaryTcpServerError::receiverDisconnected();
    }
    return false;
}

// Sends every byte of one frame; returns the number of send calls that sent something.
std::int64_t sendFrame(ByteView bytes, int fd) {
    std::int64_t calls = 0;
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        const ssize_t sent = platform::sendNoSignal(fd, bytes.data() + offset, bytes.size() - offset);
        if (sent > 0) {
            offset += static_cast<std::size_t>(sent);
            ++calls;
            continue;
        }
        const int code = sent < 0 ? errno : 0;
        if (sendInterrupted(code)) {
            continue;
        }
        throwPosix("send", code);
    }
    return calls;
}

struct AdmittedReceiver {
    platform::UniqueFd fd;
    std::optional<DirectScreenRequest> request;
    std::optional<DirectScreenDecision> decision;
};

std::string dotted(in_addr address) {
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

// The lines about refused connections: at most one a second per kind, the next
// line saying how many it stood for, and one count of those never written when
// admission ends. A flood of strangers must not push every other line out of
// the log.
class RefusalLog {
public:
    RefusalLog() = default;
    RefusalLog(const RefusalLog&) = delete;
    RefusalLog& operator=(const RefusalLog&) = delete;
    ~RefusalLog() {
        try {
            std::size_t unwritten = 0;
            for (const auto& [kind, entry] : entries_) {
                unwritten += entry.suppressed;
            }
            if (unwritten > 0) {
                serverLog().notice("display stream: " + std::to_string(unwritten) +
                                   " more refused connections were not logged");
            }
        } catch (...) {
            // Logging must not turn an ending admission into a crash.
        }
    }

    void refused(std::string_view kind, const std::string& line) {
        const auto now = SteadyClock::now();
        auto& entry = entries_[std::string(kind)];
        if (entry.written && now - entry.at < std::chrono::seconds(1)) {
            ++entry.suppressed;
            return;
        }
        entry.written = true;
        entry.at = now;
        const auto suppressed = std::exchange(entry.suppressed, 0);
        serverLog().notice(
            suppressed == 0 ? line : line + " (" + std::to_string(suppressed) + " more since the last line)");
    }

private:
    struct Entry {
        bool written = false;
        SteadyClock::time_point at{};
        std::size_t suppressed = 0;
    };
    std::map<std::string, Entry, std::less<>> entries_;
};

// The dotted IPv4 address a stream without handshake is sent to; none admits nobody.
std::optional<in_addr> parsedReceiverAddress(std::string_view address) {
    in_addr parsed{};
    const std::string text(address);
    if (text.find('\0') == std::string::npos && ::inet_pton(AF_INET, text.c_str(), &parsed) == 1) {
        return parsed;
    }
    return std::nullopt;
}

// Accepts until one receiver is admitted; every other connection is shut down
// and closed. The caller's listener closes on every error thrown here.
AdmittedReceiver acceptApprovedClient(int listener, std::optional<double> acceptTimeout, double sendTimeout,
                                      const std::optional<DirectScreenServerHandshake>& handshake,
                                      std::string_view expectedReceiverAddress,
                                      const DisplayStreamBinaryTcpServer::IsCancelled& isCancelled) {
    const std::optional<in_addr> expected =
        handshake ? std::nullopt : parsedReceiverAddress(expectedReceiverAddress);
    const auto cancelledNow = [&isCancelled] { return isCancelled && isCancelled(); };
    RefusalLog refusals;
    for (;;) {
        Accepted accepted = acceptClient(listener, acceptTimeout, isCancelled);
        ShutdownOnClose socket{std::move(accepted.fd)};
        if (!handshake) {
            // A stream without handshake goes only to the receiver the caller named.
            if (!expected || expected->s_addr != accepted.peer.s_addr) {
                refusals.refused("unexpected_receiver", "display stream: refused a connection from " +
                                                            dotted(accepted.peer) +
                                                            " (not the expected receiver)");
                continue;
            }
        }
        try {
            configureTimeout(sendTimeout, socket.fd.get());
            if (!handshake) {
                return {std::move(socket.fd), std::nullopt, std::nullopt};
            }
            DirectScreenRequest request;
            try {
                request = DirectScreenHandshakeTransport::receiveRequestWithin(
                    socket.fd.get(), handshake->hostDeviceID, handshake->sessionTarget,
                    handshake->requestReadTimeout, isCancelled);
            } catch (const FrameError& error) {
                if (error.kind != FrameError::Case::timeout) {
                    throw;
                }
                // A connector that never sends its whole request is dropped like an invalid one.
                refusals.refused(
                    "no_request_in_time",
                    "display stream: dropped a direct-screen connector that sent no request in time");
                continue;
            }
            const int fd = socket.fd.get();
            const std::function<bool()> abort = [&cancelledNow, fd] {
                if (cancelledNow()) {
                    return true;
                }
                try {
                    return DisplayStreamBinaryTcpServer::receiverHasDisconnected(fd);
                } catch (...) {
                    return true;
                }
            };
            auto decision = handshake->decide(request, abort);
            DirectScreenHandshakeTransport::sendDecision(decision, fd);
            if (decision.allowed) {
                return {std::move(socket.fd), std::move(request), std::move(decision)};
            }
        } catch (const DirectScreenHandshakeError& error) {
            if (error.kind == DirectScreenHandshakeError::Case::invalidRequest) {
                continue;
            }
            if (error.kind == DirectScreenHandshakeError::Case::cancelled) {
                if (cancelledNow()) {
                    throw DisplayStreamBinaryTcpServerError::cancelled();
                }
                continue; // the receiver went away while the user decided
            }
            throw;
        }
    }
}

// A failure of the receiver's socket (gone, reset, or no progress within the send
// timeout), as opposed to one of the stream itself; `cause` is what was thrown.
struct ReceiverLost {
    std::exception_ptr cause;
};

// The expected receiver connected again while its stream still stood: after a
// stall of its link it gives up waiting for the old connection (whose
// retransmissions may be held back for many seconds) and takes the stream over.
struct ReceiverReplaced {
    platform::UniqueFd fd;
};

// While a receiver streams, the listener is watched for the expected receiver
// coming again; anyone else is refused as at admission.
class ReceiverReplacementWatch {
public:
    ReceiverReplacementWatch(int listener, in_addr expected) : listener_(listener), expected_(expected) {}

    int listener() const { return listener_; }

    // Throws ReceiverReplaced once the expected receiver is waiting; never blocks long.
    void check() {
        if (auto fd = waiting()) {
            throw ReceiverReplaced{std::move(*fd)};
        }
    }

    // The expected receiver's new connection, if it is waiting.
    std::optional<platform::UniqueFd> waiting() {
        for (;;) {
            pollfd entry{listener_, POLLIN, 0};
            if (::poll(&entry, 1, 0) <= 0 || (entry.revents & POLLIN) == 0) {
                return std::nullopt;
            }
            sockaddr_in peer{};
            socklen_t length = sizeof peer;
            platform::UniqueFd fd(
                ::accept4(listener_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC));
            if (!fd.valid()) {
                return std::nullopt; // gone before it was taken; the next look sees what follows
            }
            if (peer.sin_addr.s_addr == expected_.s_addr) {
                return fd;
            }
            platform::shutdownBoth(fd.get());
            refusals_.refused("unexpected_receiver", "display stream: refused a connection from " +
                                                         dotted(peer.sin_addr) +
                                                         " (not the expected receiver)");
        }
    }

private:
    const int listener_;
    const in_addr expected_;
    RefusalLog refusals_;
};

bool receiverGone(int fd) {
    try {
        return DisplayStreamBinaryTcpServer::receiverHasDisconnected(fd);
    } catch (...) {
        throw ReceiverLost{std::current_exception()};
    }
}

// A viewer gives up once it has heard nothing for its own deadline (the packet
// timeout); what it last heard it acknowledged. Bytes in flight unacknowledged for
// longer than that, and a little more, mean that it has gone, whether or not its
// close can reach this side yet.
constexpr double receiverSilenceMargin = 2.0; // seconds

bool receiverSilentPast(int fd, double seconds) {
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 ||
        length < offsetof(tcp_info, tcpi_last_ack_recv) + sizeof info.tcpi_last_ack_recv) {
        return false;
    }
    return info.tcpi_unacked > 0 && static_cast<double>(info.tcpi_last_ack_recv) >= seconds * 1000.0;
}

// The receiver that may come back: gone by its close or by its silence.
bool returningReceiverGone(int fd, double packetTimeout) {
    return receiverGone(fd) || receiverSilentPast(fd, packetTimeout + receiverSilenceMargin);
}

// As sendFrame, but a send that waits for room also watches the listener: the
// socket's own send time-out, counted from the last byte the receiver took, is
// kept by hand.
std::int64_t sendFrameWatching(ByteView bytes, int fd, double sendTimeout, ReceiverReplacementWatch& watch) {
    std::int64_t calls = 0;
    std::size_t offset = 0;
    auto deadline = SteadyClock::now() + secondsDuration(sendTimeout);
    while (offset < bytes.size()) {
        const ssize_t sent =
            ::send(fd, bytes.data() + offset, bytes.size() - offset, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            offset += static_cast<std::size_t>(sent);
            ++calls;
            deadline = SteadyClock::now() + secondsDuration(sendTimeout);
            continue;
        }
        const int code = sent < 0 ? errno : 0;
        if (sendInterrupted(code)) {
            continue;
        }
        if (code != EAGAIN && code != EWOULDBLOCK) {
            throwPosix("send", code);
        }
        watch.check();
        if (SteadyClock::now() >= deadline) {
            throwPosix("send", EAGAIN); // what the socket's send time-out gives
        }
        // A receiver that closes while this waits for room is gone now, not at the deadline.
        pollfd entries[2] = {{fd, POLLOUT | POLLRDHUP, 0}, {watch.listener(), POLLIN, 0}};
        if (::poll(entries, 2, sliceUntil(deadline)) < 0 && errno != EINTR) {
            throwPosix("poll(send)", errno);
        }
        if ((entries[0].revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0 &&
            DisplayStreamBinaryTcpServer::receiverHasDisconnected(fd)) {
            throw DisplayStreamBinaryTcpServerError::receiverDisconnected();
        }
    }
    return calls;
}

std::int64_t sendToReceiver(ByteView bytes, int fd, double sendTimeout, ReceiverReplacementWatch* watch) {
    try {
        return watch ? sendFrameWatching(bytes, fd, sendTimeout, *watch) : sendFrame(bytes, fd);
    } catch (ReceiverReplaced&) {
        throw;
    } catch (...) {
        throw ReceiverLost{std::current_exception()};
    }
}

struct PacketItem {
    DisplayStreamPacket packet;
};
struct CursorItem {
    DisplayStreamCursor cursor;
};
struct HeartbeatItem {};
struct FinishedItem {};
using StreamingQueueItem = std::variant<PacketItem, CursorItem, HeartbeatItem, FinishedItem>;

StreamingQueueItem nextStreamingItem(DisplayStreamPacketQueue& queue, int fd, double packetTimeout,
                                     SteadyClock::time_point heartbeatDueAt,
                                     ReceiverReplacementWatch* watch) {
    const auto waitStart = SteadyClock::now();
    // Only a receiver that may come back is watched for its silence: it is let in again.
    const auto isGone = [fd, packetTimeout, watch] {
        return watch ? returningReceiverGone(fd, packetTimeout) : receiverGone(fd);
    };
    bool gone = isGone();
    for (;;) {
        if (gone) {
            throw ReceiverLost{
                std::make_exception_ptr(DisplayStreamBinaryTcpServerError::receiverDisconnected())};
        }
        if (watch) {
            watch->check();
        }
        try {
            auto output = queue.nextOutput(DisplayStreamBinaryTcpServer::queueWaitSlice);
            if (!output) {
                return FinishedItem{};
            }
            if (auto* packet = std::get_if<DisplayStreamPacket>(&*output)) {
                return PacketItem{std::move(*packet)};
            }
            return CursorItem{std::move(std::get<DisplayStreamCursor>(*output))};
        } catch (const DisplayStreamPacketQueueError& error) {
            if (error.kind != DisplayStreamPacketQueueError::Case::timedOut) {
                throw;
            }
        }
        if (!queue.isProducerDeclaredIdle()) {
            const auto age = queue.producerActivityAge(platform::monotonicNanoseconds());
            const double silence =
                age ? *age : std::chrono::duration<double>(SteadyClock::now() - waitStart).count();
            if (silence >= packetTimeout) {
                throw DisplayStreamPacketQueueError::timedOut(packetTimeout);
            }
        }
        if (SteadyClock::now() >= heartbeatDueAt) {
            return HeartbeatItem{};
        }
        gone = isGone();
    }
}

DisplayStreamStop makeStop(const DisplayStreamStart& start, std::string reason) {
    return {"display.stream.stop", start.sessionId, start.streamId, std::move(reason),
            wallClockNanoseconds()};
}

// The start the receiver gets: after a handshake it names the admitted request.
DisplayStreamStart startToSend(const DisplayStreamStart& start, const AdmittedReceiver& receiver) {
    if (!receiver.request) {
        return start;
    }
    DisplayStreamStart admitted = start;
    admitted.type = "display.stream.start";
    admitted.hostDeviceId = receiver.request->hostDeviceID;
    admitted.receiverDeviceId = receiver.request->clientDeviceID;
    admitted.requestId = receiver.request->requestID;
    admitted.displayOperationId = receiver.decision ? receiver.decision->operationID : std::nullopt;
    return admitted;
}

// The frame of a queue packet. The queue hands out only packets that passed
// the contract when it built them, so the frame needs no second check: only
// the raw payload back from its Base64 text (one decode, no second digest).
Bytes packetFrame(const DisplayStreamPacket& packet) {
    const std::optional<Bytes> payload = platform::base64Decode(packet.payloadBase64);
    if (!payload) {
        throw DisplayStreamTcpTransportError::invalidBinaryFrame(
            "display.stream packet payload_base64 could not be decoded.");
    }
    return displaystreamframes::encode(DisplayStreamBinaryFrameKind::packet,
                                       displaystreamframes::PacketMetadata::of(packet).toJson(), *payload);
}

std::uint64_t elapsedNs(std::uint64_t from, std::uint64_t to) {
    return to > from ? to - from : 0;
}

// The write telemetry of one packet frame, and a sample of the connection
// after packet 1 and every 300th; nothing without a telemetry object.
void recordWrite(DisplayStreamTcpWriteTelemetry* telemetry,
                 const DisplayStreamBinaryTcpServer::OnConnectionInfo& onConnectionInfo, int fd,
                 std::uint64_t sequence, std::size_t frameLength, std::int64_t sendCalls,
                 std::uint64_t encodingNs, std::uint64_t kernelWriteNs) {
    if (telemetry == nullptr) {
        return;
    }
    telemetry->recordPacket(static_cast<std::int64_t>(frameLength), sendCalls, encodingNs, kernelWriteNs);
    if (sequence != 1 && sequence % 300 != 0) {
        return;
    }
    // A connection record that cannot be read is skipped.
    if (const auto info = platform::readTcpConnectionInfo(fd)) {
        telemetry->recordConnectionInfo(*info);
        if (onConnectionInfo) {
            onConnectionInfo(telemetry->snapshot());
        }
    }
}

// One receiver's stream: the queue's packets and cursors renumbered from 1 for it
// (the queue's own numbers are checked to follow on across receivers), heartbeats
// between them, and every frame counted into the result.
class ReceiverStreamWriter {
public:
    ReceiverStreamWriter(int fd, const DisplayStreamBinaryFrameCodec& codec,
                         const DisplayStreamStart& sentStart, std::uint64_t& queuePackets,
                         std::uint64_t& queueCursors, DisplayStreamBinaryTcpServeResult& result,
                         DisplayStreamTcpWriteTelemetry* writeTelemetry,
                         const DisplayStreamBinaryTcpServer::OnConnectionInfo& onConnectionInfo,
                         double sendTimeout, ReceiverReplacementWatch* watch)
        : fd_(fd), codec_(codec), sentStart_(sentStart), queuePackets_(queuePackets),
          queueCursors_(queueCursors), result_(result), writeTelemetry_(writeTelemetry),
          onConnectionInfo_(onConnectionInfo), sendTimeout_(sendTimeout), watch_(watch) {}

    std::uint64_t sentPackets() const { return sentPackets_; }

    void sendStart() {
        const Bytes startFrame = codec_.encodeStart(sentStart_);
        send(startFrame);
        result_.framedBytes += static_cast<std::int64_t>(startFrame.size());
    }

    void sendPacket(DisplayStreamPacket& packet) {
        if (!sameStream(packet.sessionId, packet.streamId)) {
            throw DisplayStreamContractError::streamIdentityMismatch();
        }
        if (packet.sequence != queuePackets_ + 1) {
            throw DisplayStreamContractError::nonContiguousSequence(packet.sequence);
        }
        ++queuePackets_;
        packet.sequence = ++sentPackets_;
        ++result_.packetCount;
        const std::uint64_t t0 = platform::monotonicNanoseconds();
        const Bytes frame = packetFrame(packet);
        const std::uint64_t t1 = platform::monotonicNanoseconds();
        const std::int64_t sendCalls = send(frame);
        const std::uint64_t t2 = platform::monotonicNanoseconds();
        recordWrite(writeTelemetry_, onConnectionInfo_, fd_, packet.sequence, frame.size(), sendCalls,
                    elapsedNs(t0, t1), elapsedNs(t1, t2));
        if (packet.isKeyframe) {
            ++result_.keyframeCount;
        }
        result_.payloadBytes += packet.byteLength;
        result_.framedBytes += static_cast<std::int64_t>(frame.size());
    }

    // Until the queue has finished: each item as it comes, a heartbeat whenever
    // nothing came for a heartbeat period.
    void streamQueue(DisplayStreamPacketQueue& queue, double packetTimeout,
                     SteadyClock::duration heartbeatPeriod) {
        auto heartbeatDueAt = SteadyClock::now() + heartbeatPeriod;
        for (;;) {
            StreamingQueueItem item = nextStreamingItem(queue, fd_, packetTimeout, heartbeatDueAt, watch_);
            if (std::holds_alternative<HeartbeatItem>(item)) {
                sendHeartbeat();
                heartbeatDueAt = SteadyClock::now() + heartbeatPeriod;
            } else if (auto* cursorItem = std::get_if<CursorItem>(&item)) {
                sendCursor(cursorItem->cursor);
            } else if (auto* packetItem = std::get_if<PacketItem>(&item)) {
                sendPacket(packetItem->packet);
            } else {
                return; // finished
            }
        }
    }

private:
    bool sameStream(const std::string& sessionId, const std::string& streamId) const {
        return sessionId == sentStart_.sessionId && streamId == sentStart_.streamId;
    }

    std::int64_t send(ByteView frame) { return sendToReceiver(frame, fd_, sendTimeout_, watch_); }

    void sendHeartbeat() {
        const DisplayStreamBinaryHeartbeatMetadata heartbeat{"display.stream.heartbeat", sentStart_.sessionId,
                                                             sentStart_.streamId, wallClockNanoseconds()};
        heartbeat.validate();
        const Bytes frame =
            displaystreamframes::encode(DisplayStreamBinaryFrameKind::heartbeat, heartbeat.toJson());
        send(frame);
        result_.framedBytes += static_cast<std::int64_t>(frame.size());
    }

    void sendCursor(DisplayStreamCursor& cursor) {
        if (sentStart_.cursorMode != cursorModeMetadata) {
            throw DisplayStreamTcpTransportError::invalidFrameOrder(
                "display.stream.cursor requires cursor_mode metadata_v1.");
        }
        if (!sameStream(cursor.sessionId, cursor.streamId)) {
            throw DisplayStreamContractError::streamIdentityMismatch();
        }
        if (cursor.sequence != queueCursors_ + 1) {
            throw DisplayStreamContractError::nonContiguousCursorSequence(cursor.sequence);
        }
        ++queueCursors_;
        cursor.sequence = ++sentCursors_;
        const Bytes frame = codec_.encodeCursor(cursor);
        send(frame);
        result_.framedBytes += static_cast<std::int64_t>(frame.size());
    }

    const int fd_;
    const DisplayStreamBinaryFrameCodec& codec_;
    const DisplayStreamStart& sentStart_;
    std::uint64_t& queuePackets_;
    std::uint64_t& queueCursors_;
    DisplayStreamBinaryTcpServeResult& result_;
    DisplayStreamTcpWriteTelemetry* const writeTelemetry_;
    const DisplayStreamBinaryTcpServer::OnConnectionInfo& onConnectionInfo_;
    const double sendTimeout_;
    ReceiverReplacementWatch* const watch_;
    std::uint64_t sentPackets_ = 0;
    std::uint64_t sentCursors_ = 0;
};

// The stream ended on an error: the receiver is told so if it still listens, and
// hears nothing more.
void stopReceiverAfterError(const DisplayStreamBinaryFrameCodec& codec, const DisplayStreamStart& sentStart,
                            int fd) {
    try {
        sendFrame(codec.encodeStop(makeStop(sentStart, "error")), fd);
    } catch (...) {
    }
    ::shutdown(fd, SHUT_WR);
}

} // namespace

bool DisplayStreamBinaryTcpServer::receiverHasDisconnected(int fd) {
    pollfd entry{fd, POLLIN | POLLERR | POLLHUP, 0};
    const int ready = ::poll(&entry, 1, 0);
    if (ready < 0) {
        if (errno == EINTR) {
            return false;
        }
        throwPosix("poll(receiver)", errno);
    }
    if (ready == 0) {
        return false;
    }
    if ((entry.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
        return true;
    }
    if ((entry.revents & POLLIN) == 0) {
        return false;
    }
    std::uint8_t byte = 0;
    const ssize_t peeked = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (peeked == 0) {
        return true;
    }
    if (peeked > 0 || errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
        return false;
    }
    throwPosix("recv(MSG_PEEK)", errno);
}

void DisplayStreamBinaryTcpServer::configureLowLatencyStreamingSocket(int fd) {
    const int one = 1;
    if (::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0) {
        throwPosix("setsockopt(TCP_NODELAY)", errno);
    }
    const int size = DisplayStreamBinaryTcpServer::sendBufferBytes;
    if (::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size) != 0) {
        throwPosix("setsockopt(SO_SNDBUF)", errno);
    }
    // A still screen's change is a picture of a few packets with nothing after it: when
    // its last packet is lost no later one tells the peer's acknowledgements of the gap,
    // and it waits for the retransmission timeout, which the system never lets fall
    // below 200 ms, a frozen picture. On a nearby link a fifth of that still lies far
    // above the measured round trip, which the timeout keeps following when
    // acknowledgements come late. Best effort: kernels before 6.15 keep their floor.
    constexpr int retransmissionTimeoutMinOption = 45; // TCP_RTO_MIN_US
    const int floorMicroseconds = 20'000;
    (void)::setsockopt(fd, IPPROTO_TCP, retransmissionTimeoutMinOption, &floorMicroseconds,
                       sizeof floorMicroseconds);
}

DisplayStreamBinaryTcpServeResult DisplayStreamBinaryTcpServer::serveStreaming(
    std::uint16_t port, const std::string& bindAddress, const DisplayStreamStart& start,
    DisplayStreamPacketQueue& queue, std::optional<double> acceptTimeout, double packetTimeout,
    double heartbeatInterval, const IsCancelled& isCancelled,
    const std::optional<DirectScreenServerHandshake>& directScreenHandshake,
    std::string_view expectedReceiverAddress, DisplayStreamTcpWriteTelemetry* writeTelemetry,
    const OnConnectionInfo& onConnectionInfo, const OnReady& onReady,
    const ReceiverLifecycle& receiverLifecycle) const {
    if ((acceptTimeout && !(*acceptTimeout > 0)) || !(packetTimeout > 0) || !(heartbeatInterval > 0)) {
        throw FrameError::timeout(acceptTimeout ? *acceptTimeout : packetTimeout);
    }
    DisplayStreamContractCore::validate(start);
    if (start.transport != binaryTransport) {
        throw DisplayStreamTcpTransportError::invalidBinaryFrame(
            "display.stream streaming server requires binary transport.");
    }

    Listener listener = makeServerSocket(port, bindAddress);
    if (onReady) {
        onReady(listener.port);
    }
    std::optional<DirectScreenServerHandshake> handshake;
    if (directScreenHandshake) {
        handshake = directScreenHandshake->resolvingListenerPort(listener.port);
    }
    const auto heartbeatPeriod = secondsDuration(std::min(packetTimeout / 2, heartbeatInterval));
    const double sendTimeout = std::max(packetTimeout, handshake ? handshake->approvalTimeout : 0.0);

    DisplayStreamBinaryTcpServeResult result;
    result.port = listener.port;
    // The queue numbers packets and cursors once for the whole stream; each receiver
    // gets them renumbered from 1.
    std::uint64_t queuePackets = 0;
    std::uint64_t queueCursors = 0;
    const auto tellReceiver = [&receiverLifecycle](bool connected) {
        if (receiverLifecycle.onReceiverChange) {
            receiverLifecycle.onReceiverChange(connected);
        }
    };

    // A receiver that may come back is also let take its stream over while it still
    // stands (only without a handshake: the direct-screen path keeps its one receiver).
    std::optional<ReceiverReplacementWatch> watch;
    if (receiverLifecycle.readmitAfterReceiverLoss && !handshake) {
        if (const auto expected = parsedReceiverAddress(expectedReceiverAddress)) {
            watch.emplace(listener.fd.get(), *expected);
        }
    }
    std::optional<platform::UniqueFd> takingOver;

    for (;;) {
        AdmittedReceiver receiver;
        if (takingOver) {
            receiver.fd = std::move(*takingOver);
            takingOver.reset();
            configureTimeout(sendTimeout, receiver.fd.get());
        } else {
            receiver = acceptApprovedClient(listener.fd.get(), acceptTimeout, sendTimeout, handshake,
                                            expectedReceiverAddress, isCancelled);
        }
        // From here on both sockets close on every path; the client's is shut down first.
        ShutdownOnClose client{std::move(receiver.fd)};
        const int fd = client.fd.get();
        const DisplayStreamBinaryFrameCodec codec;

        const DisplayStreamStart sentStart = startToSend(start, receiver);
        ReceiverStreamWriter writer(fd, codec, sentStart, queuePackets, queueCursors, result, writeTelemetry,
                                    onConnectionInfo, sendTimeout, watch ? &*watch : nullptr);
        bool told = false;
        const auto tellGone = [&told, &tellReceiver] {
            if (std::exchange(told, false)) {
                tellReceiver(false);
            }
        };

        try {
            // The join position is taken before the receiver hears anything: its first
            // picture is the newest keyframe, followed by every delta since it, and every
            // frame appended from now on comes after them, in order, whatever the
            // threads' timing. Only then is the receiver's arrival told (a fresh keyframe
            // is asked for once, by the listener).
            std::optional<DisplayStreamPacket> joined = queue.joinReceiver();
            told = true;
            tellReceiver(true);
            DisplayStreamBinaryTcpServer::configureLowLatencyStreamingSocket(fd);
            writer.sendStart();
            if (joined) {
                writer.sendPacket(*joined);
            }
            writer.streamQueue(queue, packetTimeout, heartbeatPeriod);
        } catch (ReceiverReplaced& replaced) {
            // The old connection hears nothing more. The new one starts on the newest
            // keyframe and gets again every picture since it, the ones the stalled
            // connection never delivered among them (the queue's join). A receiver
            // that rode out a stall never went, so only its admission is told (again);
            // one silent past its own deadline (a viewer reopened after its stream
            // broke) went and is back. Its close says nothing here: a receiver that
            // rode out closes its stalled connection as soon as the new one stands.
            if (receiverSilentPast(fd, packetTimeout + receiverSilenceMargin)) {
                tellGone();
            }
            ::shutdown(fd, SHUT_RDWR);
            takingOver = std::move(replaced.fd);
            continue;
        } catch (const ReceiverLost& lost) {
            if (receiverLifecycle.readmitAfterReceiverLoss) {
                // Nothing more is written to it: a receiver that stopped taking bytes
                // would hold the next one back for another send timeout.
                ::shutdown(fd, SHUT_RDWR);
                // A receiver that closed its stalled connection once its new one stood
                // is already waiting: that is a take-over, not a loss.
                if (auto next = watch ? watch->waiting() : std::nullopt) {
                    takingOver = std::move(next);
                    continue;
                }
                tellGone();
                continue; // the listener waits for the receiver to come back
            }
            stopReceiverAfterError(codec, sentStart, fd);
            tellGone();
            std::rethrow_exception(lost.cause);
        } catch (...) {
            stopReceiverAfterError(codec, sentStart, fd);
            tellGone();
            throw;
        }

        if (writer.sentPackets() == 0) {
            tellGone();
            throw DisplayStreamTcpTransportError::incompleteSequence();
        }
        const Bytes stopFrame = codec.encodeStop(makeStop(sentStart, queue.stopReason("end_of_stream")));
        try {
            sendFrame(stopFrame, fd);
        } catch (...) {
            tellGone();
            throw;
        }
        result.framedBytes += static_cast<std::int64_t>(stopFrame.size());
        ::shutdown(fd, SHUT_WR);
        tellGone();
        return result;
    }
}

DisplayStreamBinaryTcpServeResult DisplayStreamBinaryTcpServer::serveOnce(
    std::uint16_t port, const std::string& bindAddress, const DisplayStreamStart& start,
    const std::vector<DisplayStreamPacket>& packets, const DisplayStreamStop& stop, double timeout,
    const OnReady& onReady) const {
    if (!(timeout > 0)) {
        throw FrameError::timeout(timeout);
    }
    DisplayStreamContractCore::validateSequence(start, packets, stop);

    // Every frame is encoded before any socket exists.
    const DisplayStreamBinaryFrameCodec codec;
    std::vector<Bytes> frames;
    frames.reserve(packets.size() + 2);
    frames.push_back(codec.encodeStart(start));
    DisplayStreamBinaryTcpServeResult result;
    for (const auto& packet : packets) {
        frames.push_back(codec.encodePacket(packet));
        ++result.packetCount;
        result.keyframeCount += packet.isKeyframe ? 1 : 0;
        result.payloadBytes += packet.byteLength;
    }
    frames.push_back(codec.encodeStop(stop));

    Listener listener = makeServerSocket(port, bindAddress);
    result.port = listener.port;
    if (onReady) {
        onReady(listener.port);
    }
    pollfd entry{listener.fd.get(), POLLIN, 0};
    const double milliseconds = std::ceil(timeout * 1000);
    const int ready = ::poll(&entry, 1, static_cast<int>(std::clamp(milliseconds, 1.0, double(INT32_MAX))));
    if (ready == 0) {
        throw FrameError::timeout(timeout);
    }
    if (ready < 0) {
        throwPosix("poll(accept)", errno);
    }
    ShutdownOnClose client{platform::UniqueFd(::accept4(listener.fd.get(), nullptr, nullptr, SOCK_CLOEXEC))};
    if (!client.fd.valid()) {
        throwPosix("accept", errno);
    }
    configureTimeout(timeout, client.fd.get());
    for (const auto& frame : frames) {
        sendFrame(frame, client.fd.get());
        result.framedBytes += static_cast<std::int64_t>(frame.size());
    }
    ::shutdown(client.fd.get(), SHUT_WR);
    return result;
}

} // namespace quandrel
