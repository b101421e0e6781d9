#pragma once

// Everything a tablet workspace client reports to its application, one event per
// call of its handler. Frames are carried exactly as received and checked.

#include "Platform/Core/Bytes.hpp"
#include "Core/Camera/WorkspaceCameraFrames.hpp"
#include "Core/SignaturePad/SignaturePadProtocol.hpp"
#include "Core/TabletClient/TabletScreenFrames.hpp"
#include "Core/TabletClient/TabletViewerLifecycle.hpp"
#include "HarnessKit/Screen/TabletWorkspaceEndDeadline.hpp"
#include "HarnessKit/TabletClient/TabletControlFrames.hpp"
#include "HarnessKit/TabletClient/TabletWorkspaceSessionFrames.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace quandrel {

struct TabletViewerLifecycleEvent {
    TabletViewerLifecycleFrame frame;
    std::optional<TabletScreenOfferFrame>
        resumedOffer; // on a resume, the offer that replaces the current one

    bool operator==(const TabletViewerLifecycleEvent&) const = default;
};

struct TabletWorkspaceEvent {
    enum class Kind {
        workspaceEndWritten,
        state,
        screenOffer,
        screenState,
        screenStop,
        controlState,
        controlStop,
        signaturePadOffer,
        signaturePadState,
        signaturePadInputBatch,
        signaturePadStop,
        cameraDecision,
        cameraState,
        cameraCommand,
        viewerLifecycle,
        feature,
        closed,
        connectionReady,
    };

    Kind kind = Kind::connectionReady;
    std::variant<std::monostate, TabletWorkspaceEndOwner, TabletWorkspaceStateFrame,
                 TabletScreenOfferFrame, TabletScreenStateFrame, TabletScreenStopFrame,
                 TabletControlStateFrame, TabletControlStopFrame, SignaturePadOfferFrame,
                 SignaturePadStateFrame, SignaturePadInputBatchFrame, SignaturePadStopFrame,
                 WorkspaceCameraDecision, WorkspaceCameraState, WorkspaceCameraCommand,
                 TabletViewerLifecycleEvent, Bytes, std::string>
        payload;

    static TabletWorkspaceEvent workspaceEndWritten(TabletWorkspaceEndOwner owner);
    static TabletWorkspaceEvent state(TabletWorkspaceStateFrame frame);
    static TabletWorkspaceEvent screenOffer(TabletScreenOfferFrame frame);
    static TabletWorkspaceEvent screenState(TabletScreenStateFrame frame);
    static TabletWorkspaceEvent screenStop(TabletScreenStopFrame frame);
    static TabletWorkspaceEvent controlState(TabletControlStateFrame frame);
    static TabletWorkspaceEvent controlStop(TabletControlStopFrame frame);
    static TabletWorkspaceEvent signaturePadOffer(SignaturePadOfferFrame frame);
    static TabletWorkspaceEvent signaturePadState(SignaturePadStateFrame frame);
    static TabletWorkspaceEvent signaturePadInputBatch(SignaturePadInputBatchFrame frame);
    static TabletWorkspaceEvent signaturePadStop(SignaturePadStopFrame frame);
    static TabletWorkspaceEvent cameraDecision(WorkspaceCameraDecision frame);
    static TabletWorkspaceEvent cameraState(WorkspaceCameraState frame);
    static TabletWorkspaceEvent cameraCommand(WorkspaceCameraCommand frame);
    static TabletWorkspaceEvent viewerLifecycle(TabletViewerLifecycleFrame frame,
                                                     std::optional<TabletScreenOfferFrame> resumedOffer);
    static TabletWorkspaceEvent feature(Bytes payload);
    static TabletWorkspaceEvent closed(std::string reason);
    static TabletWorkspaceEvent connectionReady();

    // The payload of the event's case; throws std::bad_variant_access for another case.
    template <class T> const T& as() const { return std::get<T>(payload); }

    bool operator==(const TabletWorkspaceEvent&) const = default;
};

std::string_view toString(TabletWorkspaceEvent::Kind kind);

} // namespace quandrel
