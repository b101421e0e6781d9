// The region stream runtime. Its start needs non-loopback addresses and an X
// server: those tests run between the two veth addresses of their own network
// namespace (scripts/run-in-veth-netns) on its own Xvfb; what is served is
// decoded and read back by ffprobe.

#include "Workspace/SignaturePad/SignaturePadRuntime.hpp"

#include "Platform/Capture/Capture.hpp"
#include "Platform/Crypto/Base64.hpp"
#include "Core/Display/DisplayStreamReceiver.hpp"
#include "Core/Display/DisplayStreamH264LivePreview.hpp"
#include "TestSupport/TestSupport.hpp"
#include "TestSupport/ThrownError.hpp"
#include "TestSupport/X11Painter.hpp"
#include "WorkspaceTests/WorkspaceTransportTestSupport.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <thread>

namespace quandrel::testing {
namespace signature_pad_runtime_tests {
namespace {

using Runtime = SignaturePadRuntime;
using Phase = DisplayStreamOperationPhase;

constexpr const char* hostAddress = "198.18.0.1";
constexpr const char* strangerAddress = "198.18.0.2";

TEST(SignaturePadRuntime, StopWithoutAStreamShutsTheIdleHostDown) {
    Runtime runtime({});
    runtime.stop();
    runtime.stop();
    EXPECT_EQ(runtime.previewPhase(), Phase::idle);
    EXPECT_EQ(runtime.currentDisplayID(), std::nullopt);
    EXPECT_EQ(runtime.telemetry(), std::nullopt);
}

TEST(SignaturePadRuntime, TheHostGetsTheRegionsSizeAndSourceRectangle) {
    const auto region = SignaturePadRegion::resolved({{2020.4, 30}, {300.4, 120.5}}, 7,
                                                               {{1920, 0}, {1280, 1024}}, 2.0);
    const auto configuration = Runtime::displayConfiguration(region, 30);
    EXPECT_EQ(configuration, (VirtualDisplayConfiguration{"Signature Pad Region", 300, 121, 30.0, 344.0,
                                                             194.0, false}));
    EXPECT_EQ(Runtime::captureRegion(region),
              DisplayCaptureRegion(7, region.sourceRect, 300, 121));
    EXPECT_NEAR(region.sourceRect.origin.x, 100.4, 1e-9);
}

void requireNamespace() {
    const char* netns = std::getenv("QUANDREL_TEST_NETNS");
    ASSERT_TRUE(netns != nullptr && std::string(netns) == "veth")
        << "run through scripts/run-in-veth-netns (ctest label netns)";
}

// Receives the stream on a thread and decodes every packet.
class DecodingReceiver {
public:
    explicit DecodingReceiver(std::uint16_t port)
        : cancellation_(std::make_shared<DisplayStreamBinaryTcpCancellation>()) {
        thread_ = std::thread([this, port] {
            DisplayStreamH264LivePreviewSession preview(false,
                                                                DisplayStreamLivePreviewRenderSurface::cgImage);
            try {
                auto result = DisplayStreamBinaryTcpClient{}.receiveStream(
                    hostAddress, port, 15, cancellation_, std::nullopt, {}, std::nullopt, {},
                    [&](const DisplayStreamBinaryTcpReceiveProgress& progress) {
                        if (auto frame = preview.render(progress)) {
                            std::lock_guard guard(lock_);
                            width_ = frame->preview.frame.width;
                            height_ = frame->preview.frame.height;
                            decoded_ += 1;
                        }
                    });
                std::lock_guard guard(lock_);
                result_ = std::move(result);
            } catch (const std::exception& error) {
                std::lock_guard guard(lock_);
                error_ = error.what();
            }
        });
    }
    ~DecodingReceiver() {
        cancellation_->cancel();
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    std::int64_t decoded() {
        std::lock_guard guard(lock_);
        return decoded_;
    }
    std::pair<std::int64_t, std::int64_t> size() {
        std::lock_guard guard(lock_);
        return {width_, height_};
    }
    DisplayStreamTcpClientResult join() {
        thread_.join();
        std::lock_guard guard(lock_);
        EXPECT_EQ(error_, "");
        return result_;
    }

private:
    std::shared_ptr<DisplayStreamBinaryTcpCancellation> cancellation_;
    std::thread thread_;
    std::mutex lock_;
    std::int64_t decoded_ = 0;
    std::int64_t width_ = 0;
    std::int64_t height_ = 0;
    std::string error_;
    DisplayStreamTcpClientResult result_;
};

// A connection from the other address is closed without a byte.
void expectStrangerGetsNothing(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    ::inet_pton(AF_INET, strangerAddress, &source.sin_addr);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source), 0);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    ::inet_pton(AF_INET, hostAddress, &target.sin_addr);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target), 0);
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
    std::uint8_t byte = 0;
    EXPECT_LE(::recv(fd, &byte, 1, 0), 0);
    ::close(fd);
}

