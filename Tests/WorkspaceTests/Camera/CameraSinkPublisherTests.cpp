#include "Workspace/Camera/CameraSinkPublisher.hpp"

#include "CoreTests/Camera/CameraTestSupport.hpp"
#include "WorkspaceTests/CameraMediaTestSupport.hpp"
#include "WorkspaceTests/VirtualCameraFakeServer.hpp"
#include "TestSupport/TestSupport.hpp"
#include "TestSupport/ThrownError.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <thread>

namespace quandrel {
namespace camera_sink_publisher_tests {
namespace {

using PublisherError = CameraSinkPublisherError;
using Kind = platform::VirtualCameraMessageKind;
using testing::thrownError;
using namespace std::chrono_literals;

bool eventuallyTrue(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return condition();
}

platform::VirtualCameraDevice cameraDevice(std::uint32_t queueSize = 3) {
    return {std::string(CameraSinkPublisher::deviceUID), {{7, 1}, {8, 0}}, queueSize};
}

CameraDecodedFrame frame(int width = 1280, int height = 720,
                                   platform::PixelFormat format = platform::PixelFormat::nv12) {
    CameraDecodedFrame f;
    f.pixelBuffer = platform::PixelBuffer::make(format, width, height, platform::PixelStorage::memfd);
    f.width = width;
    f.height = height;
    f.pixelFormat = platform::pixelFormatCode(format);
    return f;
}

std::vector<Kind> kinds(const std::vector<testing::VirtualCameraFakeServer::Received>& received) {
    std::vector<Kind> out;
    for (const auto& r : received) {
        if (r.message.kind != Kind::discover) out.push_back(r.message.kind);
    }
    return out;
}

struct Sink : ::testing::Test {
    testing::TemporaryFolder folder;
    std::filesystem::path sockets = folder.path() / "camera";
};

TEST_F(Sink, FindsOnlyADeviceWithTheUidAndASinkStream) {
    EXPECT_FALSE(CameraSinkPublisher::current(sockets));
    {
        testing::VirtualCameraFakeServer other(sockets, {"another-uid", {{1, 0}}, 3});
        testing::VirtualCameraFakeServer sourceOnly(sockets, {std::string(CameraSinkPublisher::deviceUID),
                                                              {{1, 1}}, 3},
                                                    "source-only.sock");
        EXPECT_FALSE(CameraSinkPublisher::current(sockets));
        EXPECT_FALSE(CameraSinkPublisher::isAvailable(sockets));
    }
    std::filesystem::remove_all(sockets);
    testing::VirtualCameraFakeServer server(sockets, cameraDevice());
    EXPECT_TRUE(CameraSinkPublisher::current(sockets));

    // A folder others may enter is not trusted.
    std::filesystem::permissions(sockets, std::filesystem::perms::group_all, std::filesystem::perm_options::add);
    EXPECT_FALSE(CameraSinkPublisher::isAvailable(sockets));
}

TEST_F(Sink, ClaimsForOneOwnerAndRefusesFramesItCannotCarry) {
    testing::VirtualCameraFakeServer server(sockets, cameraDevice());
    CameraSinkPublisher publisher(sockets);
    EXPECT_EQ(thrownError<PublisherError>([&] { publisher.begin("op-1", ""); }), PublisherError::invalidOwner());
    EXPECT_EQ(thrownError<PublisherError>([&] { publisher.publish(frame(), "op-1", "s-1"); }),
              PublisherError::staleOwner());
    publisher.begin("op-1", "s-1");
    publisher.begin("op-1", "s-1");
    EXPECT_EQ(thrownError<PublisherError>([&] { publisher.begin("op-2", "s-2"); }), PublisherError::staleOwner());

    auto onePlane = frame(1280, 720, platform::PixelFormat::bgra);
    onePlane.pixelFormat = platform::pixelFormatCode420v;
    for (const auto& bad : {frame(1279, 720), frame(1280, 720, platform::PixelFormat::bgra), onePlane}) {
        EXPECT_EQ(thrownError<PublisherError>([&] { publisher.publish(bad, "op-1", "s-1"); }),
                  PublisherError::unsupportedFrame());
    }
    EXPECT_TRUE(kinds(server.received()).empty()) << "nothing may start for a refused frame";
}

TEST_F(Sink, StartsAtTheFirstFrameDropsWhenFullAndStopsForItsOwnerOnly) {
    testing::VirtualCameraFakeServer server(sockets, cameraDevice(3));
    auto publisher = CameraSinkPublisher::current(sockets);
    ASSERT_TRUE(publisher);
    publisher->begin("op-1", "s-1");
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(publisher->publish(frame(), "op-1", "s-1")) << i;
    EXPECT_FALSE(publisher->publish(frame(), "op-1", "s-1")) << "the fourth unconsumed frame is dropped";

    ASSERT_TRUE(eventuallyTrue([&] { return kinds(server.received()).size() == 5; }));
    auto received = server.received();
    ASSERT_EQ(kinds(received), (std::vector<Kind>{Kind::setFormat, Kind::start, Kind::enqueue, Kind::enqueue,
                                                   Kind::enqueue}));
    const auto setFormat = std::find_if(received.begin(), received.end(), [](const auto& r) {
                               return r.message.kind == Kind::setFormat;
                           })->message;
    EXPECT_EQ(setFormat.streamID, 8u);
    EXPECT_EQ(setFormat.format, (platform::VirtualCameraFormat{platform::pixelFormatCode420v, 1280, 720}));
    const auto& enqueue = received.back();
    ASSERT_TRUE(enqueue.message.sample);
    EXPECT_EQ(enqueue.message.sample->sequence, 3u);
    EXPECT_EQ(std::uint64_t(enqueue.memfdSize), enqueue.message.sample->size);
    EXPECT_EQ(enqueue.seals & (F_SEAL_SHRINK | F_SEAL_GROW), F_SEAL_SHRINK | F_SEAL_GROW);
    EXPECT_EQ(enqueue.message.sample->planeOffsets[1], 1280u * 720u);

    server.consume(1, 1);
    ASSERT_TRUE(eventuallyTrue([&] { return publisher->publish(frame(), "op-1", "s-1"); }));

    publisher->end(std::string("op-2"), std::nullopt);
    publisher->end(std::string("op-2"), std::string("s-1"));
    publisher->end(std::string("op-1"), std::string("s-2"));
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // a stop, were one sent, would show by now
    EXPECT_EQ(kinds(server.received()).back(), Kind::enqueue) << "a stale end keeps the sink";

    publisher->end(std::nullopt, std::nullopt);
    EXPECT_TRUE(eventuallyTrue([&] { return kinds(server.received()).back() == Kind::stop; }));
    EXPECT_EQ(thrownError<PublisherError>([&] { publisher->publish(frame(), "op-1", "s-1"); }),
              PublisherError::staleOwner());
    publisher->begin("op-2", "s-2");
}

TEST_F(Sink, DecodedPicturesAreRewrittenOnlyAfterTheSinkReleasedThemAndNeverAfterAStop) {
    testing::TemporaryFolder media;
    const auto units =
        testing::h264AccessUnits(testing::makeH264Stream(media.path() / "s.h264", "1280x720", 14));
    ASSERT_EQ(units.size(), 14u) << "ffmpeg with libx264 must be installed (scripts/install-deps)";
    testing::VirtualCameraFakeServer server(sockets, cameraDevice(3));
    CameraSinkPublisher publisher(sockets);
    publisher.begin("op-1", "s-1");
    CameraVideoDecoder decoder(testing::streamStart());
    std::size_t next = 0;
    const auto decodeNext = [&] {
        auto frame = decoder.decode(testing::streamPacket(next + 1, units[next]), units[next]);
        ++next;
        return frame.value();
    };
    const auto enqueued = [&] {
        std::map<std::uint64_t, testing::VirtualCameraFakeServer::Received> bySequence;
        for (const auto& r : server.received()) {
            if (r.message.kind == Kind::enqueue)
                bySequence[r.message.sample->sequence] = r;
        }
        return bySequence;
    };
    const auto unchanged = [](const testing::VirtualCameraFakeServer::Received& r) {
        return testing::VirtualCameraFakeServer::contentHash(*r.memfd) == r.contentHash;
    };

    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(publisher.publish(decodeNext(), "op-1", "s-1"));
    EXPECT_FALSE(publisher.publish(decodeNext(), "op-1", "s-1")) << "the queue is full";
    ASSERT_TRUE(eventuallyTrue([&] { return enqueued().size() == 3; }));

    // The sink lets go of the first picture: only its buffer may be written again
    // (which one the pool hands out next is its own affair).
    server.consume(1, 1);
    const auto fourth = decodeNext();
    ASSERT_TRUE(eventuallyTrue([&] { return publisher.publish(fourth, "op-1", "s-1"); }));
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(publisher.publish(decodeNext(), "op-1", "s-1"));
    ASSERT_TRUE(eventuallyTrue([&] { return enqueued().size() == 4; }));
    auto lent = enqueued();
    for (std::uint64_t sequence : {2, 3, 4})
        EXPECT_TRUE(unchanged(lent.at(sequence))) << sequence;

    // Stopped with three pictures never released: none of them is written again.
    publisher.end(std::nullopt, std::nullopt);
    while (next < units.size())
        decodeNext();
    for (std::uint64_t sequence : {2, 3, 4})
        EXPECT_TRUE(unchanged(lent.at(sequence))) << sequence;
    EXPECT_LT(decoder.pictureBuffersMade(), next) << "buffers are reused";
}

TEST_F(Sink, AVanishedDeviceMakesTheFirstFrameUnavailable) {
    std::shared_ptr<CameraSinkPublisher> publisher;
    {
        testing::VirtualCameraFakeServer server(sockets, cameraDevice());
        publisher = CameraSinkPublisher::current(sockets);
    }
    std::filesystem::remove(sockets / "camera.sock");
    publisher->begin("op-1", "s-1");
    EXPECT_EQ(thrownError<PublisherError>([&] { publisher->publish(frame(), "op-1", "s-1"); }),
              PublisherError::unavailable());
    EXPECT_STREQ(PublisherError::queue(11).what(), "queue(11)");
}

TEST(VirtualCameraMessages, RoundTripAndRefuseForeignPackets) {
    auto m = platform::VirtualCameraMessage::of(Kind::enqueue);
    m.streamID = 8;
    platform::VirtualCameraSample sample;
    sample.sequence = 9;
    sample.timeNs = -1;
    sample.format = {platform::pixelFormatCode420v, 2, 2};
    sample.size = 256;
    sample.planeOffsets[1] = 128;
    sample.strides[0] = sample.strides[1] = 64;
    m.sample = sample;
    const auto back = platform::decodeVirtualCameraMessage(platform::encodeVirtualCameraMessage(m));
    EXPECT_EQ(back.sample, m.sample);
    EXPECT_EQ(back.streamID, 8u);
    for (const char* bad : {"", "[]", "{\"kind\":\"launch\"}", "{\"kind\":\"start\"}",
                            "{\"kind\":\"start\",\"stream_id\":-1}", "{\"kind\":\"consumed\",\"sequence\":1.5}"}) {
        EXPECT_ANY_THROW(platform::decodeVirtualCameraMessage(bad)) << bad;
    }
}

} // namespace
} // namespace camera_sink_publisher_tests
} // namespace quandrel
