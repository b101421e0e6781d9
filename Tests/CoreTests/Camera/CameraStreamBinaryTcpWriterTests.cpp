// The camera stream writer against real sockets. The writer only ever connects to
// the contract's port 48227, so every test that connects runs inside a private
// network namespace with only lo (the ctest entry *InCameraNamespace*), where
// nothing else can be listening on it.

#include "Platform/Files/Files.hpp"
#include "Platform/Sockets/Sockets.hpp"
#include "Core/Camera/CameraProtocolContract.hpp"
#include "Core/Camera/CameraStreamBinaryTcpWriter.hpp"
#include "Core/Camera/CameraStreamReceiveValidator.hpp"
#include "Core/Protocol/FrameTransport.hpp"
#include "CoreTests/Camera/CameraTestSupport.hpp"
#include "TestSupport/TestSupport.hpp"
#include "TestSupport/ThrownError.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <linux/sockios.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace quandrel {
namespace camera_stream_binary_tcp_writer_tests {
namespace {

using testing::thrownError;
using Sender = CameraStreamBinaryTcpSenderError;

constexpr std::uint16_t port = 48227;

EncodedH264AnnexBFrame frameOf(Bytes payload, bool keyframe = false, std::int64_t pts = 0) {
    EncodedH264AnnexBFrame frame;
    frame.payload = std::move(payload);
    frame.isKeyframe = keyframe;
    frame.presentationTimestampNs = pts;
    frame.durationNs = 33'333'333;
    return frame;
}

// A listening socket on 127.0.0.1:48227.
platform::UniqueFd listenOnCameraPort(int backlog = 4) {
    platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int one = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd.get(), backlog) != 0) {
        ADD_FAILURE() << "listen on 48227: " << std::strerror(errno);
    }
    return fd;
}