TEST(SignaturePadRuntimeInVethNamespace, StreamsTheRegionToTheClientOnlyAndStopsIt) {
    requireNamespace();
    X11Painter painter;
    const std::uint32_t window = painter.window(100, 100, 600, 400, 0x336699);
    const auto main = platform::mainCaptureDisplay(platform::listCaptureDisplays());
    ASSERT_TRUE(main);
    const auto region = SignaturePadRegion::fromDisplay({{200, 150}, {320, 240}}, main->displayID);

    Runtime runtime({});
    // The client reaches this machine from its own address; an unbound socket that
    // dials 198.18.0.1 speaks from 198.18.0.1.
    const auto started =
        runtime.start("session-1", "mac-host", "ipad-1", "request-1", hostAddress, region, 30, hostAddress);
    EXPECT_EQ(started.mode, DisplayStreamHostMode::signatureRegionCapture);
    EXPECT_EQ(started.display.displayID, main->displayID);
    EXPECT_EQ(started.display.width, 320u);
    EXPECT_EQ(started.display.height, 240u);
    EXPECT_EQ(started.operation.receiverDeviceID, "ipad-1");
    EXPECT_EQ(started.operation.requestID, "request-1");
    EXPECT_GT(started.port, 0);
    EXPECT_EQ(runtime.currentDisplayID(), main->displayID);
    EXPECT_EQ(runtime.previewPhase(), Phase::serving);

    expectStrangerGetsNothing(started.port);

    DecodingReceiver receiver(started.port);
    std::uint32_t colour = 0x204080;
    eventually(
        [&] {
            colour = (colour * 2654435761u) & 0xFFFFFF;
            painter.fill(window, colour);
            return receiver.decoded() >= 3;
        },
        20s);
    ASSERT_GE(receiver.decoded(), 3);
    EXPECT_EQ(receiver.size(), (std::pair<std::int64_t, std::int64_t>{320, 240}));
    ASSERT_TRUE(runtime.telemetry());

    runtime.stop();
    EXPECT_EQ(runtime.currentDisplayID(), std::nullopt);
    EXPECT_EQ(runtime.previewPhase(), Phase::stopped);
    const auto received = receiver.join();
    EXPECT_EQ(received.start.mode, "signature_region_capture");
    EXPECT_EQ(received.start.receiverDeviceId, "ipad-1");
    EXPECT_EQ(received.start.displayOperationId, started.operation.displayOperationID());
    EXPECT_EQ(received.stop.reason, "user_stop");

    TemporaryFolder folder;
    const auto path = folder.path() / "region.h264";
    std::ofstream out(path, std::ios::binary);
    for (const DisplayStreamPacket& packet : received.packets) {
        const Bytes payload = platform::base64Decode(packet.payloadBase64).value();
        out.write(reinterpret_cast<const char*>(payload.data()), static_cast<std::streamsize>(payload.size()));
    }
    out.close();
    EXPECT_EQ(runCommand("ffprobe -v error -f h264 -show_entries stream=codec_name,width,height -of csv=p=0 '" +
                         path.string() + "'"),
              "h264,320,240\n");

    // Nothing is left to stop.
    runtime.stop();
}

TEST(SignaturePadRuntimeInVethNamespace, AStartThatFailsLeavesNothingStored) {
    requireNamespace();
    // A display the server does not have.
    const auto region =
        SignaturePadRegion::resolved({{10, 10}, {100, 100}}, 0xFFFFFF, {{0, 0}, {1920, 1080}}, 1.0);
    Runtime runtime({});
    EXPECT_TRUE(thrownError<VirtualDisplayStreamHostError>([&] {
        runtime.start("session-1", "mac-host", "ipad-1", "request-1", hostAddress, region, 30, hostAddress);
    }));
    EXPECT_EQ(runtime.currentDisplayID(), std::nullopt);
    runtime.stop();
}

} // namespace
} // namespace signature_pad_runtime_tests
} // namespace quandrel::testing
