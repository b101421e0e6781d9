#pragma once

// A peer on 127.0.0.1 that accepts one connection and plays a script on it:
// by default it writes what the test gives it and then closes (or stays open
// until the test lets it go).

#include "Core/Protocol/FrameTransport.hpp"
#include "HarnessKit/Protocol/LoopbackServingSide.hpp"

#include <sys/socket.h>

#include <atomic>
#include <functional>
#include <future>
#include <thread>
#include <vector>

namespace quandrel::testing {

class ScriptedPeer {
public:
    // Runs on the peer's thread with the accepted socket; `released` becomes
    // ready on release() or destruction.
    using Script = std::function<void(int socket, const std::shared_future<void>& released)>;

    explicit ScriptedPeer(Script script)
        : side_(LoopbackServingSide::make()), released_(release_.get_future().share()) {
        thread_ = std::thread([this, script = std::move(script)] {
            try {
                auto connection = side_->accept();
                script(connection.fd(), released_);
                finish(connection.fd());
            } catch (...) {
            }
        });
    }
    // Each element is written with one send; `holdOpen` keeps the connection
    // until release().
    explicit ScriptedPeer(std::vector<Bytes> writes, bool holdOpen = false)
        : ScriptedPeer(
              [writes = std::move(writes), holdOpen](int socket, const std::shared_future<void>& released) {
                  for (const auto& bytes : writes) {
                      writeAll(bytes, socket);
                  }
                  if (holdOpen) {
                      released.wait();
                  }
              }) {}
    ~ScriptedPeer() {
        release();
        side_->cancel();
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    std::uint16_t port() const { return side_->port(); }
    void release() {
        if (!releasedOnce_.exchange(true)) {
            release_.set_value();
        }
    }
    // Bytes the client sent that the script did not read itself.
    std::size_t unreadBytesFromClient() {
        release();
        side_->cancel();
        if (thread_.joinable()) {
            thread_.join();
        }
        return drained_;
    }

private:
    // Ends the sending side, then reads until the client closes, so closing never
    // resets a connection whose last bytes the client has not read yet.
    void finish(int fd) {
        ::shutdown(fd, SHUT_WR);
        std::uint8_t sink[4096];
        for (;;) {
            const ssize_t n = ::recv(fd, sink, sizeof sink, 0);
            if (n <= 0) {
                break;
            }
            drained_ += static_cast<std::size_t>(n);
        }
    }

    std::shared_ptr<LoopbackServingSide> side_;
    std::promise<void> release_;
    std::shared_future<void> released_;
    std::atomic<bool> releasedOnce_{false};
    std::size_t drained_ = 0;
    std::thread thread_;
};

inline Bytes framed(ByteView payload) {
    return FrameCodec{}.encodePayload(payload);
}
inline Bytes framedJson(const platform::Json& json) {
    return FrameCodec{}.encodeJSON(json);
}

} // namespace quandrel::testing
