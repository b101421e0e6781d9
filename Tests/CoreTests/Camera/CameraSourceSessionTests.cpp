// This machine's camera as a source: the capture session's state machine over a
// synthetic camera, and the network source session streaming it to a reader on
// the fixed media port 48227 (the *InCameraNamespace* tests run inside a network
// namespace of their own, where nothing else holds that port).

#include "Platform/Files/Files.hpp"
#include "Platform/Sockets/Sockets.hpp"
#include "Core/Camera/CameraProtocolContract.hpp"
#include "Core/Camera/CameraStreamReceiveValidator.hpp"
#include "Core/Camera/CameraNetworkSourceSession.hpp"
#include "Core/Protocol/FrameTransport.hpp"
#include "CoreTests/Camera/CameraTestSupport.hpp"
#include "TestSupport/TestSupport.hpp"
#include "TestSupport/ThrownError.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <variant>
#include <vector>

namespace quandrel {
namespace camera_source_session_tests {
namespace {

using testing::thrownError;
using SourceError = CameraSourceError;
using NetworkError = CameraNetworkSourceError;
using Phase = CameraSourcePhase;
using NetPhase = CameraNetworkSourcePhase;

using quandrel::testing::eventually;

CameraOperationOwner owner(std::string stream = "camera-stream-1", std::string operation = "camera-op-1") {
    return CameraOperationOwner("request-1", "mac-1", "phone-1", "session-1", "connection-1",
                                std::move(operation), std::move(stream));
}

// What the capture session handed over, guarded: it comes from the capture thread.
struct Delivered {
    std::mutex lock;
    std::vector<std::pair<CameraOperationOwner, std::uint64_t>> frames;
    void add(const CameraOperationOwner& o, std::uint64_t generation) {
        std::lock_guard guard(lock);
        frames.emplace_back(o, generation);
    }
    std::size_t count() {
        std::lock_guard guard(lock);
        return frames.size();
    }
    std::pair<CameraOperationOwner, std::uint64_t> last() {
        std::lock_guard guard(lock);
        return frames.back();
    }
};

class CaptureSession : public ::testing::Test {
protected:
    std::shared_ptr<platform::SyntheticCameraBackend> camera =
        std::make_shared<platform::SyntheticCameraBackend>(0);
    std::shared_ptr<CameraSourceSession> session = CameraSourceSession::make(camera);
    Delivered delivered;

