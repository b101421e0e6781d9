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

// Carries a worker's outcome to the thread that waits for it.
template <class Value> class LockedResultBox {
public:
    void store(Value value) {
        std::lock_guard lock(mutex_);
        if (!outcome_) {
            outcome_.emplace(std::in_place_index<0>, std::move(value));
        }
    }
    void storeError(std::exception_ptr error) {
        std::lock_guard lock(mutex_);
        if (!outcome_) {
            outcome_.emplace(std::in_place_index<1>, std::move(error));
        }
    }
    bool isEmpty() const {
        std::lock_guard lock(mutex_);
        return !outcome_.has_value();
    }
    // The stored value, or the stored error rethrown, or missingLoopbackResult.
    Value take() {
        std::optional<std::variant<Value, std::exception_ptr>> outcome;
        {
            std::lock_guard lock(mutex_);
            outcome.swap(outcome_);
        }
        if (!outcome) {
            throw FrameError::missingLoopbackResult();
        }
        if (outcome->index() == 1) {
            std::rethrow_exception(std::get<1>(*outcome));
        }
        return std::move(std::get<0>(*outcome));
    }

private:
    mutable std::mutex mutex_;
    std::optional<std::variant<Value, std::exception_ptr>> outcome_;
};

// A listening socket on 127.0.0.1 with a port the system chose.
struct LoopbackServerSocket {
    platform::UniqueFd fileDescriptor;
    std::uint16_t port = 0;
};

LoopbackServerSocket makeServerSocket();
platform::UniqueFd connectToServer(std::uint16_t port);
// The same, with the send and receive time-out of a run, so a silent peer
// cannot hold the caller in recv for ever.
platform::UniqueFd connectToServer(std::uint16_t port, double timeout);

// The serving side of a one-shot loopback run. It owns the listening socket and
// every connection it accepted, so that the caller can wake a blocked worker
// (shutdown) without closing a descriptor the worker may still use: descriptors
// are closed only by their owner, under the lock that cancel() takes.
class LoopbackServingSide : public std::enable_shared_from_this<LoopbackServingSide> {
public:
    // One accepted connection; closed when it goes out of scope.
    class Connection {
    public:
        Connection(std::shared_ptr<LoopbackServingSide> side, int fd) : side_(std::move(side)), fd_(fd) {}
        ~Connection();
        Connection(Connection&& other) noexcept : side_(std::move(other.side_)), fd_(std::exchange(other.fd_, -1)) {}
        Connection& operator=(Connection&&) = delete;
        Connection(const Connection&) = delete;
        Connection& operator=(const Connection&) = delete;
        int fd() const { return fd_; }
        void close();

    private:
        std::shared_ptr<LoopbackServingSide> side_;
        int fd_ = -1;
    };

    static std::shared_ptr<LoopbackServingSide> make(); // makeServerSocket()
    ~LoopbackServingSide();
    LoopbackServingSide(const LoopbackServingSide&) = delete;
    LoopbackServingSide& operator=(const LoopbackServingSide&) = delete;

    std::uint16_t port() const { return port_; }
    // Blocks until one client connects. Fails with posix("accept", ...) and, once
    // the caller gave up, with posix("accept", ECANCELED).
    Connection accept();
    // Wakes every blocked accept, send and recv of this side; later accepts fail.
    void cancel();
    bool isCancelled() const;

private:
    explicit LoopbackServingSide(LoopbackServerSocket socket);
    void closeConnection(int fd);

    mutable std::mutex mutex_;
    platform::UniqueFd listener_;
    std::uint16_t port_ = 0;
    std::set<int> connections_;
    bool cancelled_ = false;
};

// The one-shot loopback run: the serving side on a global worker, the client
// side on the caller's thread, then a bounded wait for the serving side's result.
// Whatever way the run ends, the serving side is woken so no worker stays
// blocked on its sockets.
template <class Value>
Value runOneShotLoopback(double timeout, std::function<Value(LoopbackServingSide&)> serve,
                         const std::function<void(std::uint16_t port)>& client) {
    auto side = LoopbackServingSide::make();
    auto box = std::make_shared<LockedResultBox<Value>>();
    auto done = std::make_shared<platform::DispatchSemaphore>(0);
    platform::dispatchGlobal(platform::QualityOfService::userInitiated, [side, box, done, serve] {
        try {
            box->store(serve(*side));
        } catch (...) {
            box->storeError(std::current_exception());
        }
        done->signal();
    });
    struct WakeServingSide {
        LoopbackServingSide& side;
        ~WakeServingSide() { side.cancel(); }
    } wake{*side};

    client(side->port());
    const double bounded = std::isfinite(timeout) ? std::clamp(timeout, 0.0, 86'400.0 * 365) : 0.0;
    const auto deadline =
        std::chrono::steady_clock::now() +
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(bounded));
    if (!done->waitUntil(deadline)) {
        throw FrameError::timeout(timeout);
    }
    return box->take();
}

} // namespace quandrel
