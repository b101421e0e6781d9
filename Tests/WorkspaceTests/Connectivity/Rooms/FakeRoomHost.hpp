#pragma once

// A stand-in for the workspace service as a room sees it: the basics
// (WorkspaceRoomHost) and the files, control, screen and viewer rooms'
// own asks, with real coordinators and whatever connection a test hands in. It
// records what a room asks of it (rows, notices, publications, jobs, the events it
// announces to the other rooms), so a room is driven and checked alone, or beside
// the rooms a test lists for tellRooms(). `RoomBench` puts it in a host workspace
// with a real peer at the other end of the connection.

#include "Workspace/Connectivity/Basics/WorkspaceRoomHost.hpp"
#include "Workspace/Connectivity/Rooms/Control/ControlRoomHost.hpp"
#include "Workspace/Connectivity/Rooms/Files/FilesRoomHost.hpp"
#include "Workspace/Connectivity/Rooms/ScreenEvents.hpp"
#include "Workspace/Connectivity/Rooms/WorkspaceRoom.hpp"
#include "Workspace/Connectivity/Rooms/Screen/ScreenRoomHost.hpp"
#include "Workspace/Connectivity/Rooms/Viewer/ViewerRoomHost.hpp"
#include "WorkspaceTests/Connectivity/WorkspaceServiceTestSupport.hpp"
#include "Platform/Json/Json.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quandrel::testing {

