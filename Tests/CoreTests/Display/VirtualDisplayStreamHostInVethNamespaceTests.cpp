// The display host end to end, between the two veth addresses of the test's own
// network namespace (scripts/run-in-veth-netns) on its own Xvfb: what it serves is
// received by the binary receiver, decoded, and read back by ffprobe.

#include "Core/Display/VirtualDisplayStreamHost.hpp"

#include "Platform/Capture/Capture.hpp"
#include "Platform/Capture/DesktopPortal.hpp"
#include "Platform/Capture/MutterVirtualMonitor.hpp"
#include "Core/Display/VirtualDisplayExperimentalProvider.hpp"
#include "Platform/Crypto/Base64.hpp"
#include "Core/Discovery/DiscoveryMulticastBrowser.hpp"
#include "Core/Display/DisplayStreamH264LivePreview.hpp"
#include "Core/Display/DisplayStreamReceiver.hpp"
#include "HarnessKit/Display/DisplayStreamH264StreamDecodeSmoke.hpp"
#include "TestSupport/TestSupport.hpp"
#include "TestSupport/ThrownError.hpp"
#include "TestSupport/X11Painter.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <future>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace quandrel {
namespace virtual_display_stream_host_in_veth_namespace_tests {
namespace {
namespace {

using Host = VirtualDisplayStreamHost;
using HostError = VirtualDisplayStreamHostError;
using Mode = DisplayStreamHostMode;
using Phase = DisplayStreamOperationPhase;

constexpr const char* hostAddress = "198.18.0.1";
constexpr const char* otherAddress = "198.18.0.2";

void requireNamespace() {
    const char* netns = std::getenv("QUANDREL_TEST_NETNS");
    ASSERT_TRUE(netns != nullptr && std::string(netns) == "veth")
        << "run through scripts/run-in-veth-netns (ctest label netns)";
}

VirtualDisplayConfiguration configuration(std::uint32_t width, std::uint32_t height) {
    return VirtualDisplayConfiguration{"Zorvalis Workspace", width, height, 30, 344, 194, false};
}

DisplayPreapprovedReceiver receiver() {
    // An unbound client that dials 198.18.0.1 speaks from 198.18.0.1.
    return DisplayPreapprovedReceiver{"ipad-1", "request-1", false, hostAddress};
}

std::size_t openDescriptorCount() {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                                  std::filesystem::directory_iterator()));
}

template <typename Predicate> bool eventually(Predicate done, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

// Receives the stream on a thread and decodes every packet with a live preview.
class DecodingReceiver {
public:
    explicit DecodingReceiver(std::uint16_t port, std::optional<DirectScreenRequest> request = std::nullopt)
        : cancellation_(std::make_shared<DisplayStreamBinaryTcpCancellation>()) {
        thread_ = std::thread([this, port, request] {
            DisplayStreamH264LivePreviewSession preview(false,
                                                        DisplayStreamLivePreviewRenderSurface::cgImage);
            try {
                result_ = DisplayStreamBinaryTcpClient{}.receiveStream(
                    hostAddress, port, 15, cancellation_, request, {}, std::nullopt, {},
                    [&](const DisplayStreamBinaryTcpReceiveProgress& progress) {
                        if (auto frame = preview.render(progress)) {
                            std::lock_guard guard(lock_);
                            width_ = frame->preview.frame.width;
                            height_ = frame->preview.frame.height;
                            decoded_ += 1;
                        }
                    });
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

// Keeps the screen changing so the capture has something to encode.
void paintUntil(testing::X11Painter& painter, std::uint32_t window, const std::function<bool()>& done,
                double seconds) {
    std::uint32_t colour = 0x204080;
    eventually(
        [&] {
            colour = (colour * 2654435761u) & 0xFFFFFF;
            painter.fill(window, colour);
            return done();
        },
        seconds);
}

void expectProbedSize(const DisplayStreamTcpClientResult& result, std::int64_t width, std::int64_t height) {
    testing::TemporaryFolder folder;
    const auto path = folder.path() / "stream.h264";
    std::ofstream out(path, std::ios::binary);
    for (const DisplayStreamPacket& packet : result.packets) {
        const Bytes payload = platform::base64Decode(packet.payloadBase64).value();
        out.write(reinterpret_cast<const char*>(payload.data()),
                  static_cast<std::streamsize>(payload.size()));
    }
    out.close();
    EXPECT_EQ(testing::runCommand(
                  "ffprobe -v error -f h264 -show_entries stream=codec_name,width,height -of csv=p=0 '" +
                  path.string() + "'"),
              "h264," + std::to_string(width) + "," + std::to_string(height) + "\n");
}

// A connection from the other address: the host closes it without sending anything.
void expectStrangerGetsNothing(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    ::inet_pton(AF_INET, otherAddress, &source.sin_addr);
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

TEST(VirtualDisplayStreamHostInVethNamespace, MirrorIsServedToThePeerOnlyAndDecoded) {
    requireNamespace();
    testing::X11Painter painter;
    const std::uint32_t window = painter.window(100, 100, 600, 400, 0x336699);
    Host host({}, false);
    const auto result =
        host.start("session-1", "mac-host", hostAddress, 0, Mode::mirrorCapturePreview,
                   configuration(640, 480), 30, std::nullopt, 10, receiver(), false, std::nullopt);
    // 640 wide on the 1920x1080 main monitor of the test's server.
    EXPECT_EQ(result.display.width, 640u);
    EXPECT_EQ(result.display.height, 360u);
    EXPECT_EQ(result.display.name, "Primary Mac Display Mirror");
    EXPECT_GT(result.port, 0);
    EXPECT_EQ(result.advertisement.deviceId, "mac-host");
    EXPECT_EQ(result.operation.receiverDeviceID, "ipad-1");
    EXPECT_EQ(result.operation.streamID.rfind("mac-vdisplay-", 0), 0u);
    EXPECT_EQ(host.snapshot().phase, Phase::serving);

    EXPECT_EQ(testing::thrownError<HostError>([&] {
                  host.start("session-1", "mac-host", hostAddress, 0, Mode::mirrorCapturePreview,
                             configuration(640, 480), 30, std::nullopt, 10, receiver(), false, std::nullopt);
              }),
              HostError::operationAlreadyActive());
    expectStrangerGetsNothing(result.port);

    DecodingReceiver decoding(result.port);
    paintUntil(
        painter, window, [&] { return decoding.decoded() >= 5; }, 20);
    ASSERT_GE(decoding.decoded(), 5);
    EXPECT_EQ(decoding.size(), (std::pair<std::int64_t, std::int64_t>(640, 360)));
    ASSERT_TRUE(host.telemetry());
    EXPECT_GT(host.telemetry()->encodedFrameCount, 0);
    EXPECT_GT(host.telemetry()->packetsSent, 0u);

    // The wrong operation id stops nothing.
    EXPECT_EQ(testing::thrownError<DisplayStreamOperationOwnerError>([&] {
                  host.stop("session-1", std::string("ipad-1"), "wrong", "user_stop");
              })->kind,
              DisplayStreamOperationOwnerError::Case::operationMismatch);
    EXPECT_EQ(host.snapshot().phase, Phase::serving);

    host.stop("session-1", std::string("ipad-1"), result.operation.displayOperationID(), "user_stop");
    const auto received = decoding.join();
    EXPECT_EQ(received.stop.reason, "user_stop");
    EXPECT_EQ(host.snapshot().phase, Phase::stopped);
    EXPECT_EQ(host.telemetry(), std::nullopt);
    expectProbedSize(received, 640, 360);
}

TEST(VirtualDisplayStreamHostInVethNamespace, ExtendCreatesAMonitorForTheStreamAndRemovesItAtStop) {
    requireNamespace();
    testing::X11Painter painter;
    Host host({{"QUANDREL_MAC_VIRTUAL_DISPLAY_EXPERIMENTAL", "1"}}, false);
    EXPECT_TRUE(VirtualDisplayExperimentalProvider::onlineQuandrelDisplayIDs().empty());
    const auto result =
        host.start("session-1", "mac-host", hostAddress, 0, Mode::extendedScreen, configuration(1280, 720),
                   30, std::nullopt, 10, receiver(), false, std::nullopt);
    EXPECT_EQ(VirtualDisplayExperimentalProvider::onlineQuandrelDisplayIDs(),
              std::vector<std::uint32_t>{result.display.displayID});
    EXPECT_NE(result.advertisement.displayName.find(" Virtual Screen"), std::string::npos);

    // The virtual monitor lies right of the 1920-wide main one.
    const std::uint32_t window = painter.window(1920 + 100, 100, 500, 300, 0x993366);
    DecodingReceiver decoding(result.port);
    paintUntil(
        painter, window, [&] { return decoding.decoded() >= 3; }, 20);
    ASSERT_GE(decoding.decoded(), 3);
    EXPECT_EQ(decoding.size(), (std::pair<std::int64_t, std::int64_t>(1280, 720)));

    host.shutdown("user_stop");
    const auto received = decoding.join();
    EXPECT_EQ(received.stop.reason, "user_stop");
    EXPECT_TRUE(VirtualDisplayExperimentalProvider::onlineQuandrelDisplayIDs().empty());
    expectProbedSize(received, 1280, 720);
}

// The same on a Wayland desktop (scripts/run-with-wayland-desktop inside the veth
// namespace): the desktop adds the monitor, the stream shows what lies on it (an X11
// window the desktop composites there), and stopping removes it from the desktop's
// own list.
TEST(VirtualDisplayStreamHostAcrossVethOnWaylandDesktop, ExtendStreamsTheMonitorTheDesktopAdded) {
    requireNamespace();
    ASSERT_TRUE(platform::isWaylandSession());
    const std::size_t monitorsBefore = platform::desktopMonitors().size();
    testing::X11Painter painter;
    Host host({{"QUANDREL_MAC_VIRTUAL_DISPLAY_EXPERIMENTAL", "1"}, {"XDG_SESSION_TYPE", "wayland"}}, false);
    const auto result =
        host.start("session-1", "mac-host", hostAddress, 0, Mode::extendedScreen, configuration(1280, 720),
                   30, std::nullopt, 10, receiver(), false, std::nullopt);
    EXPECT_EQ(platform::desktopMonitors().size(), monitorsBefore + 1);
    std::optional<platform::CaptureDisplay> added;
    for (const auto& display : platform::listCaptureDisplays()) {
        if (display.displayID == result.display.displayID) {
            added = display;
        }
    }
    ASSERT_TRUE(added);
    ASSERT_EQ(added->bounds.size, (platform::Size{1280, 720}));

    const int left = int(added->bounds.origin.x) + 100, top = int(added->bounds.origin.y) + 100;
    const std::uint32_t window = painter.window(left, top, 500, 300, 0x993366);
    DecodingReceiver decoding(result.port);
    paintUntil(
        painter, window, [&] { return decoding.decoded() >= 5; }, 30);
    ASSERT_GE(decoding.decoded(), 5);
    EXPECT_EQ(decoding.size(), (std::pair<std::int64_t, std::int64_t>(1280, 720)));

    host.shutdown("user_stop");
    const auto received = decoding.join();
    EXPECT_EQ(received.stop.reason, "user_stop");
    EXPECT_TRUE(VirtualDisplayExperimentalProvider::onlineQuandrelDisplayIDs().empty());
    EXPECT_EQ(platform::desktopMonitors().size(), monitorsBefore);
    expectProbedSize(received, 1280, 720);

    // Read by ffmpeg: the last picture has the window where it lies on the added
    // monitor, and the desktop's background beside it.
    testing::TemporaryFolder folder;
    const auto stream = folder.path() / "stream.h264";
    const auto pictures = folder.path() / "pictures.rgb";
    {
        std::ofstream out(stream, std::ios::binary);
        for (const DisplayStreamPacket& packet : received.packets) {
            const Bytes payload = platform::base64Decode(packet.payloadBase64).value();
            out.write(reinterpret_cast<const char*>(payload.data()), static_cast<std::streamsize>(payload.size()));
        }
    }
    testing::runCommand("ffmpeg -v error -f h264 -i '" + stream.string() + "' -f rawvideo -pix_fmt rgb24 '" +
                        pictures.string() + "'");
    std::ifstream in(pictures, std::ios::binary);
    const std::string rgb((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    constexpr std::size_t pictureBytes = 1280 * 720 * 3;
    ASSERT_GE(rgb.size(), pictureBytes);
    const std::size_t last = (rgb.size() / pictureBytes - 1) * pictureBytes;
    const auto pixel = [&](int x, int y) {
        const std::size_t at = last + (std::size_t(y) * 1280 + std::size_t(x)) * 3;
        return std::array<int, 3>{std::uint8_t(rgb[at]), std::uint8_t(rgb[at + 1]), std::uint8_t(rgb[at + 2])};
    };
    // The painter's colours all lie far from the desktop's background (at least 84
    // apart, summed over the channels), so the window stands out after coding too.
    const auto inside = pixel(100 + 250, 100 + 150), beside = pixel(1000, 600);
    const int apart = std::abs(inside[0] - beside[0]) + std::abs(inside[1] - beside[1]) + std::abs(inside[2] - beside[2]);
    EXPECT_GT(apart, 40) << "the window is not on the streamed monitor";
}

TEST(VirtualDisplayStreamHostInVethNamespace, FailedStartsLeaveNothingBehind) {
    requireNamespace();
    Host host({{"QUANDREL_MAC_VIRTUAL_DISPLAY_EXPERIMENTAL", "1"}}, false);
    const std::size_t descriptors = openDescriptorCount();

    // A loopback advertised host is refused by the advertisement, after the monitor
    // and the listener exist: both go again.
    EXPECT_EQ(testing::thrownError<DiscoveryMulticastBrowserError>([&] {
                  host.start("session-1", "mac-host", "127.0.0.1", 0, Mode::extendedScreen,
                             configuration(1280, 720), 30, std::nullopt, 10, receiver(), false, std::nullopt);
              }).has_value(),
              true);
    EXPECT_TRUE(VirtualDisplayExperimentalProvider::onlineQuandrelDisplayIDs().empty());
    EXPECT_TRUE(eventually([&] { return openDescriptorCount() <= descriptors; }, 5))
        << openDescriptorCount() << " open, " << descriptors << " before";
    EXPECT_EQ(host.telemetry(), std::nullopt);

    // An address the machine does not have cannot be bound.
    const auto bindError = testing::thrownError<HostError>([&] {
        host.start("session-1", "mac-host", "198.18.0.9", 0, Mode::mirrorCapturePreview,
                   configuration(640, 360), 30, std::nullopt, 10, receiver(), false, std::nullopt);
    });
    ASSERT_TRUE(bindError);
    EXPECT_EQ(bindError->kind, HostError::Case::listenerStartupFailed);
    EXPECT_FALSE(bindError->detail.empty());

    // A region past the display's size; the flag is cleared, so a valid region starts.
    const auto mainDisplay = platform::mainCaptureDisplay(platform::listCaptureDisplays()).value();
    const auto regionStart = [&](double width) {
        return host.start("session-1", "mac-host", hostAddress, 0, Mode::signatureRegionCapture,
                          configuration(400, 300), 30,
                          DisplayCaptureRegion(mainDisplay.displayID, {{1520, 0}, {width, 300}}, 401, 301),
                          10, receiver(), false, std::nullopt);
    };
    EXPECT_EQ(
        testing::thrownError<HostError>([&] { regionStart(401); }),
        HostError::listenerStartupFailed("The signature region must remain inside the selected display."));
    const auto region = regionStart(400);
    EXPECT_EQ(region.display.width, 401u); // odd output sizes are kept
    EXPECT_EQ(region.display.name, "Selected Mac Signature Region");
    host.shutdown("user_stop");
    EXPECT_EQ(host.telemetry(), std::nullopt);
}

TEST(VirtualDisplayStreamHostInVethNamespace, WithoutAPreapprovedReceiverTheUserAdmitsOne) {
    requireNamespace();
    testing::X11Painter painter;
    const std::uint32_t window = painter.window(100, 100, 600, 400, 0x336699);
    Host host({}, false);
    const auto result =
        host.start("session-1", "mac-host", hostAddress, 0, Mode::mirrorCapturePreview,
                   configuration(640, 360), 30, std::nullopt, 10, std::nullopt, false, std::nullopt);
    EXPECT_EQ(result.operation.receiverDeviceID, std::nullopt);
    EXPECT_EQ(host.snapshot().phase, Phase::waitingForReceiver);

    const DirectScreenRequest request{"display.direct.request",
                                      "0.1",
                                      "request-7",
                                      "mac-host",
                                      "ipad-7",
                                      "Studio iPad",
                                      "iPadOS",
                                      "client",
                                      "direct_screen",
                                      "direct-screen://" + std::string(hostAddress) + ":" +
                                          std::to_string(result.port),
                                      "tcp.length-prefixed-binary-display-stream",
                                      1};
    DecodingReceiver decoding(result.port, request);
    ASSERT_TRUE(eventually([&] { return host.pendingDirectScreenRequest().has_value(); }, 10));
    EXPECT_EQ(host.pendingDirectScreenRequest()->requestID, "request-7");
    EXPECT_TRUE(host.decideDirectScreen("request-7", true));
    paintUntil(
        painter, window, [&] { return decoding.decoded() >= 3; }, 20);
    ASSERT_GE(decoding.decoded(), 3);
    const auto snapshot = host.snapshot();
    EXPECT_EQ(snapshot.phase, Phase::serving);
    ASSERT_TRUE(snapshot.current);
    EXPECT_EQ(snapshot.current->receiverDeviceID, "ipad-7");

    host.shutdown("user_stop");
    const auto received = decoding.join();
    EXPECT_EQ(received.start.receiverDeviceId, "ipad-7");
    EXPECT_EQ(received.start.requestId, "request-7");
}

TEST(VirtualDisplayStreamHostInVethNamespace, ACaptureThatFailsAfterStartFailsTheOperation) {
    requireNamespace();
    Host host({}, false);
    const auto mainDisplay = platform::mainCaptureDisplay(platform::listCaptureDisplays()).value();
    // The host takes any 32-bit output size; the encoder the capture makes at its
    // start refuses this one, after start has returned.
    const auto result = host.start(
        "session-1", "mac-host", hostAddress, 0, Mode::signatureRegionCapture, configuration(400, 300), 30,
        DisplayCaptureRegion(mainDisplay.displayID, {{0, 0}, {400, 300}}, 40000, 40000), 10, receiver(),
        false, std::nullopt);
    EXPECT_GT(result.port, 0);
    ASSERT_TRUE(eventually([&] { return host.snapshot().phase == Phase::failed; }, 10));
    const auto snapshot = host.snapshot();
    ASSERT_TRUE(snapshot.failure);
    EXPECT_NE(snapshot.failure->find("failed"), std::string::npos) << *snapshot.failure;
    EXPECT_TRUE(eventually([&] { return !host.telemetry(); }, 10));
}

} // namespace

// The live-readiness self-check against the real host: a mirrored screen that
// changes while it is received.
TEST(VirtualDisplayStreamHostInVethNamespace, LiveReadinessSelfCheckPassesAgainstTheHost) {
    requireNamespace();
    testing::X11Painter painter;
    const std::uint32_t window = painter.window(100, 100, 600, 400, 0x336699);
    Host host({}, false);
    const auto started =
        host.start("session-1", "mac-host", hostAddress, 0, Mode::mirrorCapturePreview,
                   configuration(640, 480), 30, std::nullopt, 10, receiver(), false, std::nullopt);
    auto check = std::async(std::launch::async, [&] {
        return DisplayStreamH264StreamDecodeSmoke::connectBinaryLiveReadiness(hostAddress, started.port, 10,
                                                                              5, 1, 640, "user_stop");
    });
    paintUntil(
        painter, window, [&] { return host.telemetry() && host.telemetry()->packetsSent >= 10; }, 20);
    host.stop("session-1", std::string("ipad-1"), started.operation.displayOperationID(), "user_stop");
    const auto result = check.get();
    EXPECT_EQ(result.marker, DisplayStreamH264StreamDecodeSmoke::liveReadinessBinaryMarker);
    EXPECT_TRUE(result.livePreviewReady) << (result.failures.empty() ? "" : result.failures.front());
    EXPECT_NE(result.readinessGrade, "fail");
    EXPECT_EQ(result.livePreview.latestPreview.preview.frame.width, 640);
    EXPECT_EQ(result.livePreview.stream.stop.reason, "user_stop");
}

} // namespace
} // namespace virtual_display_stream_host_in_veth_namespace_tests
} // namespace quandrel
