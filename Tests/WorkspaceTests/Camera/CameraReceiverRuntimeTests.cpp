// The camera receiver on its fixed port 48227. It refuses loopback peers, so the
// tests that connect run between the two veth addresses of a private namespace
// (the ctest entry *InVethNamespace*).

#include "Workspace/Camera/CameraReceiverRuntime.hpp"

#include "Core/Camera/CameraProtocolContract.hpp"
#include "Core/Camera/CameraStreamBinaryTcpWriter.hpp"
#include "CoreTests/Camera/CameraTestSupport.hpp"
#include "Workspace/Camera/CameraVideoDecoder.hpp"
#include "WorkspaceTests/CameraMediaTestSupport.hpp"
#include "TestSupport/ThrownError.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace quandrel {
namespace camera_receiver_runtime_tests {
namespace {

using ReceiverError = CameraReceiverError;
using Phase = CameraReceiverPhase;
using testing::thrownError;
using namespace std::chrono_literals;

constexpr std::uint16_t cameraPort = 48227;
constexpr const char* peerAddress = "198.18.0.2";
constexpr const char* otherAddress = "198.18.0.1";

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return condition();
}

// Whether a listener could take the camera port now (an earlier receiver's
// listener closes on its own queue, a moment after cancel()).
bool portIsFree() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(cameraPort);
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, 1) == 0;
    ::close(fd);
    return free;
}

// What the callbacks saw; they run on the receiver's queue.
struct Events {
    std::mutex mutex;
    int ready = 0;
    std::vector<CameraStreamStart> starts;
    std::vector<CameraStreamPacket> packets;
    std::vector<Bytes> payloads;
    int stops = 0;
    std::vector<std::string> failures;

    template <class T> T read(T Events::*field) {
        std::lock_guard guard(mutex);
        return this->*field;
    }
};

struct Receiver {
    std::shared_ptr<CameraReceiverRuntime> runtime = CameraReceiverRuntime::make();
    std::shared_ptr<Events> events = std::make_shared<Events>();

    void prepare(const CameraStreamStart& start = testing::streamStart(), std::string host = peerAddress) {
        EXPECT_TRUE(eventually(portIsFree, 5s));
        auto e = events;
        runtime->prepare(
            start, host, cameraPort,
            [e] {
                std::lock_guard guard(e->mutex);
                ++e->ready;
            },
            [e](const CameraStreamStart& s) {
                std::lock_guard guard(e->mutex);
                e->starts.push_back(s);
            },
            [e](const CameraStreamPacket& p, const Bytes& payload) {
                std::lock_guard guard(e->mutex);
                e->packets.push_back(p);
                e->payloads.push_back(payload);
            },
            [e](const CameraStreamStop&, const CameraStreamReceiveSnapshot&) {
                std::lock_guard guard(e->mutex);
                ++e->stops;
            },
            [e](const std::exception_ptr& error) {
                std::lock_guard guard(e->mutex);
                e->failures.push_back(cameraReceiverErrorText(error));
            });
    }
    bool isReady() { return events->read(&Events::ready) == 1; }
    ~Receiver() { runtime->cancel(); }
};

// A plain socket from one of the namespace's addresses to the receiver.
class RawPeer {
public:
    explicit RawPeer(const char* source, const char* destination = peerAddress) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, source, &local.sin_addr);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
        sockaddr_in remote{};
        remote.sin_family = AF_INET;
        remote.sin_port = htons(cameraPort);
        ::inet_pton(AF_INET, destination, &remote.sin_addr);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0;
        connectErrno_ = connected_ ? 0 : errno;
        timeval timeout{20, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    ~RawPeer() { close(); }
    bool connected() const { return connected_; }
    int connectErrno() const { return connectErrno_; }
    void send(ByteView bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const auto n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += std::size_t(n);
        }
    }
    // The receiver closed its end (a read sees the end of the stream or a reset).
    bool seesClose() {
        std::uint8_t byte = 0;
        const auto n = ::recv(fd_, &byte, 1, 0);
        return n == 0 || (n < 0 && errno == ECONNRESET);
    }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
    int connectErrno_ = 0;
};

