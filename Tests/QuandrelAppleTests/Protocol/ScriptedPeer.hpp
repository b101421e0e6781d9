#pragma once

// A peer on 127.0.0.1 that accepts one connection, writes what the test gives
// it and then closes (or stays open until the test lets it go).

#include "QuandrelApple/Protocol/FileTransferFrameTransport.hpp"

#include <sys/socket.h>

#include <future>
#include <thread>
#include <vector>

namespace quandrel::testing {

class ScriptedPeer {
public:
    // Each element is written with one send; `holdOpen` keeps the connection
    // until release() or destruction.
    explicit ScriptedPeer(std::vector<Bytes> writes, bool holdOpen = false)
        : side_(LoopbackServingSide::make()), released_(release_.get_future().share()) {
        thread_ = std::thread([this, writes = std::move(writes), holdOpen] {
            try {
                auto connection = side_->accept();
                for (const auto& bytes : writes) {
                    writeAll(bytes, connection.fd());
                }
                if (holdOpen) {
                    released_.wait();
                }
                finish(connection.fd());
            } catch (...) {
            }
        });
    }
    ~ScriptedPeer() {
        release();
        side_->cancel();
        thread_.join();
    }
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    std::uint16_t port() const { return side_->port(); }
    void release() {
        if (!releasedOnce_) {
            releasedOnce_ = true;
            release_.set_value();
        }
    }

private:
    // Ends the sending side, then reads until the client closes, so closing never
    // resets a connection whose last bytes the client has not read yet.
    static void finish(int fd) {
        ::shutdown(fd, SHUT_WR);
        std::uint8_t sink[4096];
        while (::recv(fd, sink, sizeof sink, 0) > 0) {
        }
    }

    std::shared_ptr<LoopbackServingSide> side_;
    std::promise<void> release_;
    std::shared_future<void> released_;
    bool releasedOnce_ = false;
    std::thread thread_;
};

inline Bytes framed(ByteView payload) {
    return FileTransferFrameCodec{}.encodePayload(payload);
}
inline Bytes framedJson(const platform::Json& json) {
    return FileTransferFrameCodec{}.encodeJSON(json);
}

} // namespace quandrel::testing
