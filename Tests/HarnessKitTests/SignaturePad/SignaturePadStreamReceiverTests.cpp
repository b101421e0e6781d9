// The region stream's receiving end against a scripted stream host on 127.0.0.1
// that sends real H.264 from the encoder.

#include "HarnessKit/SignaturePad/SignaturePadStreamReceiver.hpp"

#include "Platform/Crypto/Base64.hpp"
#include "Platform/Json/Json.hpp"
#include "Core/Display/DisplayStreamBinaryTcpServer+Frames.hpp"
#include "Core/Display/LibavcodecAnnexBStreamDecoder.hpp"
#include "CoreTests/Display/DisplayStreamTestSupport.hpp"
#include "CoreTests/Display/EncodedDisplayStreamTestSupport.hpp"
#include "HarnessKitTests/Protocol/ScriptedPeer.hpp"
#include "HarnessKit/TabletClient/TabletWorkspaceClient.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

namespace quandrel {
namespace signature_pad_stream_receiver_tests {
namespace {

using testing::ScriptedPeer;
using namespace std::chrono_literals;

constexpr int width = 160;
constexpr int height = 96;

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

SignaturePadOfferFrame offerFor(std::uint16_t port) {
    SignaturePadOfferFrame offer;
    offer.requestID = "request-1";
    offer.hostDeviceID = "mac-1";
    offer.clientDeviceID = "ipad-1";
    offer.sessionID = "session-1"; // the encoded stream's session and stream
    offer.connectionInstanceID = "connection-1";
    offer.signatureOperationID = "signature-1";
    offer.regionTargetID = "display-1";
    offer.regionX = 100;
    offer.regionY = 200;
    offer.regionWidth = width;
    offer.regionHeight = height;
    offer.coordinateSpace = "mac_global_points";
    offer.sourceWidth = width;
    offer.sourceHeight = height;
    offer.orientation = "landscape";
    offer.streamID = "stream-1";
    offer.mediaHost = "127.0.0.1";
    offer.mediaPort = port;
    offer.codec = "video/h264-annexb";
    offer.transport = "tcp.length-prefixed-binary-display-stream";
    offer.previewMode = "dedicated_region_stream";
    return offer;
}

// What the owner's callbacks saw; they run on the receive's thread.
struct Recorder {
    mutable std::mutex mutex;
    std::vector<std::pair<std::int64_t, std::int64_t>> frameSizes;
    int completed = 0;
    std::vector<std::exception_ptr> failures;

    std::unique_ptr<SignaturePadStreamReceiver>
    receiver(SignaturePadOfferFrame offer, std::shared_ptr<DisplayStreamBinaryTcpCancellation> token) {
        return std::make_unique<SignaturePadStreamReceiver>(
            std::move(offer), std::move(token),
            [this](const DisplayStreamDecodedPreviewFrame& frame) {
                std::lock_guard lock(mutex);
                frameSizes.emplace_back(frame.renderImage ? frame.renderImage->width : -1,
                                        frame.renderImage ? frame.renderImage->height : -1);
            },
            [this] {
                std::lock_guard lock(mutex);
                completed += 1;
            },
            [this](std::exception_ptr error) {
                std::lock_guard lock(mutex);
                failures.push_back(std::move(error));
            });
    }
    std::size_t frames() const {
        std::lock_guard lock(mutex);
        return frameSizes.size();
    }
    int completions() const {
        std::lock_guard lock(mutex);
        return completed;
    }
    std::size_t failureCount() const {
        std::lock_guard lock(mutex);
        return failures.size();
    }
    std::exception_ptr firstFailure() const {
        std::lock_guard lock(mutex);
        return failures.empty() ? nullptr : failures.front();
    }
};

template <class E> std::optional<E> errorAs(std::exception_ptr error) {
    try {
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const E& e) {
        return e;
    } catch (...) {
    }
    return std::nullopt;
}

std::string describe(std::exception_ptr error) {
    try {
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(none)";
}

class SignaturePadStreamReceiverTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Keyframes at 0 and 5, so packets 1 and 6 carry the parameter sets.
        packets_ = new std::vector<DisplayStreamPacket>(testing::encodedStreamPackets(width, height, 8, 5));
    }
    static void TearDownTestSuite() {
        delete packets_;
        packets_ = nullptr;
    }
    static const std::vector<DisplayStreamPacket>& packets() { return *packets_; }