Bytes lengthPrefix(std::uint32_t length) {
    return {std::uint8_t(length >> 24), std::uint8_t(length >> 16), std::uint8_t(length >> 8), std::uint8_t(length)};
}

void requireNamespace() {
    const char* netns = std::getenv("QUANDREL_TEST_NETNS");
    ASSERT_TRUE(netns != nullptr && std::string(netns) == "veth") << "run through scripts/run-in-veth-netns";
}

TEST(CameraReceiverRuntime, RefusesUnacceptableHostsAndPortZeroBeforeListening) {
    auto runtime = CameraReceiverRuntime::make();
    const auto start = testing::streamStart();
    auto prepare = [&](std::string_view host, std::uint16_t port) {
        runtime->prepare(start, host, port, {}, {}, {}, {}, {});
    };
    for (const char* host : {"127.0.0.1", "0.0.0.0", "255.255.255.255", "224.0.0.1", "localhost", "a.localhost", "::1",
                             "fe80::1", "", " "}) {
        EXPECT_EQ(thrownError<ReceiverError>([&] { prepare(host, cameraPort); }), ReceiverError::invalidSourceHost())
            << host;
    }
    const auto portZero = thrownError<ReceiverError>([&] { prepare("192.168.0.5", 0); });
    ASSERT_TRUE(portZero);
    EXPECT_EQ(*portZero, ReceiverError::listenerFailed("Camera listener port must be non-zero."));
    auto badStart = start;
    badStart.width = 1000;
    EXPECT_THROW(runtime->prepare(badStart, "192.168.0.5", cameraPort, {}, {}, {}, {}, {}), CameraProtocolError);
    EXPECT_EQ(runtime->snapshot(), CameraReceiverSnapshot{});
    EXPECT_EQ(ReceiverError::oversizedFrame(2'000'000).description(), "oversizedFrame(2000000)");
    EXPECT_EQ(toString(Phase::receiving), "receiving");
    EXPECT_EQ(parseCameraReceiverPhase("failed"), Phase::failed);
}

TEST(CameraReceiverInVethNamespace, TakesOnlyTheExpectedPeerAndCarriesAnFfmpegStreamIntoPictures) {
    requireNamespace();
    testing::TemporaryFolder folder;
    const auto units = testing::h264AccessUnits(testing::makeH264Stream(folder.path() / "s.h264", "1280x720", 8));
    ASSERT_EQ(units.size(), 8u) << "ffmpeg with libx264 must be installed (scripts/install-deps)";

    Receiver receiver;
    const auto start = testing::streamStart();
    receiver.prepare(start, " 198.18.0.2\n");
    ASSERT_TRUE(eventually([&] { return receiver.isReady(); }));
    EXPECT_EQ(receiver.runtime->snapshot().phase, Phase::listening);

    RawPeer stranger(otherAddress);
    ASSERT_TRUE(stranger.connected());
    EXPECT_TRUE(stranger.seesClose());
    EXPECT_EQ(receiver.runtime->snapshot().phase, Phase::listening);

    CameraStreamBinaryTcpWriter writer(peerAddress, cameraPort, start, 10.0);
    ASSERT_TRUE(eventually([&] { return receiver.runtime->snapshot().phase == Phase::receiving; }));
    ASSERT_TRUE(eventually([&] { return receiver.events->read(&Events::starts).size() == 1; }));
    RawPeer second(peerAddress);
    EXPECT_FALSE(second.connected() && !second.seesClose()) << "the listener must be closed";

    for (std::size_t k = 0; k < units.size(); ++k) {
        EncodedH264AnnexBFrame frame;
        frame.payload = units[k];
        frame.presentationTimestampNs = start.startedAtNs + std::int64_t(k) * 33'333'333;
        frame.durationNs = 33'333'333;
        frame.isKeyframe = k == 0;
        writer.send(frame);
    }
    writer.stop("user_stop");
    ASSERT_TRUE(eventually([&] { return receiver.events->read(&Events::stops) == 1; }));

    CameraVideoDecoder decoder(receiver.events->read(&Events::starts).front());
    const auto packets = receiver.events->read(&Events::packets);
    const auto payloads = receiver.events->read(&Events::payloads);
    ASSERT_EQ(packets.size(), units.size());
    for (std::size_t k = 0; k < packets.size(); ++k) {
        EXPECT_EQ(payloads[k], units[k]);
        const auto picture = decoder.decode(packets[k], payloads[k]);
        ASSERT_TRUE(picture) << k;
        EXPECT_EQ(picture->width, 1280);
        EXPECT_EQ(picture->height, 720);
    }
    const auto snapshot = receiver.runtime->snapshot();
    EXPECT_EQ(snapshot.phase, Phase::stopped);
    EXPECT_EQ(snapshot.packetCount, units.size());
    EXPECT_EQ(snapshot.keyframeCount, 1u);
    EXPECT_EQ(snapshot.streamID, start.cameraStreamId);
    EXPECT_TRUE(receiver.events->read(&Events::failures).empty());
}