platform::UniqueFd acceptOne(int listener) {
    return platform::UniqueFd(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
}

CameraStreamBinaryDecodedFrame readFrame(int fd) {
    const FrameCodec codec;
    return CameraStreamBinaryFrameDecoder().decode(codec.encodePayload(readFramedPayload(codec, fd)));
}

bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST(CameraStreamBinaryTcpWriter, RefusesABadPortTimeoutOrHostBeforeConnecting) {
    const std::size_t descriptors = platform::openDescriptorCount();
    const auto invalid =
        Sender::invalidBinaryFrame("start media_port, destination port, or timeout is invalid");
    EXPECT_EQ(thrownError<Sender>(
                  [] { CameraStreamBinaryTcpWriter("127.0.0.1", 48228, testing::streamStart(), 1); }),
              invalid);
    EXPECT_EQ(thrownError<Sender>(
                  [] { CameraStreamBinaryTcpWriter("127.0.0.1", port, testing::streamStart(), 0); }),
              invalid);
    EXPECT_EQ(thrownError<Sender>([] {
                  CameraStreamBinaryTcpWriter("127.0.0.1", port, testing::streamStart(), std::nan(""));
              }),
              invalid);
    auto badStart = testing::streamStart();
    badStart.width = 640;
    EXPECT_EQ(thrownError<CameraProtocolError>(
                  [&] { CameraStreamBinaryTcpWriter("127.0.0.1", port, badStart, 1); }),
              CameraProtocolError::unsupportedMedia());
    for (const char* host : {"camera.example", "127.1", "::1", ""}) {
        EXPECT_EQ(thrownError<FrameError>(
                      [&] { CameraStreamBinaryTcpWriter(host, port, testing::streamStart(), 1); }),
                  FrameError::invalidHost(host));
    }
    EXPECT_EQ(platform::openDescriptorCount(), descriptors);
}

TEST(CameraStreamBinaryTcpWriterInCameraNamespace, FailsToConnectWithTheCameraTexts) {
    const std::size_t descriptors = platform::openDescriptorCount();
    const auto refused = thrownError<FrameError>(
        [] { CameraStreamBinaryTcpWriter("127.0.0.1", port, testing::streamStart(), 2); });
    EXPECT_EQ(refused, FrameError::posix("camera connect", ECONNREFUSED));
    // A time-out too long for the socket's clock is the longest wait it can hold.
    EXPECT_EQ(thrownError<FrameError>(
                  [] { CameraStreamBinaryTcpWriter("127.0.0.1", port, testing::streamStart(), 1e300); }),
              FrameError::posix("camera connect", ECONNREFUSED));

    // A listener with backlog 0 holds one finished connection; while it is queued the
    // kernel drops further attempts, so the next connect is never answered.
    const auto listener = listenOnCameraPort(0);
    platform::UniqueFd filler(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(filler.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const auto timedOut = thrownError<FrameError>(
        [] { CameraStreamBinaryTcpWriter("127.0.0.1", port, testing::streamStart(), 0.3); });
    EXPECT_EQ(timedOut, FrameError::timeout(0.3));
    EXPECT_EQ(platform::openDescriptorCount(), descriptors + 2); // the listener and the filler only
}

// Reads one frame and adds its size on the wire to `framed`.
CameraStreamBinaryDecodedFrame readCounted(int fd, std::uint64_t& framed) {
    const FrameCodec codec;
    const Bytes frame = codec.encodePayload(readFramedPayload(codec, fd));
    framed += frame.size();
    return CameraStreamBinaryFrameDecoder().decode(frame);
}

TEST(CameraStreamBinaryTcpWriterInCameraNamespace, WritesAStreamAndCountsIt) {
    const auto listener = listenOnCameraPort();
    CameraStreamBinaryTcpWriter writer(" localhost \n", port, testing::streamStart(), 2);
    const auto peer = acceptOne(listener.get());
    ASSERT_TRUE(peer.valid());
    CameraStreamReceiveValidator validator(testing::streamStart());
    std::uint64_t framed = 0;
    validator.accept(readCounted(peer.get(), framed));
    EXPECT_EQ(writer.snapshot(), (CameraStreamBinaryTcpWriterSnapshot{true, 0, 0, 0, framed}));

    writer.sendHeartbeat(123);
    EXPECT_EQ(std::get<CameraStreamHeartbeat>(readCounted(peer.get(), framed)).lastSequence, 0u);

    writer.send(frameOf(testing::annexBPayload(100), true, 0));
    // A frame without a start code is refused; nothing is written and the count stays.
    EXPECT_EQ(thrownError<Sender>([&] {
                  writer.send(frameOf({0, 0, 2, 0x41}));
              }),
              Sender::invalidBinaryFrame("packet payload does not start with an Annex-B start code"));
    EXPECT_EQ(thrownError<CameraProtocolError>([&] { writer.send(frameOf({})); }),
              CameraProtocolError::unsupportedMedia());
    EXPECT_EQ(writer.snapshot().packetCount, 1u);
    writer.send(frameOf(testing::annexBPayload(50), false, 33'333'333));
    writer.send(frameOf(testing::annexBPayload(60), false, 66'666'666));
    for (std::uint64_t sequence = 1; sequence <= 3; ++sequence) {
        const auto frame = readCounted(peer.get(), framed);
        EXPECT_EQ(std::get<CameraStreamBinaryPacketFrame>(frame).metadata.sequence, sequence);
        validator.accept(frame);
    }
    EXPECT_EQ(writer.snapshot(), (CameraStreamBinaryTcpWriterSnapshot{true, 3, 1, 210, framed}));
    EXPECT_FALSE(writer.receiverHasClosed());

    const auto last = writer.stop("user_stop", 9);
    EXPECT_EQ(validator.accept(readCounted(peer.get(), framed)),
              (CameraStreamReceiveSnapshot{true, true, 3, 1, 210}));
    EXPECT_EQ(last, (CameraStreamBinaryTcpWriterSnapshot{false, 3, 1, 210, framed}));
    std::uint8_t byte = 0;
    EXPECT_EQ(::recv(peer.get(), &byte, 1, 0), 0); // the end of the stream follows the stop

    const auto inactive = Sender::invalidTransition();
    EXPECT_EQ(thrownError<Sender>([&] { writer.stop("user_stop"); }), inactive);
    EXPECT_EQ(thrownError<Sender>([&] { writer.send(frameOf(testing::annexBPayload())); }), inactive);
    EXPECT_EQ(thrownError<Sender>([&] { writer.sendHeartbeat(); }), inactive);
    EXPECT_EQ(std::string(inactive.what()), "The Camera TCP writer is not active.");
    writer.cancel();
    EXPECT_EQ(writer.snapshot(), last);
}

TEST(CameraStreamBinaryTcpWriterInCameraNamespace, ARefusedStopStillCloses) {
    const auto listener = listenOnCameraPort();
    CameraStreamBinaryTcpWriter writer("127.0.0.1", port, testing::streamStart(), 2);
    const auto peer = acceptOne(listener.get());
    (void)readFrame(peer.get());
    EXPECT_EQ(thrownError<CameraProtocolError>([&] { writer.stop("stopped"); }),
              CameraProtocolError::invalidLifecycle());
    EXPECT_FALSE(writer.snapshot().active);
    std::uint8_t byte = 0;
    EXPECT_EQ(::recv(peer.get(), &byte, 1, 0), 0);
}

TEST(CameraStreamBinaryTcpWriterInCameraNamespace, AWaitingByteIsNoClose) {
    const auto listener = listenOnCameraPort();
    CameraStreamBinaryTcpWriter writer("127.0.0.1", port, testing::streamStart(), 2);
    const auto peer = acceptOne(listener.get());
    (void)readFrame(peer.get());
    const std::uint8_t byte = 7;
    ASSERT_EQ(::send(peer.get(), &byte, 1, 0), 1);
    EXPECT_TRUE(eventually([&] {
        int unsent = 0;
        return ::ioctl(peer.get(), SIOCOUTQ, &unsent) == 0 && unsent == 0;
    }));
    EXPECT_FALSE(writer.receiverHasClosed());
}

TEST(CameraStreamBinaryTcpWriterInCameraNamespace, AReceiverThatClosedIsNoticedAndReported) {
    const auto listener = listenOnCameraPort();
    CameraStreamBinaryTcpWriter writer("127.0.0.1", port, testing::streamStart(), 2);
    auto peer = acceptOne(listener.get());
    (void)readFrame(peer.get());
    peer.reset();
    EXPECT_TRUE(eventually([&] { return writer.receiverHasClosed(); }));
    // The first write after the close may still be taken by the kernel; the reset it
    // draws makes a later one fail, without a signal.
    std::optional<Sender> failure;
    for (int attempt = 0; attempt < 50 && !failure; ++attempt) {
        failure = thrownError<Sender>([&] { writer.send(frameOf(testing::annexBPayload(1000))); });
    }
    ASSERT_EQ(failure, Sender::receiverDisconnected());
    EXPECT_EQ(std::string(failure->what()), "The Windows Camera receiver disconnected.");
    EXPECT_TRUE(writer.snapshot().active); // the caller decides to stop or cancel
    writer.cancel();
    EXPECT_FALSE(writer.snapshot().active);
}

// Splits an Annex-B byte stream into access units at its access unit delimiters.
std::vector<Bytes> accessUnits(const Bytes& stream) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i + 4 < stream.size(); ++i) {
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 0 && stream[i + 3] == 1 &&
            (stream[i + 4] & 0x1F) == 9) {
            starts.push_back(i);
        }
    }
    std::vector<Bytes> units;
    for (std::size_t k = 0; k < starts.size(); ++k) {
        const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : stream.size();
        units.emplace_back(stream.begin() + std::ptrdiff_t(starts[k]), stream.begin() + std::ptrdiff_t(end));
    }
    return units;
}

