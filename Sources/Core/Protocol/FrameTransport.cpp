#include "Core/Protocol/FrameTransport.hpp"

#include "Platform/Clock/Clock.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Text/Text.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quandrel {

namespace {

using platform::decimal;

std::string describe(FrameError::Case kind, const FrameError& e) {
    using C = FrameError::Case;
    switch (kind) {
    case C::invalidHost:
        return "Host must be an IPv4 address or localhost: " + e.host;
    case C::invalidLength:
        return "Frame payload length must be 1..." + decimal(FrameCodec::maxPayloadLength) + ", got " +
               decimal(e.length) + ".";
    case C::posix:
        return e.operation + " failed: " + std::strerror(e.code);
    case C::timeout:
        return "Timed out after " + platform::shortestDecimal(e.seconds) + " seconds waiting for TCP loopback.";
    case C::trailingBytes:
        return "Frame contains " + decimal(e.count) + " trailing bytes.";
    case C::truncatedPayload:
        return "Frame payload is incomplete: expected " + decimal(e.expected) + ", got " + decimal(e.actual) + ".";
    case C::missingLoopbackResult:
        return "TCP loopback finished without a result.";
    case C::truncatedHeader:
        return "Frame header is incomplete.";
    }
    return {};
}

std::uint32_t readBigEndian32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}

bool isValidLength(std::int64_t length) { return length >= 1 && length <= FrameCodec::maxPayloadLength; }

[[noreturn]] void throwPosix(const char* operation, int code) { throw FrameError::posix(operation, code); }

// One receive of up to `length` bytes; interruptions are retried, failures thrown.
// Returns 0 when the peer closed the connection.
std::size_t receiveSome(int socket, std::uint8_t* into, std::size_t length) {
    for (;;) {
        const ssize_t received = ::recv(socket, into, length, 0);
        if (received > 0) {
            return static_cast<std::size_t>(received);
        }
        if (received == 0) {
            return 0;
        }
        if (errno == EINTR) {
            continue;
        }
        throwPosix("recv", errno);
    }
}

void noteReceive(FramedPayloadReadTelemetry* telemetry) {
    if (telemetry == nullptr) {
        return;
    }
    if (!telemetry->firstByteAtNs) {
        telemetry->firstByteAtNs = platform::monotonicNanoseconds();
    }
    telemetry->receiveCallCount += 1;
}

Bytes readExact(std::size_t count, int socket, FramedPayloadReadTelemetry* telemetry) {
    Bytes buffer(count);
    std::size_t offset = 0;
    while (offset < count) {
        const std::size_t received = receiveSome(socket, buffer.data() + offset, count - offset);
        if (received == 0) {
            throw FrameError::truncatedPayload(static_cast<std::int64_t>(count),
                                                           static_cast<std::int64_t>(offset));
        }
        noteReceive(telemetry);
        offset += received;
    }
    return buffer;
}

// Reads the 4 header bytes without allocating and validates the length before
// anything of the payload is read or allocated.
std::size_t readValidatedHeader(int socket, FramedPayloadReadTelemetry* telemetry) {
    std::uint8_t header[FrameCodec::headerLength];
    std::size_t offset = 0;
    while (offset < sizeof header) {
        const std::size_t received = receiveSome(socket, header + offset, sizeof header - offset);
        if (received == 0) {
            throw FrameError::truncatedHeader();
        }
        noteReceive(telemetry);
        offset += received;
    }
    const std::int64_t length = readBigEndian32(header);
    if (!isValidLength(length)) {
        throw FrameError::invalidLength(length);
    }
    return static_cast<std::size_t>(length);
}

} // namespace

FrameError::FrameError(Case c) : kind(c) {}

void FrameError::describeSelf() { setDescription(describe(kind, *this)); }

FrameError FrameError::invalidHost(std::string host) {
    FrameError e(Case::invalidHost);
    e.host = std::move(host);
    e.describeSelf();
    return e;
}

FrameError FrameError::invalidLength(std::int64_t length) {
    FrameError e(Case::invalidLength);
    e.length = length;
    e.describeSelf();
    return e;
}

FrameError FrameError::posix(std::string operation, std::int32_t code) {
    FrameError e(Case::posix);
    e.operation = std::move(operation);
    e.code = code;
    e.describeSelf();
    return e;
}

FrameError FrameError::timeout(double seconds) {
    FrameError e(Case::timeout);
    e.seconds = seconds;
    e.describeSelf();
    return e;
}

FrameError FrameError::trailingBytes(std::int64_t count) {
    FrameError e(Case::trailingBytes);
    e.count = count;
    e.describeSelf();
    return e;
}

