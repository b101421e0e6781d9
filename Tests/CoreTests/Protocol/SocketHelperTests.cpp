#include "Core/Protocol/FrameTransport.hpp"

#include "Platform/Sockets/Sockets.hpp"
#include "HarnessKit/Protocol/LoopbackServingSide.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace socket_helper_tests {
namespace {

using namespace quandrel;

namespace {

template <class F> FrameError errorOf(F&& f) {
    try {
        f();
    } catch (const FrameError& e) {
        return e;
    }
    ADD_FAILURE() << "no FrameError";
    return FrameError::missingLoopbackResult();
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

void sendBytes(int fd, const Bytes& bytes) {
    writeAll(bytes, fd);
}

} // namespace

TEST(FramedRead, PeerClosingEarlyGivesTheSpecifiedErrors) {
    struct Case {
        const char* name;
        Bytes sent;
        FrameError expected;
    };
    const Case cases[] = {
        {"closes at once", {}, FrameError::truncatedHeader()},
        {"two header bytes", {0, 0}, FrameError::truncatedHeader()},
        {"three of eight payload bytes",
         {0, 0, 0, 8, 1, 2, 3},
         FrameError::truncatedPayload(8, 3)},
        {"all-ones header",
         {0xFF, 0xFF, 0xFF, 0xFF, 1},
         FrameError::invalidLength(4'294'967'295LL)},
        {"zero header", {0, 0, 0, 0}, FrameError::invalidLength(0)},
    };
    for (const auto& c : cases) {
        Peer peer([&](int fd) { sendBytes(fd, c.sent); });
        auto socket = connectToHost("127.0.0.1", peer.port(), 5);
        EXPECT_EQ(errorOf([&] { readFramedPayload(FrameCodec{}, socket.get()); }), c.expected)
            << c.name;
    }
}

TEST(FramedRead, ReadsConsecutiveFramesAndTimesThem) {
    FrameCodec codec;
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
    const auto timed = readFramedPayloadWithTelemetry(FrameCodec{}, socket.get());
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
    EXPECT_EQ(errorOf([&] { readFramedPayload(FrameCodec{}, socket.get()); }),
              FrameError::posix("recv", EAGAIN));
}

TEST(ConnectToHost, AcceptsOnlyLocalhostAndDottedQuads) {
    {
        Peer peer([](int) {});
        auto socket = connectToHost(" localhost\n", peer.port(), 5);
        sockaddr_in remote{};
        socklen_t length = sizeof remote;
        ASSERT_EQ(::getpeername(socket.get(), reinterpret_cast<sockaddr*>(&remote), &length), 0);
        EXPECT_EQ(remote.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
        EXPECT_EQ(ntohs(remote.sin_port), peer.port());
    } // the peer's thread has closed its end: the count below is the test's own

    const std::size_t before = platform::openDescriptorCount();
    for (const char* host : {"LOCALHOST", "::1", "host.example", "", "127.1"}) {
        const auto error = errorOf([&] { connectToHost(host, 9, 1); });
        EXPECT_EQ(error, FrameError::invalidHost(host)) << host;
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
    EXPECT_EQ(error, FrameError::posix("connect", ECONNREFUSED));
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

// A signal while the connect waits (a listener whose queue is full answers no SYN)
// neither fails it with EINTR nor stretches it: it times out at its deadline.
TEST(ConnectToHost, ASignalWhileTheConnectWaitsKeepsItsDeadline) {
    struct sigaction action {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: the waiting poll returns EINTR
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

    platform::UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_TRUE(listener.valid());
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener.get(), 0), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::uint16_t port = ntohs(address.sin_port);
    auto queued = connectToHost("127.0.0.1", port, 5); // fills the queue; never accepted

    const pthread_t connecting = ::pthread_self();
    std::atomic<bool> done{false};
    std::thread signaller([&] {
        while (!done) {
            ::pthread_kill(connecting, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    const auto start = std::chrono::steady_clock::now();
    const auto error = errorOf([&] { connectToHost("127.0.0.1", port, 1.0); });
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    done = true;
    signaller.join();
    ::sigaction(SIGUSR1, &previous, nullptr);

    EXPECT_EQ(error.kind, FrameError::Case::timeout) << error.what();
    EXPECT_GE(elapsed.count(), 0.95);
    EXPECT_LT(elapsed.count(), 30.0);
}

TEST(WriteAll, WritingToAClosedPeerFailsAndTheProcessLives) {
    auto server = makeServerSocket();
    auto client = connectToServer(server.port);
    {
        platform::UniqueFd accepted(::accept(server.fileDescriptor.get(), nullptr, nullptr));
        ASSERT_TRUE(accepted.valid());
    } // the peer closes
    const Bytes chunk(64 * 1024, 1);
    FrameError error = FrameError::missingLoopbackResult();
    try {
        for (int i = 0; i < 100; ++i) { // the first sends may still be accepted by the kernel
            writeAll(chunk, client.get());
        }
        FAIL() << "writing to a closed peer kept succeeding";
    } catch (const FrameError& e) {
        error = e;
    }
    EXPECT_EQ(error.kind, FrameError::Case::posix);
    EXPECT_EQ(error.operation, "send");
    EXPECT_TRUE(error.code == EPIPE || error.code == ECONNRESET) << error.what();
}

// A signal handled while the sender waits on a full socket interrupts the send
// before anything went out; the write goes on and every byte arrives.
TEST(WriteAll, ASignalWhileTheSendWaitsDoesNotFailTheWrite) {
    struct sigaction action {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: the waiting send returns EINTR
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    platform::UniqueFd sending(fds[0]);
    platform::UniqueFd receiving(fds[1]);

    const Bytes payload(1 << 20, 7);
    std::atomic<pid_t> senderTask{0};
    std::atomic<bool> finished{false};
    std::string failure;
    std::thread sender([&] {
        senderTask = ::gettid();
        try {
            writeAll(payload, sending.get());
        } catch (const std::exception& error) {
            failure = error.what();
        }
        ::shutdown(sending.get(), SHUT_WR); // the reader sees the end either way
        finished = true;
    });
    // The sender sleeps in its send once the socket is full. The first signal ends a
    // send that moved some bytes (a short count); the sender then waits again in a send
    // that moved none, which the next signal interrupts with EINTR.
    const auto task = [&](std::string_view file) {
        std::ifstream in("/proc/self/task/" + std::to_string(senderTask.load()) + "/" + std::string(file));
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    const auto sleeping = [&] {
        const std::string stat = task("stat");
        const auto close = stat.rfind(')');
        return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'S';
    };
    const auto switches = [&] {
        const std::string status = task("status");
        const auto at = status.find("voluntary_ctxt_switches:");
        return at == std::string::npos ? 0L : std::stol(status.substr(at + 24));
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (senderTask == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    long slept = -1;
    bool waited = false;
    for (int signal = 0; signal < 3; ++signal) {
        while (!finished && !(sleeping() && switches() > slept) &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        if (finished) {
            break;
        }
        waited = true;
        slept = switches();
        ::pthread_kill(sender.native_handle(), SIGUSR1);
    }

    Bytes received;
    std::uint8_t buffer[65536];
    while (received.size() < payload.size()) {
        const ssize_t n = ::recv(receiving.get(), buffer, sizeof buffer, 0);
        if (n <= 0) {
            break;
        }
        received.insert(received.end(), buffer, buffer + n);
    }
    sender.join();
    ::sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_TRUE(waited) << "the payload fitted the socket: nothing waited";
    EXPECT_EQ(failure, "");
    EXPECT_EQ(received.size(), payload.size());
    EXPECT_TRUE(received == payload);
}

} // namespace
} // namespace socket_helper_tests