bool isKeyUnit(const Bytes& unit) {
    for (std::size_t i = 0; i + 3 < unit.size(); ++i) {
        if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1 && (unit[i + 3] & 0x1F) == 5) {
            return true;
        }
    }
    return false;
}

TEST(CameraStreamBinaryTcpWriterInCameraNamespace, CarriesAnFfmpegStreamThatFfprobeReadsBack) {
    testing::TemporaryFolder folder;
    const auto source = folder.path() / "source.h264";
    testing::runCommand("ffmpeg -v error -f lavfi -i testsrc=size=1280x720:rate=30 -frames:v 12 -c:v libx264 "
                        "-preset ultrafast -x264-params aud=1:keyint=6 -f h264 '" +
                        source.string() + "' 2>&1");
    const Bytes stream = platform::readFile(source);
    const auto units = accessUnits(stream);
    ASSERT_EQ(units.size(), 12u) << "ffmpeg with libx264 must be installed (scripts/install-deps)";

    const auto listener = listenOnCameraPort();
    std::mutex mutex;
    Bytes received;
    std::optional<CameraStreamReceiveSnapshot> outcome;
    std::string failure;
    std::thread reader([&] {
        try {
            const auto peer = acceptOne(listener.get());
            CameraStreamReceiveValidator validator(testing::streamStart());
            for (;;) {
                const auto frame = readFrame(peer.get());
                const auto snapshot = validator.accept(frame);
                std::lock_guard guard(mutex);
                if (const auto* packet = std::get_if<CameraStreamBinaryPacketFrame>(&frame)) {
                    received.insert(received.end(), packet->payload.begin(), packet->payload.end());
                }
                if (snapshot.terminal) {
                    outcome = snapshot;
                    return;
                }
            }
        } catch (const std::exception& error) {
            std::lock_guard guard(mutex);
            failure = error.what();
        }
    });
    {
        CameraStreamBinaryTcpWriter writer("127.0.0.1", port, testing::streamStart(), 5);
        for (std::size_t i = 0; i < units.size(); ++i) {
            writer.send(frameOf(units[i], isKeyUnit(units[i]), std::int64_t(i) * 33'333'333));
            if (i == 5) {
                writer.sendHeartbeat();
            }
        }
        writer.stop("end_of_stream");
    }
    reader.join();
    std::lock_guard guard(mutex);
    ASSERT_EQ(failure, "");
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->packetCount, 12u);
    EXPECT_EQ(outcome->keyframeCount, 2u);
    EXPECT_EQ(received, stream);

    const auto copy = folder.path() / "received.h264";
    platform::writeFileAtomically(copy, received);
    const std::string counted =
        testing::runCommand("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                            "stream=codec_name,width,height,nb_read_frames "
                            "-of csv=p=0 '" +
                            copy.string() + "'");
    EXPECT_EQ(counted, "h264,1280,720,12\n");
}

} // namespace
} // namespace camera_stream_binary_tcp_writer_tests
} // namespace quandrel