    static Bytes startFrame(const DisplayStreamStart& start = testing::encodedStreamStart(width, height)) {
        return DisplayStreamBinaryFrameCodec{}.encodeStart(start);
    }
    static Bytes packetFrame(DisplayStreamPacket packet, std::uint64_t sequence) {
        packet.sequence = sequence;
        return DisplayStreamBinaryFrameCodec{}.encodePacket(packet);
    }
    static Bytes stopFrame() { return DisplayStreamBinaryFrameCodec{}.encodeStop(testing::sampleStop()); }

    // Start, the given packets numbered from 1, and (unless left out) the stop.
    static std::vector<Bytes> stream(const std::vector<DisplayStreamPacket>& sent, bool withStop = true) {
        std::vector<Bytes> writes{startFrame()};
        for (std::size_t i = 0; i < sent.size(); ++i) {
            writes.push_back(packetFrame(sent[i], i + 1));
        }
        if (withStop) {
            writes.push_back(stopFrame());
        }
        return writes;
    }

private:
    static std::vector<DisplayStreamPacket>* packets_;
};

std::vector<DisplayStreamPacket>* SignaturePadStreamReceiverTest::packets_ = nullptr;

TEST_F(SignaturePadStreamReceiverTest, HostsStopAfterFramesGivesEachPictureThenOneCompletion) {
    // The host's payloads are H.264 an independent reader accepts.
    testing::TemporaryFolder folder;
    const auto path = folder.path() / "region.h264";
    {
        std::ofstream file(path, std::ios::binary);
        for (const auto& packet : packets()) {
            const Bytes payload = platform::base64Decode(packet.payloadBase64).value();
            file.write(reinterpret_cast<const char*>(payload.data()),
                       static_cast<std::streamsize>(payload.size()));
        }
    }
    const auto probe = platform::parseJsonObject(
        testing::runCommand("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                            "stream=codec_name,width,height,nb_read_frames -of json '" +
                            path.string() + "'"));
    const auto& stream0 = probe.at("streams").at(0);
    EXPECT_EQ(stream0.at("codec_name"), "h264");
    EXPECT_EQ(stream0.at("width"), width);
    EXPECT_EQ(stream0.at("height"), height);
    EXPECT_EQ(stream0.at("nb_read_frames"), "8");

    ScriptedPeer host(stream(packets()));
    Recorder recorder;
    auto token = std::make_shared<DisplayStreamBinaryTcpCancellation>();
    auto receiver = recorder.receiver(offerFor(host.port()), token);
    receiver->start();
    receiver->start(); // one receive only
    ASSERT_TRUE(eventually([&] { return recorder.completions() > 0 || recorder.failureCount() > 0; }));
    // A second receive would sit in the host's backlog until its 12 s receive time-out.
    EXPECT_TRUE(eventually([&] { return !receiver->isRunning(); }, 5s));
    EXPECT_EQ(recorder.completions(), 1);
    EXPECT_EQ(recorder.failureCount(), 0u) << describe(recorder.firstFailure());
    std::lock_guard lock(recorder.mutex);
    ASSERT_EQ(recorder.frameSizes.size(), 8u);
    for (const auto& size : recorder.frameSizes) {
        EXPECT_EQ(size, std::make_pair(std::int64_t{width}, std::int64_t{height}));
    }
}

TEST_F(SignaturePadStreamReceiverTest, PacketsWithoutAPictureGiveNoFrame) {
    // Joined late: four deltas before the keyframe that brings the parameter sets.
    const std::vector<DisplayStreamPacket> late(packets().begin() + 1, packets().end());
    ScriptedPeer host(stream(late));
    Recorder recorder;
    auto receiver =
        recorder.receiver(offerFor(host.port()), std::make_shared<DisplayStreamBinaryTcpCancellation>());
    receiver->start();
    ASSERT_TRUE(eventually([&] { return recorder.completions() > 0 || recorder.failureCount() > 0; }));
    EXPECT_EQ(recorder.completions(), 1);
    EXPECT_EQ(recorder.frames(), 3u); // the keyframe and the two after it
}

TEST_F(SignaturePadStreamReceiverTest, StreamNotMatchingTheOfferReportsStaleOwnerWithoutFrames) {
    struct Case {
        const char* name;
        std::function<void(SignaturePadOfferFrame&)> change;
    };
    const std::vector<Case> cases = {
        {"stream id", [](SignaturePadOfferFrame& o) { o.streamID = "stream-2"; }},
        {"session id", [](SignaturePadOfferFrame& o) { o.sessionID = "session-2"; }},
        {"codec", [](SignaturePadOfferFrame& o) { o.codec = "image/jpeg"; }},
        {"transport", [](SignaturePadOfferFrame& o) { o.transport = "tcp.length-prefixed-json"; }},
        {"width", [](SignaturePadOfferFrame& o) { o.sourceWidth = width + 1; }},
        {"height", [](SignaturePadOfferFrame& o) { o.sourceHeight = height * 2; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The host keeps the connection open: the receiver ends it on its own.
        ScriptedPeer host(stream(packets(), false), true);
        Recorder recorder;
        auto token = std::make_shared<DisplayStreamBinaryTcpCancellation>();
        SignaturePadOfferFrame offer = offerFor(host.port());
        c.change(offer);
        auto receiver = recorder.receiver(offer, token);
        receiver->start();
        ASSERT_TRUE(eventually([&] { return recorder.failureCount() > 0; }));
        EXPECT_TRUE(eventually([&] { return !receiver->isRunning(); }));
        EXPECT_EQ(errorAs<TabletWorkspaceError>(recorder.firstFailure()),
                  TabletWorkspaceError::staleOwner());
        EXPECT_EQ(recorder.failureCount(), 1u);
        EXPECT_EQ(recorder.frames(), 0u);
        EXPECT_EQ(recorder.completions(), 0);
        // The owner's token is the owner's alone.
        EXPECT_FALSE(token->isCancelled());
    }
}

TEST_F(SignaturePadStreamReceiverTest, UndecodablePacketReportsTheDecodeError) {
    // A start code with nothing behind it.
    const DisplayStreamPacket empty = testing::samplePacket(1, Bytes{0, 0, 0, 1});
    ScriptedPeer host(stream({empty, packets()[0]}, false), true);
    Recorder recorder;
    auto token = std::make_shared<DisplayStreamBinaryTcpCancellation>();
    auto receiver = recorder.receiver(offerFor(host.port()), token);
    receiver->start();
    ASSERT_TRUE(eventually([&] { return recorder.failureCount() > 0; }));
    EXPECT_EQ(errorAs<DisplayStreamH264StreamDecodeError>(recorder.firstFailure()),
              DisplayStreamH264StreamDecodeError::invalidAnnexBPayload(1))
        << describe(recorder.firstFailure());
    EXPECT_TRUE(eventually([&] { return !receiver->isRunning(); }));
    EXPECT_EQ(recorder.frames(), 0u);
    EXPECT_EQ(recorder.completions(), 0);
    EXPECT_FALSE(token->isCancelled());
}

TEST_F(SignaturePadStreamReceiverTest, OwnersCancelEndsABlockedReceivePromptlyAndSilently) {
    ScriptedPeer host(stream({packets()[0], packets()[1]}, false), true);
    Recorder recorder;
    auto token = std::make_shared<DisplayStreamBinaryTcpCancellation>();
    auto receiver = recorder.receiver(offerFor(host.port()), token);
    receiver->start();
    ASSERT_TRUE(eventually([&] { return recorder.frames() == 2; }));
    receiver->cancel();
    // Well inside the 12 s receive time-out: the shutdown woke the receive.
    EXPECT_TRUE(eventually([&] { return !receiver->isRunning(); }, 5s));
    EXPECT_EQ(recorder.failureCount(), 0u) << describe(recorder.firstFailure());
    EXPECT_EQ(recorder.completions(), 0);

    // Started again, the new receive finds the token cancelled and says nothing.
    receiver->start();
    EXPECT_TRUE(eventually([&] { return !receiver->isRunning(); }, 5s));
    EXPECT_EQ(recorder.failureCount(), 0u);
    EXPECT_EQ(recorder.completions(), 0);
}

TEST_F(SignaturePadStreamReceiverTest, TokenCancelledBeforeStartConnectsAndEndsWithoutACallback) {
    ScriptedPeer host(stream(packets()), true);
    Recorder recorder;
    auto token = std::make_shared<DisplayStreamBinaryTcpCancellation>();
    token->cancel();
    auto receiver = recorder.receiver(offerFor(host.port()), token);
    receiver->start();
    EXPECT_TRUE(eventually([&] { return !receiver->isRunning(); }));
    EXPECT_EQ(recorder.frames(), 0u);
    EXPECT_EQ(recorder.completions(), 0);
    EXPECT_EQ(recorder.failureCount(), 0u);
}

TEST_F(SignaturePadStreamReceiverTest, ReleasingTheReceiverEndsItsReceive) {
    ScriptedPeer host(stream({packets()[0]}, false), true);
    Recorder recorder;
    auto token = std::make_shared<DisplayStreamBinaryTcpCancellation>();
    auto receiver = recorder.receiver(offerFor(host.port()), token);
    receiver->start();
    ASSERT_TRUE(eventually([&] { return recorder.frames() == 1; }));
    const auto before = std::chrono::steady_clock::now();
    receiver.reset(); // waits for the receive, which the shutdown ends
    EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
    EXPECT_TRUE(token->isCancelled());
    EXPECT_EQ(recorder.failureCount(), 0u);
    EXPECT_EQ(recorder.completions(), 0);
}

TEST_F(SignaturePadStreamReceiverTest, FailuresBeforeAndDuringTheStreamReachTheOwner) {
    const quandrel::testing::RefusingLoopbackPort refusing;
    const std::uint16_t closedPort = refusing.port();
    struct Case {
        const char* name;
        std::int64_t port; // 0: a scripted host that ends the stream without its stop
        std::function<bool(std::exception_ptr)> expected;
    };
    const auto invalidEndpoint = [](std::exception_ptr e) {
        return errorAs<TabletWorkspaceError>(e) == TabletWorkspaceError::invalidEndpoint();
    };
    const std::vector<Case> cases = {
        {"port 65536", 65536, invalidEndpoint},
        {"port -1", -1, invalidEndpoint},
        {"port 0 in the offer", -2, invalidEndpoint},
        {"connection refused", closedPort,
         [](std::exception_ptr e) { return errorAs<FrameError>(e).has_value(); }},
        {"host closes without the stop", 0,
         [](std::exception_ptr e) { return errorAs<DisplayStreamTcpTransportError>(e).has_value(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer host(stream({packets()[0]}, false));
        Recorder recorder;
        SignaturePadOfferFrame offer = offerFor(host.port());
        if (c.port != 0) {
            offer.mediaPort = c.port == -2 ? 0 : c.port;
        }
        auto receiver = recorder.receiver(offer, std::make_shared<DisplayStreamBinaryTcpCancellation>());
        receiver->start();
        ASSERT_TRUE(eventually([&] { return recorder.failureCount() > 0; }));
        EXPECT_TRUE(c.expected(recorder.firstFailure())) << describe(recorder.firstFailure());
        EXPECT_TRUE(eventually([&] { return !receiver->isRunning(); }));
        EXPECT_EQ(recorder.failureCount(), 1u);
        EXPECT_EQ(recorder.completions(), 0);
    }
}

} // namespace
} // namespace signature_pad_stream_receiver_tests
} // namespace quandrel