    void prepare() {
        session->prepare(1280, 720,
                         [this](const platform::CameraCaptureFrame& frame, const CameraOperationOwner& o,
                                std::uint64_t generation) {
                             EXPECT_EQ(frame.pixelBuffer.format(), platform::PixelFormat::nv12);
                             delivered.add(o, generation);
                         });
    }
    // One picture from the device once the start job has run.
    void deliverWhenRunning() {
        ASSERT_TRUE(eventually([&] { return camera->running(); }));
        ASSERT_TRUE(camera->deliver());
    }
};

TEST(CameraOperationOwnerTest, RefusesAnEmptyIdentifierOrTheHostAsClient) {
    EXPECT_NO_THROW(owner());
    EXPECT_EQ(thrownError<SourceError>(
                  [] { CameraOperationOwner("request-1", "mac-1", "mac-1", "s", "c", "o", "st"); }),
              SourceError::invalidOwner());
    for (int empty = 0; empty < 7; ++empty) {
        std::vector<std::string> f{"r", "h", "c", "s", "i", "o", "st"};
        f[std::size_t(empty)].clear();
        EXPECT_EQ(
            thrownError<SourceError>([&] { CameraOperationOwner(f[0], f[1], f[2], f[3], f[4], f[5], f[6]); }),
            SourceError::invalidOwner())
            << empty;
    }
    // Exact comparison: no trimming, no case folding.
    EXPECT_NE(owner("camera-stream-1"), owner("Camera-stream-1"));
    EXPECT_EQ(SourceError::permissionRequired().what(), std::string("permissionRequired"));
}

TEST_F(CaptureSession, PreparesOnlyTheTwoSizesBeforeTouchingTheDeviceAndOnlyOnce) {
    for (auto [w, h] : {std::pair(1920, 720), std::pair(1080, 1920), std::pair(640, 480)}) {
        EXPECT_EQ(thrownError<SourceError>([&, &w = w, &h = h] { session->prepare(w, h, {}); }),
                  SourceError::configurationFailed());
    }
    EXPECT_EQ(camera->openCount(), 0);
    prepare();
    EXPECT_EQ(camera->openedSize(), std::pair(1280, 720));
    EXPECT_EQ(session->snapshot().phase, Phase::ready);
    EXPECT_EQ(thrownError<SourceError>([&] { session->prepare(1920, 1080, {}); }),
              SourceError::invalidTransition());
    session->stop();
    EXPECT_EQ(thrownError<SourceError>([&] { session->prepare(1920, 1080, {}); }),
              SourceError::invalidTransition());
    // The first handler is still the one in place.
    session->startAfterHostAllow(owner());
    deliverWhenRunning();
    EXPECT_EQ(delivered.count(), 1u);
    EXPECT_EQ(camera->openCount(), 1);
}

TEST_F(CaptureSession, PermissionIsCheckedBeforeTheSizeAndTheDeviceAfterIt) {
    camera->status = platform::CameraAuthorizationStatus::denied;
    EXPECT_EQ(thrownError<SourceError>([&] { session->prepare(1280, 720, {}); }),
              SourceError::permissionRequired());
    EXPECT_EQ(thrownError<SourceError>([&] { session->prepare(640, 480, {}); }),
              SourceError::permissionRequired());
    EXPECT_FALSE(session->requestPermission());
    camera->status = platform::CameraAuthorizationStatus::authorized;
    camera->deviceAvailable = false;
    EXPECT_EQ(thrownError<SourceError>([&] { session->prepare(640, 480, {}); }),
              SourceError::configurationFailed());
    EXPECT_EQ(thrownError<SourceError>([&] { session->prepare(1280, 720, {}); }),
              SourceError::cameraUnavailable());
    EXPECT_EQ(session->snapshot(), (CameraSourceSnapshot{Phase::idle, 0, std::nullopt}));
}

TEST_F(CaptureSession, OwnerOperationsFollowTheirTable) {
    session->stop(); // idle: nothing
    EXPECT_EQ(session->snapshot().generation, 0u);
    EXPECT_EQ(thrownError<SourceError>([&] { session->startAfterHostAllow(owner()); }),
              SourceError::invalidTransition());
    prepare();
    session->stop(); // ready: still a new generation
    EXPECT_EQ(session->snapshot(), (CameraSourceSnapshot{Phase::ready, 1, std::nullopt}));

    session->startAfterHostAllow(owner());
    EXPECT_EQ(session->snapshot(), (CameraSourceSnapshot{Phase::running, 2, owner()}));
    EXPECT_EQ(thrownError<SourceError>([&] { session->startAfterHostAllow(owner()); }),
              SourceError::invalidTransition());
    EXPECT_EQ(thrownError<SourceError>([&] { session->pause(owner("camera-stream-2")); }),
              SourceError::invalidOwner());
    EXPECT_EQ(thrownError<SourceError>([&] { session->resume(owner("camera-stream-2")); }),
              SourceError::invalidOwner()); // not paused
    session->pause(owner());
    EXPECT_EQ(session->snapshot(), (CameraSourceSnapshot{Phase::paused, 2, owner()}));
    EXPECT_EQ(thrownError<SourceError>([&] { session->pause(owner()); }), SourceError::invalidOwner());
    EXPECT_EQ(thrownError<SourceError>([&] { session->resume(owner()); }), SourceError::invalidOwner());
    EXPECT_EQ(thrownError<SourceError>([&] { session->resume(owner("camera-stream-2", "camera-op-2")); }),
              SourceError::invalidOwner());
    session->resume(owner("camera-stream-2"));
    EXPECT_EQ(session->snapshot(), (CameraSourceSnapshot{Phase::running, 3, owner("camera-stream-2")}));
    session->stop();
    EXPECT_EQ(session->snapshot(), (CameraSourceSnapshot{Phase::ready, 4, std::nullopt}));
}

TEST_F(CaptureSession, OnlyRunningFramesReachTheHandlerWithTheirGeneration) {
    prepare();
    camera->deliverRegardless(); // ready
    session->startAfterHostAllow(owner());
    deliverWhenRunning();
    const auto first = delivered.last();
    EXPECT_EQ(first.first, owner());
    session->pause(owner());
    ASSERT_TRUE(eventually([&] { return !camera->running(); }));
    camera->deliverRegardless(); // paused
    EXPECT_EQ(delivered.count(), 1u);
    session->stop();
    session->startAfterHostAllow(owner("camera-stream-3"));
    deliverWhenRunning();
    EXPECT_EQ(delivered.count(), 2u);
    EXPECT_EQ(delivered.last().second, first.second + 2); // start, stop, start
    EXPECT_EQ(delivered.last().first, owner("camera-stream-3"));
}

TEST(CameraNetworkSourceSessionTest, NanosecondsRoundsHalvesAwayAndGivesZeroForWhatDoesNotFit) {
    using T = platform::CameraMediaTime;
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        T time;
        std::int64_t expected;
    } cases[] = {
        {{1.5, true}, 1'500'000'000},
        {{0.0000000025, true}, 3},
        {{-0.0000000025, true}, -3},
        {{1.5, false}, 0},
        {{inf, true}, 0},
        {{-inf, true}, 0},
        {{std::nan(""), true}, 0},
        {{9.3e9, true}, 0}, // beyond 2^63 ns
        {{-9.3e9, true}, 0},
        {{9.2e9, true}, 9'200'000'000'000'000'000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CameraNetworkSourceSession::nanoseconds(c.time), c.expected) << c.time.seconds;
    }
}

// ---- The network source, against a reader on 127.0.0.1:48227 ----

constexpr std::uint16_t mediaPort = 48227;

platform::UniqueFd listenOnMediaPort() {
    platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int one = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(mediaPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd.get(), 4) != 0) {
        ADD_FAILURE() << "listen on 48227: " << std::strerror(errno);
    }
    return fd;
}

// Reads one stream on its own thread and keeps every frame it decoded.
class StreamReader {
public:
    explicit StreamReader(int listener) : listener_(listener) {
        thread_ = std::thread([this, listener] {
            platform::UniqueFd connection(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
            {
                std::lock_guard guard(lock_);
                fd_ = connection.get();
            }
            const FrameCodec codec;
            for (;;) {
                try {
                    auto frame = CameraStreamBinaryFrameDecoder().decode(
                        codec.encodePayload(readFramedPayload(codec, connection.get())));
                    std::lock_guard guard(lock_);
                    frames_.push_back(std::move(frame));
                } catch (const std::exception&) {
                    break;
                }
            }
            std::lock_guard guard(lock_);
            if (reset_ && connection.get() >= 0) {
                const linger abort{1, 0};
                ::setsockopt(connection.get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
            }
            connection = platform::UniqueFd(); // with a reset: the source's next write fails
            fd_ = -1;
            ended_ = true;
        });
    }
    ~StreamReader() {
        bool connected = false;
        {
            std::lock_guard guard(lock_);
            connected = fd_ >= 0 || ended_;
        }
        if (!connected) {
            ::shutdown(listener_, SHUT_RD); // wakes the accept
        }
        closeWithReset();
        thread_.join();
    }
    std::vector<CameraStreamBinaryDecodedFrame> frames() {
        std::lock_guard guard(lock_);
        return frames_;
    }
    std::size_t packets() {
        std::size_t n = 0;
        for (const auto& f : frames()) {
            n += std::holds_alternative<CameraStreamBinaryPacketFrame>(f) ? 1 : 0;
        }
        return n;
    }
    bool ended() {
        std::lock_guard guard(lock_);
        return ended_;
    }
    // The host goes away at once: its reading stops and the connection is reset.
    void closeWithReset() {
        std::lock_guard guard(lock_);
        reset_ = true;
        if (fd_ >= 0) {
            ::shutdown(fd_, SHUT_RD);
        }
    }

private:
    int listener_;
    std::mutex lock_;
    std::thread thread_;
    int fd_ = -1;
    bool reset_ = false;
    bool ended_ = false;
    std::vector<CameraStreamBinaryDecodedFrame> frames_;
};

CameraStreamStart startOf(std::string stream = "camera-stream-1") {
    auto start = testing::streamStart();
    start.cameraStreamId = std::move(stream);
    start.sourceKind = CameraSourceKind::camera;
    return start;
}

class NetworkSource : public ::testing::Test {
protected:
    std::shared_ptr<platform::SyntheticCameraBackend> camera =
        std::make_shared<platform::SyntheticCameraBackend>(0);
    std::shared_ptr<CameraSourceSession> capture = CameraSourceSession::make(camera);
    std::shared_ptr<CameraNetworkSourceSession> session = CameraNetworkSourceSession::make(capture);
};

TEST_F(NetworkSource, WithoutPermissionNothingConnectsAndTheSessionStaysIdle) {
    camera->status = platform::CameraAuthorizationStatus::denied;
    EXPECT_EQ(thrownError<SourceError>([&] { session->startAfterHostAllow("127.0.0.1", startOf(), 1); }),
              SourceError::permissionRequired());
    const auto snapshot = session->snapshot();
    EXPECT_EQ(snapshot.phase, NetPhase::idle);
    EXPECT_EQ(snapshot.lastError, "permissionRequired");
    EXPECT_FALSE(snapshot.writer);
    // Nothing listens on 48227 outside the namespace either way; nothing was even tried.
    EXPECT_EQ(camera->openCount(), 0);
    auto bad = startOf();
    bad.width = 640;
    EXPECT_EQ(thrownError<CameraProtocolError>([&] { session->startAfterHostAllow("127.0.0.1", bad, 1); }),
              CameraProtocolError::unsupportedMedia());
    EXPECT_EQ(thrownError<NetworkError>([&] { session->resetAfterFailure(); }),
              NetworkError::invalidTransition());
    EXPECT_EQ(NetworkError::invalidOwner().what(),
              std::string("This computer's camera network source owner is stale or mismatched."));
}

TEST(CameraNetworkSourceInCameraNamespace,
     AConnectionFailureAfterPreparingReturnsToReadyAndNeverPreparesAgain) {
    auto camera = std::make_shared<platform::SyntheticCameraBackend>(0);
    auto session = CameraNetworkSourceSession::make(CameraSourceSession::make(camera));
    // Nothing listens: the connection is refused.
    EXPECT_ANY_THROW(session->startAfterHostAllow("127.0.0.1", startOf(), 2));
    auto snapshot = session->snapshot();
    EXPECT_EQ(snapshot.phase, NetPhase::ready);
    EXPECT_TRUE(snapshot.lastError);
    EXPECT_FALSE(snapshot.owner);
    EXPECT_EQ(camera->openCount(), 1);

    const auto listener = listenOnMediaPort();
    StreamReader reader(listener.get());
    session->startAfterHostAllow("127.0.0.1", startOf(), 2);
    EXPECT_EQ(camera->openCount(), 1);
    EXPECT_EQ(session->snapshot().phase, NetPhase::running);
    EXPECT_EQ(thrownError<NetworkError>(
                  [&] { session->startAfterHostAllow("127.0.0.1", startOf("camera-stream-2"), 2); }),
              NetworkError::invalidTransition());
    EXPECT_EQ(session->snapshot().owner, CameraNetworkSourceSession::makeOwner(startOf()));
}

TEST(CameraNetworkSourceInCameraNamespace, StreamsNumberedPacketsKeyFrameFirstThatFfprobeReads) {
    auto camera = std::make_shared<platform::SyntheticCameraBackend>(30);
    auto session = CameraNetworkSourceSession::make(CameraSourceSession::make(camera));
    const auto listener = listenOnMediaPort();
    StreamReader reader(listener.get());
    session->startAfterHostAllow("127.0.0.1", startOf(), 2);
    ASSERT_TRUE(eventually([&] { return reader.packets() >= 12; }));
    const auto owner = session->snapshot().owner;
    ASSERT_TRUE(owner);
    EXPECT_EQ(thrownError<NetworkError>([&] {
                  session->stop(CameraNetworkSourceSession::makeOwner(startOf("other")), "user_stop");
              }),
              NetworkError::invalidOwner());
    session->stop(*owner, "user_stop");
    ASSERT_TRUE(eventually([&] { return reader.ended(); }));
    EXPECT_EQ(session->snapshot().phase, NetPhase::ready);

    const auto frames = reader.frames();
    ASSERT_TRUE(std::holds_alternative<CameraStreamStart>(frames.front()));
    EXPECT_EQ(std::get<CameraStreamStart>(frames.front()), startOf());
    CameraStreamReceiveValidator validator(startOf());
    Bytes stream;
    std::uint64_t expected = 1;
    for (const auto& frame : frames) {
        validator.accept(frame); // sequences 1, 2, 3...; no heartbeat, one stop at the end
        EXPECT_FALSE(std::holds_alternative<CameraStreamHeartbeat>(frame));
        if (const auto* packet = std::get_if<CameraStreamBinaryPacketFrame>(&frame)) {
            EXPECT_EQ(packet->metadata.sequence, expected);
            if (expected == 1) {
                EXPECT_TRUE(packet->metadata.isKeyframe);
            }
            ++expected;
            stream.insert(stream.end(), packet->payload.begin(), packet->payload.end());
        }
    }
    ASSERT_TRUE(std::holds_alternative<CameraStreamStop>(frames.back()));
    EXPECT_EQ(std::get<CameraStreamStop>(frames.back()).reason, "user_stop");

    testing::TemporaryFolder folder;
    const auto file = folder.path() / "source.h264";
    platform::writeFileAtomically(file, stream);
    const auto probe = testing::runCommand("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                           "stream=codec_name,width,height,nb_read_frames -of csv=p=0 '" +
                                           file.string() + "' 2>&1");
    EXPECT_EQ(probe, "h264,1280,720," + std::to_string(expected - 1) + "\n");
}

TEST(CameraNetworkSourceInCameraNamespace, PauseThenStopWritesOneStopFrameAndEndsReady) {
    auto camera = std::make_shared<platform::SyntheticCameraBackend>(0);
    auto session = CameraNetworkSourceSession::make(CameraSourceSession::make(camera));
    const auto listener = listenOnMediaPort();
    StreamReader reader(listener.get());
    session->startAfterHostAllow("127.0.0.1", startOf(), 2);
    ASSERT_TRUE(eventually([&] {
        camera->deliver();
        return reader.packets() >= 2;
    }));
    const auto owner = *session->snapshot().owner;
    session->pause(owner);
    EXPECT_EQ(session->snapshot().phase, NetPhase::paused);
    EXPECT_FALSE(session->snapshot().writer);
    ASSERT_TRUE(eventually([&] { return reader.ended(); }));
    // A resume with the paused stream's own identifier is refused.
    EXPECT_EQ(thrownError<NetworkError>([&] { session->resume("127.0.0.1", startOf(), 2); }),
              NetworkError::invalidOwner());
    session->stop(owner, "user_stop");
    EXPECT_EQ(session->snapshot().phase, NetPhase::ready);
    const auto frames = reader.frames();
    std::size_t stops = 0;
    for (const auto& frame : frames) {
        if (const auto* stop = std::get_if<CameraStreamStop>(&frame)) {
            ++stops;
            EXPECT_EQ(stop->reason, "paused");
        }
    }
    EXPECT_EQ(stops, 1u);
}

// After the host closes mid-stream, and after a stop whose stop frame cannot be
// written, the session ends failed with nothing held; a reset makes it ready and
// the next start streams again.
TEST(CameraNetworkSourceInCameraNamespace, AFailedStreamOrStopIsResetAndTheNextStartStreams) {
    auto camera = std::make_shared<platform::SyntheticCameraBackend>(0);
    auto session = CameraNetworkSourceSession::make(CameraSourceSession::make(camera));
    const auto listener = listenOnMediaPort();
    const auto streamTo = [&](StreamReader& reader, const CameraStreamStart& start) {
        session->startAfterHostAllow("127.0.0.1", start, 2);
        return eventually([&] {
            camera->deliver();
            return reader.packets() >= 2;
        });
    };

    { // The host closes while running: the next packet write fails.
        StreamReader reader(listener.get());
        ASSERT_TRUE(streamTo(reader, startOf("camera-stream-1")));
        reader.closeWithReset();
        ASSERT_TRUE(eventually([&] {
            camera->deliver();
            return session->snapshot().phase == NetPhase::failed;
        }));
        const auto snapshot = session->snapshot();
        EXPECT_FALSE(snapshot.owner);
        EXPECT_FALSE(snapshot.writer);
        EXPECT_TRUE(snapshot.lastError);
        EXPECT_TRUE(eventually([&] { return !camera->running(); }));
        EXPECT_EQ(
            thrownError<NetworkError>([&] { session->startAfterHostAllow("127.0.0.1", startOf("x"), 2); }),
            NetworkError::invalidTransition());
        session->resetAfterFailure();
        EXPECT_EQ(session->snapshot().phase, NetPhase::ready);
    }
    { // A stop whose stop frame cannot be written.
        StreamReader reader(listener.get());
        ASSERT_TRUE(streamTo(reader, startOf("camera-stream-2")));
        const auto owner = *session->snapshot().owner;
        reader.closeWithReset();
        ASSERT_TRUE(eventually([&] { return reader.ended(); }));
        EXPECT_ANY_THROW(session->stop(owner, "user_stop"));
        const auto snapshot = session->snapshot();
        EXPECT_EQ(snapshot.phase, NetPhase::failed);
        EXPECT_FALSE(snapshot.owner);
        EXPECT_FALSE(snapshot.writer);
        session->resetAfterFailure();
        EXPECT_EQ(session->snapshot().phase, NetPhase::ready);
    }
    StreamReader reader(listener.get());
    EXPECT_TRUE(streamTo(reader, startOf("camera-stream-3")));
    EXPECT_EQ(camera->openCount(), 1);
}

} // namespace
} // namespace camera_source_session_tests
} // namespace quandrel
