#pragma once

// Everything a tablet workspace client reports to its application, one event per
// call of its handler. Frames are carried exactly as received and checked.

#include "Platform/Core/Bytes.hpp"
#include "QuandrelApple/Camera/WorkspaceCameraFrames.hpp"
#include "QuandrelApple/SignaturePad/SignaturePadProtocol.hpp"
#include "QuandrelApple/TabletClient/IpadUnifiedScreenFrames.hpp"
#include "QuandrelApple/TabletClient/IpadViewerLifecycle.hpp"
#include "QuandrelHarnessKit/Screen/IpadWorkspaceEndDeadline.hpp"
#include "QuandrelHarnessKit/TabletClient/IpadUnifiedControlFrames.hpp"
#include "QuandrelHarnessKit/TabletClient/IpadUnifiedWorkspaceSessionFrames.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace quandrel {

struct IpadUnifiedViewerLifecycleEvent {
    IpadUnifiedViewerLifecycleFrame frame;
    std::optional<IpadUnifiedScreenOfferFrame>
        resumedOffer; // on a resume, the offer that replaces the current one

    bool operator==(const IpadUnifiedViewerLifecycleEvent&) const = default;
};

struct IpadUnifiedWorkspaceEvent {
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
    std::variant<std::monostate, IpadWorkspaceEndOwner, IpadUnifiedWorkspaceStateFrame,
                 IpadUnifiedScreenOfferFrame, IpadUnifiedScreenStateFrame, IpadUnifiedScreenStopFrame,
                 IpadUnifiedControlStateFrame, IpadUnifiedControlStopFrame, SignaturePadOfferFrame,
                 SignaturePadStateFrame, SignaturePadInputBatchFrame, SignaturePadStopFrame,
                 WorkspaceCameraDecision, WorkspaceCameraState, WorkspaceCameraCommand,
                 IpadUnifiedViewerLifecycleEvent, Bytes, std::string>
        payload;

    static IpadUnifiedWorkspaceEvent workspaceEndWritten(IpadWorkspaceEndOwner owner);
    static IpadUnifiedWorkspaceEvent state(IpadUnifiedWorkspaceStateFrame frame);
    static IpadUnifiedWorkspaceEvent screenOffer(IpadUnifiedScreenOfferFrame frame);
    static IpadUnifiedWorkspaceEvent screenState(IpadUnifiedScreenStateFrame frame);
    static IpadUnifiedWorkspaceEvent screenStop(IpadUnifiedScreenStopFrame frame);
    static IpadUnifiedWorkspaceEvent controlState(IpadUnifiedControlStateFrame frame);
    static IpadUnifiedWorkspaceEvent controlStop(IpadUnifiedControlStopFrame frame);
    static IpadUnifiedWorkspaceEvent signaturePadOffer(SignaturePadOfferFrame frame);
    static IpadUnifiedWorkspaceEvent signaturePadState(SignaturePadStateFrame frame);
    static IpadUnifiedWorkspaceEvent signaturePadInputBatch(SignaturePadInputBatchFrame frame);
    static IpadUnifiedWorkspaceEvent signaturePadStop(SignaturePadStopFrame frame);
    static IpadUnifiedWorkspaceEvent cameraDecision(WorkspaceCameraDecision frame);
    static IpadUnifiedWorkspaceEvent cameraState(WorkspaceCameraState frame);
    static IpadUnifiedWorkspaceEvent cameraCommand(WorkspaceCameraCommand frame);
    static IpadUnifiedWorkspaceEvent viewerLifecycle(IpadUnifiedViewerLifecycleFrame frame,
                                                     std::optional<IpadUnifiedScreenOfferFrame> resumedOffer);
    static IpadUnifiedWorkspaceEvent feature(Bytes payload);
    static IpadUnifiedWorkspaceEvent closed(std::string reason);
    static IpadUnifiedWorkspaceEvent connectionReady();

    // The payload of the event's case; throws std::bad_variant_access for another case.
    template <class T> const T& as() const { return std::get<T>(payload); }

    bool operator==(const IpadUnifiedWorkspaceEvent&) const = default;
};

std::string_view toString(IpadUnifiedWorkspaceEvent::Kind kind);

} // namespace quandrel
