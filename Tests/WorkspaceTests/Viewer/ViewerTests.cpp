#include "Core/Display/DisplayStreamBinaryTcpServer.hpp"
#include "CoreTests/Display/DisplayStreamTestSupport.hpp"
#include "CoreTests/Display/EncodedDisplayStreamTestSupport.hpp"
#include "Workspace/Viewer/Viewer.hpp"
#include "WorkspaceTests/ScreenTestSupport.hpp"
#include "TestSupport/TestSupport.hpp"
#include "WorkspaceTests/WorkspaceTransportTestSupport.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>

#include <gtest/gtest.h>

namespace quandrel::testing {
namespace viewer_tests {
namespace {

using Code = ViewerTransitionCode;
using Phase = ViewerPhase;

DesktopWorkspaceSnapshot client() {
    return screenWorkspace(DesktopWorkspaceRole::client);
}

DisplayStreamDecodedPreviewFrame frame(std::int64_t decoded) {
    DisplayStreamDecodedPreviewFrame value;
    value.decodedFrameCount = decoded;
    value.packetCount = decoded * 2;
    value.keyframeCount = 1;
    return value;
}

std::string begun(ViewerCoordinator& viewer) {
    auto result = viewer.begin(client());
    EXPECT_TRUE(std::holds_alternative<std::string>(result));
    return std::holds_alternative<std::string>(result) ? std::get<std::string>(result) : std::string();
}

std::optional<ViewerTransition> refusalOfBegin(ViewerCoordinator& viewer,
                                                         const DesktopWorkspaceSnapshot& workspace) {
    auto result = viewer.begin(workspace);
    if (auto* error = std::get_if<ViewerTransitionError>(&result)) {
        return error->transition;
    }
    return std::nullopt;
}

TEST(ViewerCoordinator, OneOperationRunsFromBeginThroughFramesToClose) {
    ViewerCoordinator viewer;
    EXPECT_EQ(viewer.snapshot(), ViewerSnapshot::unavailable());
    const auto available = viewer.offerAvailable(screenOffer(), client());
    EXPECT_EQ(available.code, Code::applied);
    EXPECT_EQ(available.message, "Viewer is available for the current Screen operation.");

    const auto id = begun(viewer);
    EXPECT_EQ(id.rfind("viewer-", 0), 0u);
    EXPECT_EQ(id.size(), 7u + 36u);
    EXPECT_EQ(viewer.snapshot().phase, Phase::connecting);
    EXPECT_EQ(refusalOfBegin(viewer, client())->message, "Viewer is already open.");

    EXPECT_EQ(viewer.connected(id).snapshot.phase, Phase::waitingForFirstFrame);
    EXPECT_EQ(refusalOfBegin(viewer, client())->code, Code::invalidState);
    const auto rendered = viewer.record(id, screenOffer(), frame(3));
    EXPECT_EQ(rendered.message, "Viewer rendered the current Screen operation.");
    EXPECT_EQ(rendered.snapshot.phase, Phase::rendering);
    EXPECT_EQ(rendered.snapshot.packetCount, 6);
    EXPECT_EQ(refusalOfBegin(viewer, client())->code, Code::invalidState);

    // Another stream identifier is another operation's offer.
    const auto stale = viewer.record(id, screenOffer(ScreenMode::extend, "stream-2"), frame(4));
    EXPECT_EQ(stale.code, Code::staleOperation);
    EXPECT_EQ(stale.message, "Decoded frame belongs to a stale Viewer operation.");
    EXPECT_EQ(stale.snapshot.decodedFrameCount, 3);

    const auto failed = viewer.fail(id, "stream broke");
    EXPECT_EQ(failed.snapshot.phase, Phase::failed);
    EXPECT_EQ(failed.snapshot.lastError, "stream broke");
    EXPECT_EQ(failed.snapshot.decodedFrameCount, 3); // kept for the user
    EXPECT_FALSE(failed.snapshot.viewerOperationID);

    const auto again = begun(viewer); // a failed viewer may reopen
    EXPECT_NE(again, id);
    const auto closed = viewer.close(false);
    EXPECT_EQ(closed.message, "Viewer closed; Screen and Workspace remain active.");
    EXPECT_EQ(closed.snapshot.phase, Phase::available);
    EXPECT_EQ(closed.snapshot.decodedFrameCount, 0);
    EXPECT_EQ(viewer.connected(again).message, "Viewer callback belongs to an old operation.");
    EXPECT_EQ(viewer.fail(again, "late").code, Code::staleOperation);

    const auto cleared = viewer.close(true);
    EXPECT_EQ(cleared.message, "Screen stopped and Viewer pixels were cleared.");
    EXPECT_EQ(cleared.snapshot, ViewerSnapshot::unavailable());
}

TEST(ViewerCoordinator, ANewOfferWhileRenderingMakesTheRunningOperationStale) {
    ViewerCoordinator viewer;
    viewer.offerAvailable(screenOffer(), client());
    const auto id = begun(viewer);
    viewer.record(id, screenOffer(), frame(1));
    const auto replaced =
        viewer.offerAvailable(screenOffer(ScreenMode::extend, "stream-2"), client());
    EXPECT_EQ(replaced.snapshot.phase, Phase::available);
    EXPECT_FALSE(replaced.snapshot.viewerOperationID);
    EXPECT_EQ(viewer.record(id, screenOffer(), frame(2)).code, Code::staleOperation);
}

TEST(ViewerCoordinator, RefusalsLeaveTheStateAsItWas) {
    ViewerCoordinator viewer;
    const auto noOffer = refusalOfBegin(viewer, client());
    ASSERT_TRUE(noOffer);
    EXPECT_EQ(noOffer->code, Code::invalidWorkspace);
    EXPECT_EQ(noOffer->message, "Viewer requires an active Client Screen offer.");

    const auto host = viewer.offerAvailable(screenOffer(), screenWorkspace());
    EXPECT_EQ(host.code, Code::wrongRole);
    EXPECT_EQ(host.message, "Viewer requires the active Client Workspace.");
    auto inactive = client();
    inactive.status = DesktopWorkspaceStatus::recovering;
    EXPECT_EQ(viewer.offerAvailable(screenOffer(), inactive).code, Code::invalidWorkspace);
    auto otherSession = client();
    otherSession.sessionID = "session-2";
    const auto stale = viewer.offerAvailable(screenOffer(), otherSession);
    EXPECT_EQ(stale.code, Code::staleOperation);
    EXPECT_EQ(stale.message, ScreenWireValidator::offerStaleText);
    EXPECT_EQ(viewer.snapshot(), ViewerSnapshot::unavailable());

    // The workspace reconnected after the offer: the offer no longer opens.
    viewer.offerAvailable(screenOffer(), client());
    EXPECT_EQ(refusalOfBegin(viewer, otherSession)->code, Code::staleOperation);
    EXPECT_EQ(viewer.close(false).snapshot.phase, Phase::available);
}

// ---- Runtime against a real display-stream server on 127.0.0.1 ----

// An offer whose media address is the local test server.
ScreenOfferFrame offerAt(std::uint16_t port) {
    auto offer = screenOffer();
    offer.mediaHost = "127.0.0.1";
    offer.mediaPort = port;
    return offer;
}

// What the three callbacks saw, from the runtime's task.
struct Calls {
    std::mutex lock;
    std::vector<std::string> connected;
    std::vector<DisplayStreamDecodedPreviewFrame> frames;
    std::vector<std::pair<std::string, std::string>> completions; // operation, error text ("" for none)