TEST(CameraReceiverInVethNamespace, ReassemblesOneByteReadsAndEndsOnceOnStopOrClose) {
    requireNamespace();
    const CameraStreamBinaryFrameCodec codec;
    const Bytes payload = testing::annexBPayload(40);
    Bytes bytes = codec.encodeStart(testing::streamStart());
    const Bytes packet = codec.encodePacket(testing::streamPacket(1, payload), payload);
    const Bytes heartbeat = codec.encodeHeartbeat(testing::streamHeartbeat(1));
    bytes.insert(bytes.end(), packet.begin(), packet.end());
    bytes.insert(bytes.end(), heartbeat.begin(), heartbeat.end());
    {
        Receiver receiver;
        receiver.prepare();
        ASSERT_TRUE(eventually([&] { return receiver.isReady(); }));
        RawPeer peer(peerAddress);
        ASSERT_TRUE(peer.connected());
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            peer.send(ByteView(bytes.data() + i, 1));
            if (i % 64 == 0) std::this_thread::sleep_for(1ms); // let reads see single bytes
        }
        const Bytes stop = codec.encodeStop(testing::streamStop());
        peer.send(stop);
        peer.close();
        ASSERT_TRUE(eventually([&] { return receiver.events->read(&Events::stops) == 1; }));
        std::this_thread::sleep_for(100ms); // nothing may follow the stop
        EXPECT_EQ(receiver.events->read(&Events::packets).size(), 1u);
        EXPECT_EQ(receiver.events->read(&Events::payloads).front(), payload);
        EXPECT_TRUE(receiver.events->read(&Events::failures).empty());
        EXPECT_EQ(receiver.runtime->snapshot().phase, Phase::stopped);
    }
    {
        Receiver receiver;
        receiver.prepare();
        ASSERT_TRUE(eventually([&] { return receiver.isReady(); }));
        RawPeer peer(peerAddress);
        peer.send(bytes); // several frames in one read
        peer.close();
        ASSERT_TRUE(eventually([&] { return receiver.events->read(&Events::failures).size() == 1; }));
        EXPECT_EQ(receiver.events->read(&Events::failures).front(), "connectionEndedBeforeStop");
        EXPECT_EQ(receiver.events->read(&Events::packets).size(), 1u);
        EXPECT_EQ(receiver.runtime->snapshot().phase, Phase::failed);
        EXPECT_EQ(receiver.events->read(&Events::stops), 0);
    }
}