class FakeRoomHost final : public WorkspaceRoomHost,
                           public ControlRoomHost,
                           public FilesRoomHost,
                           public ScreenRoomHost,
                           public ViewerRoomHost,
                           public std::enable_shared_from_this<FakeRoomHost> {
public:
    struct Row {
        std::string category, event, result, level;
        std::optional<std::string> correlationID;
        DiagnosticDetails details;
    };

    static std::shared_ptr<FakeRoomHost> make(std::string localDeviceID = "mac-local") {
        return std::shared_ptr<FakeRoomHost>(new FakeRoomHost(std::move(localDeviceID)));
    }

    // ---- The basics ----

    std::mutex& serviceLock() const override { return lock_; }
    ConnectionPointer activeConnectionLocked() const override { return connection_; }
    ConnectionPointer activeConnection() const override {
        std::lock_guard guard(lock_);
        return connection_;
    }
    const DeviceIdentity& identity() const override { return identity_; }
    DesktopWorkspaceCoordinator& coordinator() const override { return *coordinator_; }
    FeatureCoordinator& featureCoordinator() const override { return *features_; }
    ScreenCoordinator& screenCoordinator() const override { return *screen_; }
    void recordDiagnostic(std::string_view category, std::string_view event, std::string_view result,
                          std::string_view level, std::optional<std::string> correlationID,
                          DiagnosticDetails details, const std::exception*) override {
        std::lock_guard guard(recordLock_);
        rows_.push_back({std::string(category), std::string(event), std::string(result), std::string(level),
                         std::move(correlationID), std::move(details)});
    }
    void emitNotice(const WorkspaceNoticeKind& notice) override {
        std::lock_guard guard(recordLock_);
        notices_.push_back(notice.kind);
    }
    void emitFeatures() override { ++featurePublications_; }
    TimePoint now() const override { return TimePoint(std::chrono::seconds(1'700'000'000)); }
    double uptime() const override { return 100.0; }
    std::uint64_t uptimeNanoseconds() const override { return 100'000'000'000; }
    ScheduledJob scheduleAfter(double seconds, std::function<void()> job) override {
        std::lock_guard guard(recordLock_);
        jobs_.push_back({seconds, std::move(job)});
        return {};
    }
    std::weak_ptr<WorkspaceRoomHost> weakHost() override { return shared_from_this(); }
    void tellRooms(const std::function<void(WorkspaceRoom&)>& event) const override {
        for (auto* room : rooms) {
            event(*room);
        }
    }

    // ---- The control room's asks ----

    bool pointerHeldByAnotherRoom() const override { return pointerHeld; }
    void announceScreenOperationEnded(const std::string& screenOperationID) override {
        std::lock_guard guard(recordLock_);
        endedScreens_.push_back(screenOperationID);
    }

    // ---- The files room's asks ----

    std::function<void(const std::string&, bool)> verifiedTransferHandlerLocked() const override {
        return {};
    }
    void rejectReceivedFrame(const std::exception&, const std::string& frameType,
                             const WorkspaceConnection::Pointer&,
                             const WorkspaceFrameType*) override {
        std::lock_guard guard(recordLock_);
        rejectedFrames_.push_back(frameType);
    }

    // ---- The screen and viewer rooms' asks ----

    std::mutex& screenStartLifecycleLock() const override { return screenStartLifecycleLock_; }
    std::optional<ActiveConnectionLifecycle> activeConnectionLifecycleLocked() const override {
        return ActiveConnectionLifecycle::ready;
    }
    std::uint64_t activeConnectionGenerationLocked() const override { return 1; }
    std::vector<std::string> peerCapabilitiesLocked() const override { return {}; }
    void emitScreen() override {}
    void emitViewer() override {}
    ViewerCoordinator& viewerCoordinator() const override { return *viewer_; }

    // ---- What a test sets ----

    void setConnection(ConnectionPointer connection) {
        std::lock_guard guard(lock_);
        connection_ = std::move(connection);
    }
    // An active workspace this machine hosts for the phone, its features begun with the peer's words.
    bool hostForPhone(const WorkspaceEndpointContract& endpoint,
                      const std::vector<std::string>& peerWords) {
        const WorkspacePeer phone{"phone-1", "Ana's Phone", WorkspacePlatform::iPadOS};
        if (!coordinator_->receiveIncomingRequest(phone, endpoint, "request-1", false, std::nullopt)
                 .applied() ||
            !coordinator_->approveIncomingRequest("request-1").applied()) {
            return false;
        }
        features_->begin(coordinator_->current(), peerWords);
        return true;
    }
    OperationOwner owner(std::string_view operationID) const {
        return OperationOwner(coordinator_->current(), operationID);
    }
    std::atomic<bool> pointerHeld = false;
    // The rooms tellRooms() reaches (none unless a test adds them).
    std::vector<WorkspaceRoom*> rooms;

    // ---- What a test reads ----

    std::vector<Row> rows(std::string_view category, std::string_view event) const {
        std::lock_guard guard(recordLock_);
        std::vector<Row> found;
        for (const auto& row : rows_) {
            if (row.category == category && row.event == event) {
                found.push_back(row);
            }
        }
        return found;
    }
    std::vector<std::string> endedScreens() const {
        std::lock_guard guard(recordLock_);
        return endedScreens_;
    }
    int featurePublications() const { return featurePublications_; }

private:
    explicit FakeRoomHost(std::string localDeviceID)
        : identity_{localDeviceID, std::string(43, 'k') + "=", now()},
          coordinator_(std::make_shared<DesktopWorkspaceCoordinator>(localDeviceID, nullptr,
                                                                        [this] { return now(); })),
          features_(std::make_unique<FeatureCoordinator>([this] { return now(); })),
          screen_(std::make_unique<ScreenCoordinator>(std::map<std::string, std::string>{}, 30)) {}

    mutable std::mutex lock_;
    ConnectionPointer connection_;
    DeviceIdentity identity_;
    std::shared_ptr<DesktopWorkspaceCoordinator> coordinator_;
    std::unique_ptr<FeatureCoordinator> features_;
    std::unique_ptr<ScreenCoordinator> screen_;
    std::unique_ptr<ViewerCoordinator> viewer_ = std::make_unique<ViewerCoordinator>();
    mutable std::mutex screenStartLifecycleLock_;

    mutable std::mutex recordLock_;
    std::vector<Row> rows_;
    std::vector<WorkspaceNoticeKind::Case> notices_;
    std::vector<std::pair<double, std::function<void()>>> jobs_;
    std::vector<std::string> endedScreens_;
    std::vector<std::string> rejectedFrames_;
    std::atomic<int> featurePublications_ = 0;
};

// A room that answers the hosted screen's display, as the screen room does.
class DisplayAnsweringRoom final : public WorkspaceRoom, public ScreenEvents {
public:
    ScreenEvents* screenEvents() override { return this; }
    const ScreenEvents* screenEvents() const override { return this; }
    std::optional<std::uint32_t> hostedScreenDisplayID() const override { return displayID; }
    std::optional<std::uint32_t> displayID;
};

// The capability words of the phone a room bench hosts.
inline const std::vector<std::string> roomBenchPhoneWords = {"clipboard.send", "clipboard.receive", "file.send",
                                                             "file.receive", "input.pointer"};

// A host workspace for the phone, with the phone at the other end of a real connection.
struct RoomBench {
    RoomBench() {
        EXPECT_TRUE(host->hostForPhone(hostEndpoint("mac-local"), roomBenchPhoneWords));
        host->setConnection(link.connection);
    }
    // The peer's payloads, once `count` have arrived, as JSON objects.
    std::vector<platform::Json> peerReceived(std::size_t count) {
        EXPECT_TRUE(link.peerEvents->payloads.waitForCount(count));
        std::vector<platform::Json> frames;
        for (const auto& payload : link.peerEvents->payloads.values()) {
            frames.push_back(platform::parseJsonObject(payload.text));
        }
        return frames;
    }

    std::shared_ptr<FakeRoomHost> host = FakeRoomHost::make();
    HostListener peer{channelConfiguration("phone-1", 0x33)};
    PeerLink link{peer};
};

} // namespace quandrel::testing
