#pragma once

// What the workspace service tells its handlers: the workspace state, the feature,
// screen and viewer snapshots, notices and the service's availability. Each
// snapshot goes through its own serial step (MacUnifiedSerialPublication): the
// workspace state is acted on once per state version, newest state only, and the
// feature, screen and viewer handlers see their snapshots in the order read.
//
// The handlers and the last published version are guarded by the service's lock;
// a handler is always called with it released. Publishing runs on the caller's
// thread (or on the thread already running the step).

#include "QuandrelMacUnified/Connectivity/Basics/MacUnifiedSerialPublication.hpp"
#include "QuandrelMacUnified/Connectivity/Basics/MacUnifiedWorkspaceRoomHost.hpp"
#include "QuandrelMacUnified/Connectivity/Publication/MacUnifiedPublicationHost.hpp"
#include "QuandrelMacUnified/Support/MacWorkspaceSessionHistory.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quandrel {

class MacUnifiedWorkspacePublisher {
public:
    using SnapshotHandler = std::function<void(const MacDesktopWorkspaceSnapshot&)>;
    using NoticeHandler = std::function<void(const MacUnifiedWorkspaceNoticeKind&)>;
    using ScreenHandler = std::function<void(const MacUnifiedScreenSnapshot&)>;
    using ViewerHandler = std::function<void(const MacUnifiedViewerSnapshot&)>;
    using FeatureHandler = std::function<void(const MacUnifiedFeatureSnapshot&)>;
    using VerifiedTransferHandler = std::function<void(const std::string& operationID, bool received)>;
    using AvailabilityHandler = std::function<void(MacUnifiedServiceAvailability)>;

    MacUnifiedWorkspacePublisher(MacUnifiedWorkspaceRoomHost& host, MacUnifiedPublicationHost& publication,
                                 std::shared_ptr<MacWorkspaceSessionHistory> sessionHistory)
        : host_(host), publication_(publication), sessionHistory_(std::move(sessionHistory)) {}
    MacUnifiedWorkspacePublisher(const MacUnifiedWorkspacePublisher&) = delete;
    MacUnifiedWorkspacePublisher& operator=(const MacUnifiedWorkspacePublisher&) = delete;

    // Under serviceLock(): replaces the handlers; an empty one removes its slot's handler.
    void setHandlersLocked(SnapshotHandler onSnapshot, NoticeHandler onNotice, ScreenHandler onScreen,
                           ViewerHandler onViewer, FeatureHandler onFeatures,
                           VerifiedTransferHandler onVerifiedTransfer, AvailabilityHandler onAvailability);
    VerifiedTransferHandler verifiedTransferHandlerLocked() const { return verifiedTransferHandler_; }

    MacUnifiedServiceAvailability availability() const;
    MacUnifiedServiceAvailability availabilityLocked() const { return availability_; }
    // Only a change writes one row ("service"/"availability") and then calls the handler.
    void setAvailability(MacUnifiedServiceAvailability availability);

    void emitSnapshot();
    void publishNewestWorkspaceState();
    void emitFeatures();
    void emitScreen();
    void emitViewer();
    void emitNotice(const MacUnifiedWorkspaceNoticeKind& notice);

    // Availability back to starting without a row or a call (MacUnifiedWorkspaceService+Reset.cpp).
    void forgetSessionLocked();

private:
    friend struct MacUnifiedWorkspaceServiceTestAccess; // tests call the handlers and hook the read

    void recordWorkspaceSession(const MacDesktopWorkspaceSnapshot& snapshot);

    MacUnifiedWorkspaceRoomHost& host_;
    MacUnifiedPublicationHost& publication_;
    std::shared_ptr<MacWorkspaceSessionHistory> sessionHistory_;

    SnapshotHandler snapshotHandler_;
    NoticeHandler noticeHandler_;
    ScreenHandler screenHandler_;
    ViewerHandler viewerHandler_;
    FeatureHandler featureHandler_;
    VerifiedTransferHandler verifiedTransferHandler_;
    AvailabilityHandler availabilityHandler_;
    MacUnifiedServiceAvailability availability_ = MacUnifiedServiceAvailability::starting;

    std::optional<std::uint64_t> lastPublishedWorkspaceVersion_;
    MacUnifiedSerialPublication workspacePublication_;
    MacUnifiedSerialPublication featurePublication_;
    MacUnifiedSerialPublication screenPublication_;
    MacUnifiedSerialPublication viewerPublication_;
    // Tests only: runs between the publication's read of a state and its action.
    std::function<void(const MacDesktopWorkspaceSnapshot&)> readHook_;
};

} // namespace quandrel
