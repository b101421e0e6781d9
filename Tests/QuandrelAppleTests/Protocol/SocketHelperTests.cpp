#include "QuandrelApple/Protocol/FileTransferFrameTransport.hpp"

#include "Platform/Sockets/Sockets.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>

using namespace quandrel;

namespace {

template <class F> FileTransferFrameError errorOf(F&& f) {
    try {
        f();
    } catch (const FileTransferFrameError& e) {
        return e;
    }
    ADD_FAILURE() << "no FileTransferFrameError";
    return FileTransferFrameError::missingLoopbackResult();
}

// A loopback peer that accepts one connection and runs `behaviour` on it.
class Peer {
public:
    explicit Peer(std::function<void(int)> behaviour) : server_(makeServerSocket()) {
        thread_ = std::thread([this, behaviour] {
            platform::UniqueFd connection(::accept(server_.fileDescriptor.get(), nullptr, nullptr));
            if (connection.valid()) {
                behaviour(connection.get());
            }
        });
    }
    ~Peer() {
        platform::shutdownBoth(server_.fileDescriptor.get());
        thread_.join();
    }
    std::uint16_t port() const { return server_.port; }

private:
    LoopbackServerSocket server_;
    std::thread thread_;
};

void sendBytes(int fd, const Bytes& bytes) { writeAll(bytes, fd); }

} // namespace

