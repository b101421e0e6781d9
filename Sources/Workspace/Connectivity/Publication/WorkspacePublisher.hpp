#pragma once

// What the workspace service tells its handlers: the workspace state, the feature,
// screen and viewer snapshots, notices and the service's availability. Each
// snapshot goes through its own serial step (SerialPublication): the
// workspace state is acted on once per state version, newest state only, and the
// feature, screen and viewer handlers see their snapshots in the order read.
//
// The handlers and the last published version are guarded by the service's lock;
// a handler is always called with it released. Publishing runs on the caller's
// thread (or on the thread already running the step).

#include "Workspace/Connectivity/Basics/SerialPublication.hpp"
#include "Workspace/Connectivity/Basics/WorkspaceRoomHost.hpp"
#include "Workspace/Connectivity/Publication/PublicationHost.hpp"
#include "Workspace/Support/WorkspaceSessionHistory.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quandrel {

class WorkspacePublisher {
public:
    using SnapshotHandler = std::function<void(const DesktopWorkspaceSnapshot&)>;
    using NoticeHandler = std::function<void(const WorkspaceNoticeKind&)>;
    using ScreenHandler = std::function<void(const ScreenSnapshot&)>;
    using ViewerHandler = std::function<void(const ViewerSnapshot&)>;
    using FeatureHandler = std::function<void(const FeatureSnapshot&)>;
    using VerifiedTransferHandler = std::function<void(const std::string& operationID, bool received)>;
    using AvailabilityHandler = std::function<void(ServiceAvailability)>;

    WorkspacePublisher(WorkspaceRoomHost& host, PublicationHost& publication,
                                 std::shared_ptr<WorkspaceSessionHistory> sessionHistory)
        : host_(host), publication_(publication), sessionHistory_(std::move(sessionHistory)) {}
    WorkspacePublisher(const WorkspacePublisher&) = delete;
    WorkspacePublisher& operator=(const WorkspacePublisher&) = delete;

    // Under serviceLock(): replaces the handlers; an empty one removes its slot's handler.
    void setHandlersLocked(SnapshotHandler onSnapshot, NoticeHandler onNotice, ScreenHandler onScreen,
                           ViewerHandler onViewer, FeatureHandler onFeatures,
                           VerifiedTransferHandler onVerifiedTransfer, AvailabilityHandler onAvailability);
    VerifiedTransferHandler verifiedTransferHandlerLocked() const { return verifiedTransferHandler_; }

    ServiceAvailability availability() const;
    ServiceAvailability availabilityLocked() const { return availability_; }
    // Only a change writes one row ("service"/"availability") and then calls the handler.
    void setAvailability(ServiceAvailability availability);

    void emitSnapshot();
    void publishNewestWorkspaceState();
    void emitFeatures();
    void emitScreen();
    void emitViewer();
    void emitNotice(const WorkspaceNoticeKind& notice);

    // Availability back to starting without a row or a call (WorkspaceService+Reset.cpp).
    void forgetSessionLocked();

private:
    friend struct WorkspaceServiceTestAccess; // tests call the handlers and hook the read

    void recordWorkspaceSession(const DesktopWorkspaceSnapshot& snapshot);

    WorkspaceRoomHost& host_;
    PublicationHost& publication_;
    std::shared_ptr<WorkspaceSessionHistory> sessionHistory_;

    SnapshotHandler snapshotHandler_;
    NoticeHandler noticeHandler_;
    ScreenHandler screenHandler_;
    ViewerHandler viewerHandler_;
    FeatureHandler featureHandler_;
    VerifiedTransferHandler verifiedTransferHandler_;
    AvailabilityHandler availabilityHandler_;
    ServiceAvailability availability_ = ServiceAvailability::starting;

    std::optional<std::uint64_t> lastPublishedWorkspaceVersion_;
    SerialPublication workspacePublication_;
    SerialPublication featurePublication_;
    SerialPublication screenPublication_;
    SerialPublication viewerPublication_;
    // Tests only: runs between the publication's read of a state and its action.
    std::function<void(const DesktopWorkspaceSnapshot&)> readHook_;
};

} // namespace quandrel
