#pragma once

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Dispatch/Dispatch.hpp"
#include "Platform/Json/JsonFwd.hpp"
#include "Platform/Sockets/Sockets.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <sys/time.h>
#include <variant>

namespace quandrel {

// The one error of the framing and of the blocking socket helpers.
class FrameError : public Error {
public:
    enum class Case {
        invalidHost,
        invalidLength,
        posix,
        timeout,
        trailingBytes,
        truncatedPayload,
        missingLoopbackResult,
        truncatedHeader,
    };

    Case kind;
    std::string host;        // invalidHost
    std::string operation;   // posix
    std::int32_t code = 0;   // posix
    double seconds = 0;      // timeout
    std::int64_t length = 0; // invalidLength
    std::int64_t count = 0;  // trailingBytes
    std::int64_t expected = 0;
    std::int64_t actual = 0;

    static FrameError invalidHost(std::string host);
    static FrameError invalidLength(std::int64_t length);
    static FrameError posix(std::string operation, std::int32_t code);
    static FrameError timeout(double seconds);
    static FrameError trailingBytes(std::int64_t count);
    static FrameError truncatedPayload(std::int64_t expected, std::int64_t actual);
    static FrameError missingLoopbackResult();
    static FrameError truncatedHeader();

    bool operator==(const FrameError& other) const;

private:
    explicit FrameError(Case c);
    void describeSelf();
};

// The errors of the display-stream transports (the binary and JSON receivers and
// the display-stream server).
class DisplayStreamTcpTransportError : public Error {
public:
    enum class Case { invalidBinaryFrame, invalidFrameOrder, unexpectedType, incompleteSequence };

    Case kind;
    std::string text; // the message of the first two cases, the frame type of unexpectedType

    static DisplayStreamTcpTransportError invalidBinaryFrame(std::string text);
    static DisplayStreamTcpTransportError invalidFrameOrder(std::string text);
    static DisplayStreamTcpTransportError unexpectedType(std::string type);
    static DisplayStreamTcpTransportError incompleteSequence();

    bool operator==(const DisplayStreamTcpTransportError& other) const {
        return kind == other.kind && text == other.text;
    }

private:
    DisplayStreamTcpTransportError(Case kind, std::string text);
};

// 4-byte big-endian length framing; payloads of 1 to 1 MiB.
struct FrameCodec {
    static constexpr std::size_t headerLength = 4;
    static constexpr std::int64_t maxPayloadLength = 1'048'576;

    Bytes encodePayload(ByteView payload) const;
    // Encodes with the wire-default JSON style, then frames.
    Bytes encodeJSON(const platform::Json& value) const;
    std::int64_t payloadLength(ByteView header) const;
    Bytes decodePayload(ByteView frame) const;
};

struct TimedFramedPayload {
    Bytes payload;
    std::uint64_t firstByteAtNs = 0;
    std::uint64_t completedAtNs = 0;
    std::int64_t receiveCallCount = 0;
};

struct FramedPayloadReadTelemetry {
    std::optional<std::uint64_t> firstByteAtNs;
    std::int64_t receiveCallCount = 0;
};

// Blocking socket helpers; each runs on its caller's thread.
// A connected IPv4 TCP socket ("localhost" or a dotted quad only) with its
// send and receive time-outs set.
platform::UniqueFd connectToHost(std::string_view host, std::uint16_t port, double timeout);
void configureSocketTimeout(double timeout, int socket);
void writeAll(ByteView bytes, int socket);
// The same, counting into `written` the bytes handed to the socket so far, so a
// caller can tell a failure before the first byte from one inside a frame.
void writeAll(ByteView bytes, int socket, std::size_t& written);
Bytes readExactByteCount(std::size_t count, int socket);
Bytes readExactByteCountWithTelemetry(std::size_t count, int socket, FramedPayloadReadTelemetry& telemetry);
Bytes readFramedPayload(const FrameCodec& codec, int socket);
// The same, noting each receive in `telemetry` as it happens: after a failure its
// receiveCallCount tells whether bytes of the frame were consumed (the stream is
// then out of step) or none were.
Bytes readFramedPayload(const FrameCodec& codec, int socket, FramedPayloadReadTelemetry& telemetry);
TimedFramedPayload readFramedPayloadWithTelemetry(const FrameCodec& codec, int socket);

// The send and receive time-out a socket gets: none unless the time-out is above 0.
std::optional<timeval> socketTimeoutInterval(double timeout);
// The milliseconds a connect waits for: max(1, ceil(timeout * 1000)).
int connectPollMilliseconds(double timeout);

} // namespace quandrel