FrameError FrameError::truncatedPayload(std::int64_t expected, std::int64_t actual) {
    FrameError e(Case::truncatedPayload);
    e.expected = expected;
    e.actual = actual;
    e.describeSelf();
    return e;
}

FrameError FrameError::missingLoopbackResult() {
    FrameError e(Case::missingLoopbackResult);
    e.describeSelf();
    return e;
}

FrameError FrameError::truncatedHeader() {
    FrameError e(Case::truncatedHeader);
    e.describeSelf();
    return e;
}

bool FrameError::operator==(const FrameError& o) const {
    return kind == o.kind && host == o.host && operation == o.operation && code == o.code &&
           (seconds == o.seconds || (std::isnan(seconds) && std::isnan(o.seconds))) && length == o.length &&
           count == o.count && expected == o.expected && actual == o.actual;
}

// MARK: display-stream transport error

namespace {
std::string describeTransport(DisplayStreamTcpTransportError::Case kind, const std::string& text) {
    using C = DisplayStreamTcpTransportError::Case;
    switch (kind) {
    case C::invalidBinaryFrame:
    case C::invalidFrameOrder:
        return text;
    case C::unexpectedType:
        return "Unexpected display.stream TCP frame type: " + text + ".";
    case C::incompleteSequence:
        return "display.stream TCP transport requires start, at least one packet, and stop.";
    }
    return {};
}
} // namespace

DisplayStreamTcpTransportError::DisplayStreamTcpTransportError(Case kind, std::string text)
    : Error(describeTransport(kind, text)), kind(kind), text(std::move(text)) {}

DisplayStreamTcpTransportError DisplayStreamTcpTransportError::invalidBinaryFrame(std::string text) {
    return DisplayStreamTcpTransportError(Case::invalidBinaryFrame, std::move(text));
}

DisplayStreamTcpTransportError DisplayStreamTcpTransportError::invalidFrameOrder(std::string text) {
    return DisplayStreamTcpTransportError(Case::invalidFrameOrder, std::move(text));
}

DisplayStreamTcpTransportError DisplayStreamTcpTransportError::unexpectedType(std::string type) {
    return DisplayStreamTcpTransportError(Case::unexpectedType, std::move(type));
}

DisplayStreamTcpTransportError DisplayStreamTcpTransportError::incompleteSequence() {
    return DisplayStreamTcpTransportError(Case::incompleteSequence, {});
}

// MARK: codec

Bytes FrameCodec::encodePayload(ByteView payload) const {
    const auto n = static_cast<std::int64_t>(payload.size());
    if (!isValidLength(n)) {
        throw FrameError::invalidLength(n);
    }
    Bytes frame(headerLength + payload.size());
    frame[0] = static_cast<std::uint8_t>(n >> 24);
    frame[1] = static_cast<std::uint8_t>(n >> 16);
    frame[2] = static_cast<std::uint8_t>(n >> 8);
    frame[3] = static_cast<std::uint8_t>(n);
    std::memcpy(frame.data() + headerLength, payload.data(), payload.size());
    return frame;
}

Bytes FrameCodec::encodeJSON(const platform::Json& value) const {
    return encodePayload(bytesOf(platform::writeJson(value, platform::JsonWriteOptions::wire())));
}

std::int64_t FrameCodec::payloadLength(ByteView header) const {
    if (header.size() != headerLength) {
        throw FrameError::truncatedHeader();
    }
    const std::int64_t length = readBigEndian32(header.data());
    if (!isValidLength(length)) {
        throw FrameError::invalidLength(length);
    }
    return length;
}

Bytes FrameCodec::decodePayload(ByteView frame) const {
    if (frame.size() < headerLength) {
        throw FrameError::truncatedHeader();
    }
    const std::int64_t n = payloadLength(frame.first(headerLength));
    const auto present = static_cast<std::int64_t>(frame.size() - headerLength);
    if (present < n) {
        throw FrameError::truncatedPayload(n, present);
    }
    if (present > n) {
        throw FrameError::trailingBytes(present - n);
    }
    return Bytes(frame.begin() + headerLength, frame.end());
}

// MARK: socket helpers

int connectPollMilliseconds(double timeout) {
    const double milliseconds = std::ceil(timeout * 1000.0);
    if (!(milliseconds >= 1.0)) { // also NaN
        return 1;
    }
    if (milliseconds >= static_cast<double>(INT_MAX)) {
        return INT_MAX;
    }
    return static_cast<int>(milliseconds);
}

std::optional<timeval> socketTimeoutInterval(double timeout) {
    if (!(timeout > 0)) {
        return std::nullopt;
    }
    timeval interval{};
    const double whole = std::trunc(timeout);
    interval.tv_sec = whole >= 9.0e18 ? static_cast<time_t>(9'000'000'000'000'000'000LL) : static_cast<time_t>(whole);
    interval.tv_usec = static_cast<suseconds_t>((timeout - whole) * 1'000'000.0);
    return interval;
}

