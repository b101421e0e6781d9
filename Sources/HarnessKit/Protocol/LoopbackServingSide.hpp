#pragma once

// The serving side of the loopback runs the harness and the tests make against
// the product's clients: a listening socket on 127.0.0.1, its accepted
// connections, and the one-shot run around them. Not part of the application.

#include "Core/Protocol/FrameTransport.hpp"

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
#include <utility>
#include <variant>

namespace quandrel {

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
        Connection(Connection&& other) noexcept
            : side_(std::move(other.side_)), fd_(std::exchange(other.fd_, -1)) {}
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
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(bounded));
    if (!done->waitUntil(deadline)) {
        throw FrameError::timeout(timeout);
    }
    return box->take();
}

} // namespace quandrel
