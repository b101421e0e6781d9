// Exists for: the screen and viewer lifecycle checks, the screen coordinator and the background lease.
// Reach: ScreenWireValidator::validateOffer ScreenWireValidator::validateState
// Reach: ScreenWireValidator::validateStop ScreenCoordinator::acceptClientOffer
// Reach: TabletViewerLifecycleValidator::validateClientRequest
// Reach: TabletViewerLifecycleValidator::validateHostResponse TabletViewerBackgroundLease::owns
// Any JSON a peer sends as a screen or viewer lifecycle frame is either read and
// judged by the screen checks, the coordinator and the background lease, or
// refused with one of the system's own errors (never a crash, another exception
// or undefined behaviour, such as a media generation counted past its end).
#include "Platform/Json/Json.hpp"
#include "Core/TabletClient/TabletViewerLifecycle.hpp"
#include "Workspace/Screen/ScreenCoordinator.hpp"

#include <cstdlib>

namespace {

using namespace quandrel;

DesktopWorkspaceSnapshot workspace(DesktopWorkspaceRole role) {
    auto value = DesktopWorkspaceSnapshot::idle("mac-host", 1, WorkspaceOutcome::none);
    value.status = DesktopWorkspaceStatus::active;
    value.localRole = role;
    value.hostDeviceID = "mac-host";
    value.clientDeviceID = "phone-client";
    value.requestID = "request-1";
    value.endpoint =
        WorkspaceEndpointContract("mac-host", "bridge_session", "bridge-session://198.18.0.1:48225",
                                     "tcp.length-prefixed-json", {"workspace.host"});
    value.sessionID = "session-1";
    value.connectionInstanceID = "connection-1";
    return value;
}

const ScreenOfferFrame& hostOffer() {
    static const ScreenOfferFrame offer(*workspace(DesktopWorkspaceRole::host).lease(),
                                                  "screen-op-1", "stream-1", ScreenMode::mirror,
                                                  std::nullopt, 60, std::nullopt, "198.18.0.1", 40'001);
    return offer;
}

template <class Body> void refusedOnlyWithOwnErrors(Body body) {
    try {
        body();
    } catch (const Error&) {
        // decoding and every check refuse with the system's own errors
    } catch (...) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::Json json;
    try {
        json = platform::parseJsonObject(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const Error&) {
        return 0;
    }
    const auto host = workspace(DesktopWorkspaceRole::host);
    const auto client = workspace(DesktopWorkspaceRole::client);
    refusedOnlyWithOwnErrors([&] {
        const auto offer = ScreenOfferFrame::fromJson(json);
        ScreenCoordinator coordinator({}, 60);
        (void)coordinator.acceptClientOffer(offer, client);
        (void)coordinator.confirmFirstRenderedFrame(ScreenStateFrame(offer, "active", "rendered"));
        ScreenWireValidator::validateOffer(offer, *host.lease());
    });
    refusedOnlyWithOwnErrors([&] {
        ScreenWireValidator::validateState(ScreenStateFrame::fromJson(json), hostOffer());
    });
    refusedOnlyWithOwnErrors([&] {
        ScreenWireValidator::validateStop(ScreenStopFrame::fromJson(json), hostOffer());
    });
    refusedOnlyWithOwnErrors([&] {
        // The frame names its own offer, so the checks also meet extreme generations.
        const auto frame = TabletViewerLifecycleFrame::fromJson(json);
        TabletScreenOfferFrame offer;
        offer.requestID = frame.requestID;
        offer.hostDeviceID = frame.hostDeviceID;
        offer.clientDeviceID = frame.clientDeviceID;
        offer.sessionID = frame.sessionID;
        offer.connectionInstanceID = frame.connectionInstanceID;
        offer.screenOperationID = frame.screenOperationID;
        offer.streamID = "stream-1";
        offer.mediaGeneration = frame.mediaGeneration;
        const TabletViewerBackgroundLease lease(
            offer, frame.lifecycleGeneration.empty() ? "g" : frame.lifecycleGeneration, std::nullopt,
            static_cast<std::uint64_t>(frame.sentAtNs));
        (void)lease.owns(frame);
        (void)lease.canResume(static_cast<std::uint64_t>(frame.sentAtNs));
        const auto request = TabletViewerLifecycleFrame(offer, "g", std::nullopt, "resume_requested",
                                                             "app_foreground", std::nullopt, 0);
        refusedOnlyWithOwnErrors(
            [&] { TabletViewerLifecycleValidator::validateClientRequest(frame, offer); });
        refusedOnlyWithOwnErrors(
            [&] { TabletViewerLifecycleValidator::validateHostResponse(frame, request, offer); });
        (void)TabletViewerLifecycleValidator::resumedOffer(frame, offer);
    });
    return 0;
}