void configureSocketTimeout(double timeout, int socket) {
    const auto maybeInterval = socketTimeoutInterval(timeout);
    if (!maybeInterval) {
        return;
    }
    const timeval interval = *maybeInterval;
    if (::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &interval, sizeof interval) != 0) {
        throwPosix("setsockopt(SO_RCVTIMEO)", errno);
    }
    if (::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &interval, sizeof interval) != 0) {
        throwPosix("setsockopt(SO_SNDTIMEO)", errno);
    }
}

platform::UniqueFd connectToHost(std::string_view host, std::uint16_t port, double timeout) {
    platform::UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
    if (!socket.valid()) {
        throwPosix("socket", errno);
    }
    // No SO_NOSIGPIPE on Linux: every send passes MSG_NOSIGNAL instead.
    configureSocketTimeout(timeout, socket.get());

    std::string trimmed = platform::trimWhitespaceAndNewlines(host);
    if (trimmed == "localhost") {
        trimmed = "127.0.0.1";
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (::inet_pton(AF_INET, trimmed.c_str(), &address.sin_addr) != 1) {
        throw FrameError::invalidHost(std::string(host));
    }

    const int flags = ::fcntl(socket.get(), F_GETFL);
    if (flags < 0) {
        throwPosix("fcntl(F_GETFL)", errno);
    }
    if (::fcntl(socket.get(), F_SETFL, flags | O_NONBLOCK) < 0) {
        throwPosix("fcntl(F_SETFL)", errno);
    }
    struct RestoreFlags {
        int fd;
        int flags;
        ~RestoreFlags() { ::fcntl(fd, F_SETFL, flags); }
    } restore{socket.get(), flags};

    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // A signal during connect leaves the connection going on in the background,
        // as EINPROGRESS does: both are waited for, within the one deadline.
        if (errno != EINPROGRESS && errno != EINTR) {
            throwPosix("connect", errno);
        }
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(connectPollMilliseconds(timeout));
        int polled = 0;
        for (;;) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd ready{socket.get(), POLLOUT, 0};
            polled = ::poll(&ready, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
            if (polled >= 0 || errno != EINTR) {
                break;
            }
        }
        if (polled == 0) {
            throw FrameError::timeout(timeout);
        }
        if (polled < 0) {
            throwPosix("poll", errno);
        }
        int pending = 0;
        socklen_t length = sizeof pending;
        if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &pending, &length) != 0) {
            throwPosix("getsockopt(SO_ERROR)", errno);
        }
        if (pending != 0) {
            throwPosix("connect", pending);
        }
    }
    return socket;
}

void writeAll(ByteView bytes, int socket) {
    std::size_t written = 0;
    writeAll(bytes, socket, written);
}

void writeAll(ByteView bytes, int socket, std::size_t& written) {
    written = 0;
    while (written < bytes.size()) {
        const ssize_t sent = platform::sendNoSignal(socket, bytes.data() + written, bytes.size() - written);
        if (sent < 0 && errno == EINTR) {
            continue; // a signal handler ran before anything was sent
        }
        if (sent <= 0) {
            throwPosix("send", errno);
        }
        written += static_cast<std::size_t>(sent);
    }
}

Bytes readExactByteCount(std::size_t count, int socket) { return readExact(count, socket, nullptr); }

Bytes readExactByteCountWithTelemetry(std::size_t count, int socket, FramedPayloadReadTelemetry& telemetry) {
    return readExact(count, socket, &telemetry);
}

Bytes readFramedPayload(const FrameCodec& /*codec*/, int socket) {
    const std::size_t length = readValidatedHeader(socket, nullptr);
    return readExact(length, socket, nullptr);
}

Bytes readFramedPayload(const FrameCodec& /*codec*/, int socket, FramedPayloadReadTelemetry& telemetry) {
    const std::size_t length = readValidatedHeader(socket, &telemetry);
    return readExact(length, socket, &telemetry);
}

TimedFramedPayload readFramedPayloadWithTelemetry(const FrameCodec& /*codec*/, int socket) {
    FramedPayloadReadTelemetry telemetry;
    const std::size_t length = readValidatedHeader(socket, &telemetry);
    TimedFramedPayload result;
    result.payload = readExact(length, socket, &telemetry);
    result.completedAtNs = platform::monotonicNanoseconds();
    result.firstByteAtNs = telemetry.firstByteAtNs.value_or(result.completedAtNs);
    result.receiveCallCount = telemetry.receiveCallCount;
    return result;
}

} // namespace quandrel
