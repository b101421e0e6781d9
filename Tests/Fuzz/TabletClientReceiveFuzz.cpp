// Exists for: the tablet client's handling of what an active host sends it.
// Reach: TabletWorkspaceClient::handle TabletWorkspaceClient::handleViewerLifecycleResponse
// Any payload a host sends (JSON or a binary file frame) into an active tablet
// client's receive path is accepted, dropped or refused with a closed event and
// the client closed: never a crash, an escaped exception or undefined behaviour.
// The client sits on a connection that is never started: nothing leaves the process.
// The input's size picks the viewer lifecycle the client waits on (none, a suspend
// asked, or a resume asked after a suspend was granted), so that the host's
// answers to each meet their checks.
#include "FuzzSupport.hpp"
#include "HarnessKit/TabletClient/TabletWorkspaceClient.hpp"

#include <cstdlib>

namespace quandrel {

struct TabletWorkspaceClientTestAccess {
    // An active workspace with a screen, a control request, a camera request and
    // a pad current, so that every type of the dispatch reaches its checks.
    static TabletScreenOfferFrame screenOffer() {
        TabletScreenOfferFrame screen;
        screen.type = "workspace.screen.offer";
        screen.protocolVersion = "0.1";
        screen.requestID = "request-1";
        screen.hostDeviceID = "mac-host";
        screen.clientDeviceID = "pad-1";
        screen.sessionID = "session-1";
        screen.connectionInstanceID = "connection-1";
        screen.screenOperationID = "screen-op-1";
        screen.streamID = "stream-1";
        screen.mode = "mirror";
        screen.route = "capture_primary";
        screen.targetFPS = 60;
        screen.mediaHost = "198.18.0.1";
        screen.mediaPort = 40'001;
        screen.codec = "video/h264-annexb";
        screen.transport = "tcp.length-prefixed-binary-display-stream";
        return screen;
    }

    static void activate(TabletWorkspaceClient& client, int lifecycle) {
        const TabletScreenOfferFrame screen = screenOffer();
        WorkspaceCameraRequest camera;
        camera.requestId = "request-1";
        camera.hostDeviceId = "mac-host";
        camera.clientDeviceId = "pad-1";
        camera.sessionId = "session-1";
        camera.connectionInstanceId = "connection-1";
        camera.cameraOperationId = "camera-1";
        SignaturePadOfferFrame pad;
        pad.requestID = "request-1";
        pad.hostDeviceID = "mac-host";
        pad.clientDeviceID = "pad-1";
        pad.sessionID = "session-1";
        pad.connectionInstanceID = "connection-1";
        pad.signatureOperationID = "signature-1";

        std::lock_guard guard(client.lock_);
        client.activeSessionID_ = "session-1";
        client.activeConnectionInstanceID_ = "connection-1";
        client.currentScreenOffer_ = screen;
        client.currentControlRequest_ = TabletControlRequestFrame(screen, "control-1", "touch");
        client.controlApprovalActive_ = true;
        client.controlInputActive_ = true;
        client.currentCameraRequest_ = camera;
        client.currentCameraStreamID_ = "camera-stream-1";
        client.currentSignaturePadOffer_ = pad;
        if (lifecycle == 1) {
            client.pendingViewerLifecycleRequest_ = lifecycleRequest(screen, false);
        } else if (lifecycle == 2) {
            client.retainedViewerLifecycleRequest_ = lifecycleRequest(screen, false);
            client.pendingViewerLifecycleRequest_ = lifecycleRequest(screen, true);
            client.controlInputSuspendedForLifecycle_ = true;
        }
    }

    static TabletViewerLifecycleFrame lifecycleRequest(const TabletScreenOfferFrame& screen,
                                                            bool resume) {
        namespace Lifecycle = TabletViewerLifecycleContract;
        return TabletViewerLifecycleFrame(
            screen, "lifecycle-1", std::string("control-1"),
            std::string(resume ? Lifecycle::resumeRequested : Lifecycle::suspendRequested),
            std::string(resume ? Lifecycle::appForeground : Lifecycle::appBackground), std::nullopt, 1'000);
    }
};

} // namespace quandrel

namespace {

using namespace quandrel;

std::shared_ptr<TabletWorkspaceClient> activeClient(int lifecycle) {
    auto connection = platform::TcpConnection::make(platform::NetworkEndpoint::hostPort("198.18.0.1", 48'225),
                                                    platform::TcpParameters{},
                                                    platform::NetworkQueue::make("fuzz-never-started"));
    auto endpoint = TabletWorkspaceEndpoint::make(
        "mac-host", "Studio", "macos", "198.18.0.1", 48'225, "bridge-session://198.18.0.1:48225",
        {"workspace.host"}, std::chrono::system_clock::now() + std::chrono::hours(1),
        DnsSdWorkspaceServiceRoute{platform::NetworkEndpoint::hostPort("198.18.0.1", 48'225), "instance-1"},
        std::make_shared<DnsSdWorkspaceResolvedConnection>(connection), "request-1", "instance-1");
    auto configuration = SecureChannelV1ControlConfiguration::unconfigured();
    configuration.mode = SecureChannelV1Mode::off;
    TabletWorkspaceClient::Options options;
    options.clientCapabilities = {"workspace.client"};
    auto client =
        TabletWorkspaceClient::make(std::move(endpoint), {"pad-1", "Pad", "pad-key"}, options,
                                         std::move(configuration), [](const TabletWorkspaceEvent&) {});
    TabletWorkspaceClientTestAccess::activate(*client, lifecycle);
    return client;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quandrel::fuzzing::quietSystemLog();
    const auto client = activeClient(static_cast<int>(size % 3));
    try {
        client->receivePayloadForTesting(Bytes(data, data + size));
    } catch (...) {
        std::abort(); // the receive path reports every refusal as an event
    }
    client->close();
    return 0;
}
