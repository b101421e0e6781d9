#pragma once

#include "Platform/Core/Bytes.hpp"
#include "Platform/Network/NetworkEndpoint.hpp"
#include "Platform/Network/NetworkError.hpp"
#include "Platform/Network/NetworkQueue.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel::platform {

// TCP keep-alive: whatever is in flight, the connection fails once nothing at all came
// from the peer for idleSeconds + intervalSeconds x count; short drops in between
// restart that time, and data stalled by one goes out soon after it ends. An idle
// connection probes within 2 s of silence and then every second (never later than
// `idleSeconds` and `intervalSeconds`), so that a link back for a moment is heard.
struct TcpKeepAlive {
    int idleSeconds = 10;
    int intervalSeconds = 5;
    int count = 3;

    bool operator==(const TcpKeepAlive&) const = default;
};

// Options of TCP connections and listeners. Everything is IPv4 only.
struct TcpParameters {
    std::optional<TcpKeepAlive> keepAlive;            // absent: keep-alive off
    std::optional<std::string> requiredInterfaceName; // bind to this interface (SO_BINDTODEVICE)
    // Bytes handed to send() and not yet written that a connection may hold; the
    // send that would pass it fails the connection with ENOBUFS. Absent: no cap.
    std::optional<std::size_t> maximumQueuedSendBytes;

    bool operator==(const TcpParameters&) const = default;
};

// The life of a connection. `waiting` is not final: the connection retries
// until it is ready or cancelled, and the caller's deadline decides. `failed`
// ends the traffic but still awaits cancel(); `cancelled` is the last state.
struct ConnectionState {
    enum class Kind { setup, preparing, waiting, ready, failed, cancelled };

    Kind kind = Kind::setup;
    std::optional<NetworkError> error; // waiting and failed

    static ConnectionState setup() { return {Kind::setup, std::nullopt}; }
    static ConnectionState preparing() { return {Kind::preparing, std::nullopt}; }
    static ConnectionState waiting(NetworkError error) { return {Kind::waiting, std::move(error)}; }
    static ConnectionState ready() { return {Kind::ready, std::nullopt}; }
    static ConnectionState failed(NetworkError error) { return {Kind::failed, std::move(error)}; }
    static ConnectionState cancelled() { return {Kind::cancelled, std::nullopt}; }

    bool operator==(const ConnectionState&) const = default;
};

std::string_view toString(ConnectionState::Kind kind);

class TcpListener;

// One TCP connection, owned through shared_ptr. Every callback runs on the
// connection's queue, one at a time; the layer's own callbacks hold the
// connection weakly. Destroying it closes the socket without any callback;
// cancel() is the orderly end.
//
// Connecting: preparing, then ready, or waiting(error) while the peer refuses,
// the route or interface is missing or the name does not resolve (retried about
// every second), or failed(error) for anything final; a `denied` error (EPERM,
// EACCES) is always final.
class TcpConnection {
public:
    using StateHandler = std::function<void(const ConnectionState& state)>;
    using SendCompletion = std::function<void(std::optional<NetworkError> error)>;
    using ReceiveCompletion =
        std::function<void(Bytes content, bool isComplete, std::optional<NetworkError> error)>;

    // The bytes lie in the connection's own read buffer and are valid only until the
    // completion returns. The connection is done with them: the reader may overwrite
    // them (a channel decrypts its records there).
    using InPlaceReceiveCompletion = std::function<void(std::span<std::uint8_t> content, bool isComplete,
                                                        std::optional<NetworkError> error)>;

    static constexpr std::size_t maximumReceiveLength = 65'536;
    // The connection reads ahead into a buffer of this size.
    static constexpr std::size_t maximumInPlaceReceiveLength = 262'144;

    static std::shared_ptr<TcpConnection> make(NetworkEndpoint endpoint, TcpParameters parameters,
                                               std::shared_ptr<NetworkQueue> queue);
    ~TcpConnection();
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;

    // For an accepted connection, the peer's address.
    const NetworkEndpoint& endpoint() const;
    const TcpParameters& parameters() const;
    std::shared_ptr<NetworkQueue> queue() const;

    // Replaces the state handler (empty removes it); a state that arrives while
    // none is set is dropped.
    void setStateHandler(StateHandler handler);

    // Connects (or, accepted, becomes ready). Later calls do nothing.
    void start();
    // The same on another queue (an accepted connection leaving its listener's
    // queue). A connection not started yet moves its socket to that queue's
    // context; throws std::invalid_argument for no queue.
    void start(std::shared_ptr<NetworkQueue> queue);

    // Closes the connection. Idempotent. The state handler then sees
    // `cancelled` once, and nothing else is called afterwards: pending send and
    // receive completions are dropped, so a waiter must also end on `cancelled`.
    // Called on the connection's queue the cut is exact; from another thread a
    // callback already under way may still finish.
    void cancel();

    // Queues the bytes; they leave after every earlier send, in call order. Never
    // blocks and never calls back before returning. Sends before ready wait for
    // it. The completion (optional) runs on the queue when the bytes were handed
    // to the system, or with the error that ended the connection.
    void send(Bytes content, SendCompletion completion = {});

    // Delivers between `minimum` and `maximum` bytes (1 <= minimum <= maximum <=
    // 65,536, else std::invalid_argument). Fewer than `minimum` only with the
    // end of the stream (`isComplete`, possibly empty) or an error. Receives are
    // served in call order.
    void receive(std::size_t minimum, std::size_t maximum, ReceiveCompletion completion);
    // receive() without a copy or an allocation, for a reader that parses the
    // stream as it comes: up to maximumInPlaceReceiveLength bytes, served in call
    // order with receive().
    void receiveInPlace(std::size_t minimum, std::size_t maximum, InPlaceReceiveCompletion completion);

    // Puts bytes already received back in front of the stream: later receives
    // deliver them before anything read from the socket afterwards (a reader that
    // read past its own message hands the rest on to the next owner).
    void returnReceived(Bytes content);

    ConnectionState state() const;
    // Turns on keep-alive, and the same bound on unacknowledged data, for a connection
    // made without them that goes on as a long-lived one (a discovery exchange's
    // connection kept as the workspace's). Applied on the queue; a connection no
    // longer open ignores it. parameters() stays as made.
    void enableKeepAlive(TcpKeepAlive keepAlive);
    // Bytes handed to send() that are not yet written.
    std::size_t queuedSendBytes() const;
    // IPv4 addresses of both ends, once ready.
    std::optional<HostPortEndpoint> localEndpoint() const;
    std::optional<HostPortEndpoint> remoteEndpoint() const;

    struct Impl;

private:
    friend class TcpListener;
    explicit TcpConnection(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> impl_;
};

} // namespace quandrel::platform
