#pragma once

#include "Platform/Network/NetworkError.hpp"
#include "Platform/Network/NetworkQueue.hpp"
#include "Platform/Network/TcpConnection.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel::platform {

struct ListenerState {
    enum class Kind { setup, ready, failed, cancelled };

    Kind kind = Kind::setup;
    std::optional<std::uint16_t> port; // ready: the bound port
    std::optional<NetworkError> error; // failed

    static ListenerState setup() { return {Kind::setup, std::nullopt, std::nullopt}; }
    static ListenerState ready(std::uint16_t port) { return {Kind::ready, port, std::nullopt}; }
    static ListenerState failed(NetworkError error) { return {Kind::failed, std::nullopt, std::move(error)}; }
    static ListenerState cancelled() { return {Kind::cancelled, std::nullopt, std::nullopt}; }

    bool operator==(const ListenerState&) const = default;
};

std::string_view toString(ListenerState::Kind kind);

// An IPv4 TCP listener with SO_REUSEADDR, owned through shared_ptr. Its state
// and new-connection handlers run on its queue. Bind and listen errors ("address
// in use") arrive as failed(error); a failed listener stays failed until
// cancelled. Accepted connections carry the listener's parameters and queue and
// are not started: the receiver installs its handlers, then calls start(). With
// no new-connection handler they are closed at once.
class TcpListener {
public:
    using StateHandler = std::function<void(const ListenerState& state)>;
    using NewConnectionHandler = std::function<void(std::shared_ptr<TcpConnection> connection)>;

    // Port 0 lets the system choose. `localAddress` is the IPv4 address to bind
    // ("0.0.0.0": every interface); another text throws NetworkError EINVAL.
    static std::shared_ptr<TcpListener> make(std::uint16_t port, TcpParameters parameters,
                                             std::shared_ptr<NetworkQueue> queue,
                                             std::string_view localAddress = "0.0.0.0");
    ~TcpListener(); // closes the socket without any callback
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    void setStateHandler(StateHandler handler);
    void setNewConnectionHandler(NewConnectionHandler handler);
    // Binds and listens. Later calls do nothing.
    void start();
    // Closes the socket; the state handler sees `cancelled` once and nothing is
    // called afterwards. Idempotent.
    void cancel();

    ListenerState state() const;
    std::optional<std::uint16_t> port() const; // once ready
    std::shared_ptr<NetworkQueue> queue() const;

    struct Impl;

private:
    explicit TcpListener(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> impl_;
};

} // namespace quandrel::platform
