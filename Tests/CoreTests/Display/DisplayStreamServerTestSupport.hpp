#pragma once

// A receiving side for the display-stream server tests: sockets on the
// loopback range and a small reader of the binary frames, written from the
// frame layout (length, kind, metadata length, metadata, raw payload).

#include "Platform/Json/Json.hpp"
#include "Platform/Sockets/Sockets.hpp"
#include "Core/Display/DisplayStreamBinaryTcpServer.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <future>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <vector>

namespace quandrel::testing {

struct ReceivedFrame {
    std::uint32_t lengthField = 0;
    std::uint8_t kind = 0;
    platform::Json metadata;
    Bytes raw;

    std::string type() const { return metadata.value("type", std::string()); }
};

// Connects to 127.0.0.1:port from `source` (any 127/8 address); a 5 s receive
// time-out keeps a broken test from hanging.
inline platform::UniqueFd connectFrom(std::uint16_t port, const char* source = "127.0.0.1") {
    platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &local.sin_addr);
    EXPECT_EQ(::bind(fd.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local), 0)
        << std::strerror(errno);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    EXPECT_EQ(::connect(fd.get(), reinterpret_cast<const sockaddr*>(&remote), sizeof remote), 0)
        << std::strerror(errno);
    const timeval limit{5, 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    return fd;
}

// Reads exactly n bytes; false when the connection ended (or failed) first.
inline bool readExactly(int fd, std::uint8_t* into, std::size_t n) {
    std::size_t offset = 0;
    while (offset < n) {
        const ssize_t got = ::recv(fd, into + offset, n - offset, 0);
        if (got <= 0) {
            return false;
        }
        offset += static_cast<std::size_t>(got);
    }
    return true;
}

// The next frame, or none when the connection ended.
inline std::optional<ReceivedFrame> readFrame(int fd) {
    std::uint8_t header[4];
    if (!readExactly(fd, header, 4)) {
        return std::nullopt;
    }
    ReceivedFrame frame;
    frame.lengthField = (std::uint32_t{header[0]} << 24) | (std::uint32_t{header[1]} << 16) |
                        (std::uint32_t{header[2]} << 8) | header[3];
    Bytes body(frame.lengthField);
    EXPECT_TRUE(readExactly(fd, body.data(), body.size()));
    EXPECT_GE(body.size(), 5u);
    frame.kind = body[0];
    const std::uint32_t metadataLength = (std::uint32_t{body[1]} << 24) | (std::uint32_t{body[2]} << 16) |
                                         (std::uint32_t{body[3]} << 8) | body[4];
    EXPECT_LE(5u + metadataLength, body.size());
    frame.metadata = platform::parseJsonObject(
        std::string_view(reinterpret_cast<const char*>(body.data() + 5), metadataLength));
    frame.raw.assign(body.begin() + 5 + metadataLength, body.end());
    return frame;
}

// Every frame up to the end of the connection.
inline std::vector<ReceivedFrame> readAllFrames(int fd) {
    std::vector<ReceivedFrame> frames;
    while (auto frame = readFrame(fd)) {
        frames.push_back(std::move(*frame));
    }
    return frames;
}

inline std::vector<std::string> typesOf(const std::vector<ReceivedFrame>& frames) {
    std::vector<std::string> types;
    for (const auto& frame : frames) {
        types.push_back(frame.type());
    }
    return types;
}

// Sum of the length fields plus 4 per frame: what the server counts as framed bytes.
inline std::int64_t framedBytesOf(const std::vector<ReceivedFrame>& frames) {
    std::int64_t total = 0;
    for (const auto& frame : frames) {
        total += frame.lengthField + 4;
    }
    return total;
}

// True when the peer closed the connection (EOF or reset) within the receive time-out.
inline bool closedByPeer(int fd) {
    std::uint8_t byte = 0;
    const ssize_t got = ::recv(fd, &byte, 1, 0);
    return got == 0 || (got < 0 && (errno == ECONNRESET || errno == EPIPE));
}

// A server call running on its own thread; `port()` waits for onReady.
template <class Result> class ServerRun {
public:
    template <class Serve> explicit ServerRun(Serve serve) {
        auto ready = std::make_shared<std::promise<std::uint16_t>>();
        portFuture_ = ready->get_future();
        result_ = std::async(std::launch::async, [serve = std::move(serve), ready]() mutable {
            bool told = false;
            try {
                return serve([ready, &told](std::uint16_t port) {
                    told = true;
                    ready->set_value(port);
                });
            } catch (...) {
                if (!told) {
                    ready->set_exception(std::current_exception());
                }
                throw;
            }
        });
    }
    std::uint16_t port() {
        if (!port_) {
            port_ = portFuture_.get();
        }
        return *port_;
    }
    Result get() { return result_.get(); }
    bool finishedWithin(std::chrono::milliseconds limit) {
        return result_.wait_for(limit) == std::future_status::ready;
    }

private:
    std::future<std::uint16_t> portFuture_;
    std::optional<std::uint16_t> port_;
    std::future<Result> result_;
};

} // namespace quandrel::testing