TEST(CameraReceiverInVethNamespace, BoundsTheLengthPrefix) {
    requireNamespace();
    struct Row {
        std::uint32_t length;
        std::string failure;
    };
    // The largest legal frame is framed and then refused by the frame decoder, not as oversized.
    for (const Row& row : {Row{0, "oversizedFrame(0)"}, Row{1'016'390, "oversizedFrame(1016390)"},
                           Row{2'000'000, "oversizedFrame(2000000)"}, Row{1'016'389, ""}}) {
        Receiver receiver;
        receiver.prepare();
        ASSERT_TRUE(eventually([&] { return receiver.isReady(); }));
        RawPeer peer(peerAddress);
        Bytes frame = lengthPrefix(row.length);
        if (row.length == 1'016'389) frame.resize(4 + row.length, 0x07);
        peer.send(frame);
        ASSERT_TRUE(eventually([&] { return receiver.events->read(&Events::failures).size() == 1; }));
        const auto failure = receiver.events->read(&Events::failures).front();
        if (row.failure.empty()) {
            EXPECT_EQ(failure.find("oversizedFrame"), std::string::npos) << failure;
        } else {
            EXPECT_EQ(failure, row.failure);
            EXPECT_EQ(receiver.runtime->snapshot().lastError, row.failure);
        }
        EXPECT_TRUE(peer.seesClose());
        // The error stays readable after cancel.
        receiver.runtime->cancel();
        const auto snapshot = receiver.runtime->snapshot();
        EXPECT_EQ(snapshot.phase, Phase::stopped);
        EXPECT_EQ(snapshot.lastError, failure);
        EXPECT_FALSE(snapshot.operationID);
    }
}

TEST(CameraReceiverInVethNamespace, CancelMidReadCallsNothingAndPrepareRefusesWhileReceiving) {
    requireNamespace();
    const CameraStreamBinaryFrameCodec codec;
    const Bytes payload = testing::annexBPayload(40);
    Receiver receiver;
    receiver.prepare();
    ASSERT_TRUE(eventually([&] { return receiver.isReady(); }));
    RawPeer peer(peerAddress);
    peer.send(codec.encodeStart(testing::streamStart()));
    ASSERT_TRUE(eventually([&] { return receiver.events->read(&Events::starts).size() == 1; }));

    EXPECT_EQ(thrownError<ReceiverError>([&] { receiver.prepare(); }), ReceiverError::alreadyOwned());
    EXPECT_EQ(receiver.runtime->snapshot().phase, Phase::receiving);

    const Bytes packet = codec.encodePacket(testing::streamPacket(1, payload), payload);
    peer.send(ByteView(packet.data(), packet.size() / 2));
    std::this_thread::sleep_for(50ms);
    receiver.runtime->cancel();
    peer.send(ByteView(packet.data() + packet.size() / 2, packet.size() - packet.size() / 2));
    peer.close();
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(receiver.events->read(&Events::packets).empty());
    EXPECT_TRUE(receiver.events->read(&Events::failures).empty());
    const auto snapshot = receiver.runtime->snapshot();
    EXPECT_EQ(snapshot, (CameraReceiverSnapshot{Phase::stopped, std::nullopt, std::nullopt, 0, 0, 0,
                                                          std::nullopt}));

    // The receiver is free again.
    receiver.events = std::make_shared<Events>();
    receiver.prepare();
    EXPECT_TRUE(eventually([&] { return receiver.isReady(); }));
}

TEST(CameraReceiverInVethNamespace, AnExpectedNameNeverMatchesAConnection) {
    requireNamespace();
    Receiver receiver;
    receiver.prepare(testing::streamStart(), "phone.local");
    ASSERT_TRUE(eventually([&] { return receiver.isReady(); }));
    RawPeer peer(peerAddress);
    EXPECT_TRUE(peer.seesClose());
    EXPECT_EQ(receiver.runtime->snapshot().phase, Phase::listening);
}

} // namespace
} // namespace camera_receiver_runtime_tests
} // namespace quandrel
