// A signature end to end, inside the test's own network namespace and X server
// (scripts/run-in-veth-netns): this Mac's service with its real region stream and
// injector, and a scripted tablet over the secure channel that receives the
// region stream with the drawing side's receiver, confirms, signs and finishes.

#include "Platform/Capture/Capture.hpp"
#include "Platform/Json/Json.hpp"
#include "HarnessKit/SignaturePad/SignaturePadStreamReceiver.hpp"
#include "WorkspaceTests/Connectivity/WorkspaceServiceTestSupport.hpp"
#include "WorkspaceTests/Connectivity/X11ButtonWindow.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

namespace quandrel::testing {
namespace workspace_service_signature_pad_end_to_end_tests {
namespace {

using namespace std::chrono_literals;
using Access = WorkspaceServiceTestAccess;

// What the tablet's receiver reported; written from its own thread.
struct ReceiverRecord {
    std::mutex mutex;
    std::vector<std::string> dimensions;
    int completed = 0;
    int failures = 0;

    std::size_t frames() {
        std::lock_guard guard(mutex);
        return dimensions.size();
    }
};

class ServiceSignaturePadEndToEnd : public WorkspaceServiceFixture {};

TEST_F(ServiceSignaturePadEndToEnd, ATabletSignsIntoTheRegionInVethNamespace) {
    const char* netns = std::getenv("QUANDREL_TEST_NETNS");
    ASSERT_TRUE(netns != nullptr && std::string(netns) == "veth") << "run through scripts/run-in-veth-netns";
    X11ButtonWindow window(50, 50, 700, 500);
    const auto main = platform::mainCaptureDisplay(platform::listCaptureDisplays());
    ASSERT_TRUE(main);

    makeService();
    const WorkspacePeer tablet{"tablet-1", "Ana's Tablet", WorkspacePlatform::iPadOS};
    ASSERT_TRUE(
        coordinator
            ->receiveIncomingRequest(tablet, hostEndpoint("mac-local"), "request-1", false, std::nullopt)
            .applied());
    ASSERT_TRUE(coordinator->approveIncomingRequest("request-1").applied());
    service->featureCoordinator().begin(coordinator->current(), {"signature.pad.client"});
    Access::setPendingPeerCapabilities(*service, {"signature.pad.client"});
    HostListener peer(channelConfiguration("tablet-1", 0x33));
    PeerLink link(peer, "198.18.0.2");
    route(link.connection);
    WorkspaceServiceTestAccess::makeActive(*service, link.connection,
                                                     ActiveConnectionLifecycle::ready);

    const auto started = service->startSignaturePad({{200, 150}, {320, 240}}, main->displayID, std::nullopt);
    ASSERT_TRUE(started.applied) << started.message;
    ASSERT_TRUE(started.snapshot.offer);
    const auto offer = *started.snapshot.offer;
    EXPECT_EQ(offer.mediaHost, "198.18.0.2");

    // The tablet reads the offer it was sent and receives the region stream.
    ASSERT_TRUE(link.peerEvents->payloads.waitForCount(2));
    EXPECT_EQ(SignaturePadOfferFrame::fromJson(
                  platform::parseJsonObject(link.peerEvents->payloads.values()[0].text)),
              offer);
    auto record = std::make_shared<ReceiverRecord>();
    SignaturePadStreamReceiver receiver(
        offer, std::make_shared<DisplayStreamBinaryTcpCancellation>(),
        [record](const DisplayStreamDecodedPreviewFrame& frame) {
            std::lock_guard guard(record->mutex);
            record->dimensions.push_back(frame.preview.dimensions());
        },
        [record] {
            std::lock_guard guard(record->mutex);
            ++record->completed;
        },
        [record](std::exception_ptr) {
            std::lock_guard guard(record->mutex);
            ++record->failures;
        });
    receiver.start();
    ASSERT_TRUE(eventually([&] { return record->frames() >= 1; }, 20s));
    {
        std::lock_guard guard(record->mutex);
        EXPECT_EQ(record->dimensions.front(), "320x240");
    }

    link.peerConnection->send(SignaturePadStateFrame(offer, "ready", "Preview shown.", std::nullopt, 0, 1));
    ASSERT_TRUE(eventually([&] {
        return service->featureCoordinator().snapshot().signaturePad.phase ==
               SignaturePadPhase::ready;
    }));

    const auto sample = [](std::uint64_t sequence, const char* type, double u, double v) {
        return SignaturePadInputSample{sequence, 1, type, "stylus", u, v, 0.5, 1'000};
    };
    link.peerConnection->send(
        SignaturePadInputBatchFrame(offer,
                                    {sample(1, "pointer_down", 0.25, 0.5),
                                     sample(2, "pointer_move", 0.5, 0.5), sample(3, "pointer_up", 0.75, 0.5)},
                                    SignaturePadDeliveryMode::live, std::nullopt, std::nullopt));
    EXPECT_EQ(window.buttons(2),
              (std::vector<std::tuple<bool, int, int>>{{true, 280, 270}, {false, 440, 270}}));
    ASSERT_TRUE(link.peerEvents->payloads.waitForCount(3));
    const auto answer = SignaturePadStateFrame::fromJson(
        platform::parseJsonObject(link.peerEvents->payloads.values()[2].text));
    EXPECT_EQ(answer.state, "signing");
    EXPECT_EQ(answer.lastAcceptedSequence, 3u);

    link.peerConnection->send(SignaturePadStateFrame(offer, "completed", "Signed.", std::nullopt, 3, 2));
    ASSERT_TRUE(eventually([&] {
        return service->featureCoordinator().snapshot().signaturePad.phase ==
               SignaturePadPhase::completed;
    }));
    ASSERT_TRUE(link.peerEvents->payloads.waitForCount(4));
    const auto stop = SignaturePadStopFrame::fromJson(
        platform::parseJsonObject(link.peerEvents->payloads.values()[3].text));
    EXPECT_EQ(stop.reason, "completed");
    ASSERT_TRUE(eventually(
        [&] {
            std::lock_guard guard(record->mutex);
            return record->completed == 1;
        },
        20s));
    std::lock_guard guard(record->mutex);
    EXPECT_EQ(record->failures, 0);
}

} // namespace
} // namespace workspace_service_signature_pad_end_to_end_tests
} // namespace quandrel::testing