TEST(FramedRead, PeerClosingEarlyGivesTheSpecifiedErrors) {
    struct Case {
        const char* name;
        Bytes sent;
        FileTransferFrameError expected;
    };
    const Case cases[] = {
        {"closes at once", {}, FileTransferFrameError::truncatedHeader()},
        {"two header bytes", {0, 0}, FileTransferFrameError::truncatedHeader()},
        {"three of eight payload bytes", {0, 0, 0, 8, 1, 2, 3}, FileTransferFrameError::truncatedPayload(8, 3)},
        {"all-ones header", {0xFF, 0xFF, 0xFF, 0xFF, 1}, FileTransferFrameError::invalidLength(4'294'967'295LL)},
        {"zero header", {0, 0, 0, 0}, FileTransferFrameError::invalidLength(0)},
    };
    for (const auto& c : cases) {
        Peer peer([&](int fd) { sendBytes(fd, c.sent); });
        auto socket = connectToHost("127.0.0.1", peer.port(), 5);
        EXPECT_EQ(errorOf([&] { readFramedPayload(FileTransferFrameCodec{}, socket.get()); }), c.expected) << c.name;
    }
}

TEST(FramedRead, ReadsConsecutiveFramesAndTimesThem) {
    FileTransferFrameCodec codec;
    Bytes both = codec.encodePayload(bytesOf("first"));
    const Bytes second = codec.encodePayload(bytesOf("second frame"));
    both.insert(both.end(), second.begin(), second.end());
    Peer peer([&](int fd) { sendBytes(fd, both); });
    auto socket = connectToHost("localhost", peer.port(), 5);
    EXPECT_EQ(stringOf(readFramedPayload(codec, socket.get())), "first");
    const auto timed = readFramedPayloadWithTelemetry(codec, socket.get());
    EXPECT_EQ(stringOf(timed.payload), "second frame");
    EXPECT_EQ(timed.receiveCallCount, 2); // header, then payload
    EXPECT_LE(timed.firstByteAtNs, timed.completedAtNs);
    EXPECT_GT(timed.firstByteAtNs, 0u);
}

TEST(FramedRead, TelemetryCountsEveryReceiveThatReturnedData) {
    Peer peer([&](int fd) {
        sendBytes(fd, Bytes{0, 0});
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        sendBytes(fd, Bytes{0, 3, 'a'});
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        sendBytes(fd, Bytes{'b', 'c'});
    });
    auto socket = connectToHost("127.0.0.1", peer.port(), 5);
    const auto timed = readFramedPayloadWithTelemetry(FileTransferFrameCodec{}, socket.get());
    EXPECT_EQ(stringOf(timed.payload), "abc");
    EXPECT_EQ(timed.receiveCallCount, 4);
    EXPECT_LT(timed.firstByteAtNs, timed.completedAtNs);
}

TEST(FramedRead, ReceiveTimeOutIsAPosixRecvError) {
    Peer peer([&](int fd) {
        char byte;
        ::recv(fd, &byte, 1, 0); // hold the connection open until the client leaves
    });
    auto socket = connectToHost("127.0.0.1", peer.port(), 0.05);
    EXPECT_EQ(errorOf([&] { readFramedPayload(FileTransferFrameCodec{}, socket.get()); }),
              FileTransferFrameError::posix("recv", EAGAIN));
}

TEST(ConnectToHost, AcceptsOnlyLocalhostAndDottedQuads) {
    Peer peer([](int) {});
    auto socket = connectToHost(" localhost\n", peer.port(), 5);
    sockaddr_in remote{};
    socklen_t length = sizeof remote;
    ASSERT_EQ(::getpeername(socket.get(), reinterpret_cast<sockaddr*>(&remote), &length), 0);
    EXPECT_EQ(remote.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    EXPECT_EQ(ntohs(remote.sin_port), peer.port());

    const std::size_t before = platform::openDescriptorCount();
    for (const char* host : {"LOCALHOST", "::1", "host.example", "", "127.1"}) {
        const auto error = errorOf([&] { connectToHost(host, 9, 1); });
        EXPECT_EQ(error, FileTransferFrameError::invalidHost(host)) << host;
    }
    EXPECT_EQ(platform::openDescriptorCount(), before);
}

TEST(ConnectToHost, RefusedConnectionIsAPosixConnectErrorAndLeaksNothing) {
    std::uint16_t port;
    {
        auto server = makeServerSocket(); // bound and closed again: nothing listens there now
        port = server.port;
    }
    const std::size_t before = platform::openDescriptorCount();
    const auto error = errorOf([&] { connectToHost("127.0.0.1", port, 2); });
    EXPECT_EQ(error, FileTransferFrameError::posix("connect", ECONNREFUSED));
    EXPECT_EQ(platform::openDescriptorCount(), before);
}

TEST(ConnectToHost, PollWaitAndSocketTimeOuts) {
    EXPECT_EQ(connectPollMilliseconds(0.0004), 1);
    EXPECT_EQ(connectPollMilliseconds(2.5), 2500);
    EXPECT_EQ(connectPollMilliseconds(0), 1);
    EXPECT_EQ(connectPollMilliseconds(-3), 1);
    EXPECT_EQ(connectPollMilliseconds(std::nan("")), 1);

    const auto split = socketTimeoutInterval(1.25);
    ASSERT_TRUE(split.has_value());
    EXPECT_EQ(split->tv_sec, 1);
    EXPECT_EQ(split->tv_usec, 250'000);
    EXPECT_FALSE(socketTimeoutInterval(0).has_value());
    EXPECT_FALSE(socketTimeoutInterval(-1).has_value());
    EXPECT_FALSE(socketTimeoutInterval(std::nan("")).has_value());

    // The kernel keeps the time-out in scheduler ticks, so it reads back rounded up a
    // little (up to one tick, 10 ms at the slowest rate).
    struct Row {
        double timeout;
        int pollMilliseconds;
        time_t seconds;
        suseconds_t microseconds;
    };
    for (const Row row :
         {Row{1.25, 1'250, 1, 250'000}, Row{2.5, 2'500, 2, 500'000}, Row{0.0001, 1, 0, 100}}) {
        EXPECT_EQ(connectPollMilliseconds(row.timeout), row.pollMilliseconds) << row.timeout;
        Peer peer([](int) {});
        auto socket = connectToHost("127.0.0.1", peer.port(), row.timeout);
        timeval interval{};
        socklen_t length = sizeof interval;
        for (int option : {SO_RCVTIMEO, SO_SNDTIMEO}) {
            ASSERT_EQ(::getsockopt(socket.get(), SOL_SOCKET, option, &interval, &length), 0);
            EXPECT_EQ(interval.tv_sec, row.seconds) << row.timeout;
            EXPECT_GE(interval.tv_usec, row.microseconds) << row.timeout;
            EXPECT_LE(interval.tv_usec, row.microseconds + 10'000) << row.timeout;
        }
    }

    Peer peer([](int) {});
    auto unlimited = connectToHost("127.0.0.1", peer.port(), 0);
    timeval interval{};
    socklen_t length = sizeof interval;
    ASSERT_EQ(::getsockopt(unlimited.get(), SOL_SOCKET, SO_RCVTIMEO, &interval, &length), 0);
    EXPECT_EQ(interval.tv_sec, 0);
    EXPECT_EQ(interval.tv_usec, 0);
}

TEST(WriteAll, WritingToAClosedPeerFailsAndTheProcessLives) {
    auto server = makeServerSocket();
    auto client = connectToServer(server.port);
    {
        platform::UniqueFd accepted(::accept(server.fileDescriptor.get(), nullptr, nullptr));
        ASSERT_TRUE(accepted.valid());
    } // the peer closes
    const Bytes chunk(64 * 1024, 1);
    FileTransferFrameError error = FileTransferFrameError::missingLoopbackResult();
    try {
        for (int i = 0; i < 100; ++i) { // the first sends may still be accepted by the kernel
            writeAll(chunk, client.get());
        }
        FAIL() << "writing to a closed peer kept succeeding";
    } catch (const FileTransferFrameError& e) {
        error = e;
    }
    EXPECT_EQ(error.kind, FileTransferFrameError::Case::posix);
    EXPECT_EQ(error.operation, "send");
    EXPECT_TRUE(error.code == EPIPE || error.code == ECONNRESET) << error.what();
}