    std::size_t completionCount() {
        std::lock_guard guard(lock);
        return completions.size();
    }
    void start(ViewerRuntime& runtime, const std::string& id,
               const ScreenOfferFrame& offer) {
        runtime.start(
            id, offer,
            [this](const std::string& operation) {
                std::lock_guard guard(lock);
                connected.push_back(operation);
            },
            [this](const std::string&, const ScreenOfferFrame&,
                   const DisplayStreamDecodedPreviewFrame& f) {
                std::lock_guard guard(lock);
                frames.push_back(f);
            },
            [this](const std::string& operation, std::exception_ptr error) {
                std::string text;
                if (error) {
                    try {
                        std::rethrow_exception(error);
                    } catch (const std::exception& thrown) {
                        text = thrown.what();
                    }
                }
                std::lock_guard guard(lock);
                completions.emplace_back(operation, text.empty() && error ? "error" : text);
            });
    }
};

// Serves the stream once on 127.0.0.1; the port once it listens.
struct ServedStream {
    std::promise<std::uint16_t> ready;
    std::future<DisplayStreamBinaryTcpServeResult> served;

    ServedStream(DisplayStreamStart start, std::vector<DisplayStreamPacket> packets) {
        served =
            std::async(std::launch::async, [this, start = std::move(start), packets = std::move(packets)] {
                return DisplayStreamBinaryTcpServer{}.serveOnce(
                    0, "127.0.0.1", start, packets, sampleStop(), 10,
                    [this](std::uint16_t port) { ready.set_value(port); });
            });
    }
    std::uint16_t port() { return ready.get_future().get(); }
};

// A listener that accepts and never sends: a receive that stays open.
class SilentListener {
public:
    SilentListener() {
        socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(socket_, 8);
        socklen_t length = sizeof address;
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~SilentListener() { ::close(socket_); }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    std::uint16_t port() const { return port_; }

private:
    int socket_ = -1;
    std::uint16_t port_ = 0;
};

TEST(ViewerRuntime, DecodesTheServedStreamAndItsStopFrameEndsWithoutError) {
    ServedStream stream(encodedStreamStart(320, 240), encodedStreamPackets(320, 240, 12));
    ViewerRuntime runtime;
    Calls calls;
    calls.start(runtime, "viewer-1", offerAt(stream.port()));
    ASSERT_TRUE(eventually([&] { return calls.completionCount() == 1; }));
    EXPECT_EQ(stream.served.get().packetCount, 12);
    std::lock_guard guard(calls.lock);
    EXPECT_EQ(calls.connected, std::vector<std::string>{"viewer-1"});
    ASSERT_FALSE(calls.frames.empty());
    const auto& last = calls.frames.back();
    ASSERT_TRUE(last.renderImage);
    EXPECT_EQ(last.renderImage->width, 320);
    EXPECT_EQ(last.renderImage->height, 240);
    EXPECT_EQ(last.packetCount, 12);
    EXPECT_EQ(last.decodedFrameCount, static_cast<std::int64_t>(calls.frames.size()));
    EXPECT_EQ(calls.completions.front(), (std::pair<std::string, std::string>{"viewer-1", ""}));
}

TEST(ViewerRuntime, ANewStartEndsTheEarlierReceiveWithoutErrorAndStopEndsTheLast) {
    SilentListener listener;
    ViewerRuntime runtime;
    Calls calls;
    calls.start(runtime, "viewer-1", offerAt(listener.port()));
    ASSERT_TRUE(eventually([&] {
        std::lock_guard guard(calls.lock);
        return calls.connected.size() == 1;
    }));
    calls.start(runtime, "viewer-2", offerAt(listener.port()));
    ASSERT_TRUE(eventually([&] { return calls.completionCount() == 1; }));
    EXPECT_EQ(runtime.currentOperationID(), "viewer-2");
    runtime.stop();
    runtime.stop(); // nothing more to stop
    ASSERT_TRUE(eventually([&] { return calls.completionCount() == 2; }));
    EXPECT_FALSE(runtime.currentOperationID());
    std::lock_guard guard(calls.lock);
    EXPECT_EQ(calls.completions[0], (std::pair<std::string, std::string>{"viewer-1", ""}));
    EXPECT_EQ(calls.completions[1], (std::pair<std::string, std::string>{"viewer-2", ""}));
}

TEST(ViewerRuntime, ADecoderErrorCompletesTwiceFirstWithTheError) {
    // A keyframe without parameter sets and deltas after it: the decoder waits
    // for parameter sets until its bound and then gives up.
    std::vector<DisplayStreamPacket> packets;
    for (std::uint64_t s = 1; s <= DisplayStreamH264LivePreviewRenderer::maximumBootstrapPacketCount + 5;
         ++s) {
        auto packet = samplePacket(s);
        packet.isKeyframe = s == 1;
        packets.push_back(packet);
    }
    ServedStream stream(sampleStart(), packets);
    ViewerRuntime runtime;
    Calls calls;
    calls.start(runtime, "viewer-1", offerAt(stream.port()));
    ASSERT_TRUE(eventually([&] { return calls.completionCount() == 2; }));
    std::lock_guard guard(calls.lock);
    EXPECT_EQ(calls.completions[0].first, "viewer-1");
    EXPECT_NE(calls.completions[0].second, "");
    EXPECT_EQ(calls.completions[1], (std::pair<std::string, std::string>{"viewer-1", ""}));
    EXPECT_TRUE(calls.frames.empty());
}

TEST(ViewerRuntime, AClosedPortFailsTheOperationWithTheConnectionError) {
    const quandrel::testing::RefusingLoopbackPort closed;
    const std::uint16_t port = closed.port();
    ViewerRuntime runtime;
    Calls calls;
    calls.start(runtime, "viewer-1", offerAt(port));
    ASSERT_TRUE(eventually([&] { return calls.completionCount() == 1; }));
    std::lock_guard guard(calls.lock);
    EXPECT_TRUE(calls.connected.empty());
    EXPECT_NE(calls.completions[0].second, "");
}

} // namespace
} // namespace viewer_tests
} // namespace quandrel::testing
