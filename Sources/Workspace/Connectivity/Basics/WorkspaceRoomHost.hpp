#pragma once

// The basics the workspace service hands every feature room (Rooms/<Feature>/):
// the one lock the rooms' state shares with the service's, the active connection
// to send on, the coordinators, rows, notices, the feature publication, the clocks
// and deferred jobs. What a room asks beyond these (a step of another room among
// them) is its own host's, Rooms/<Feature>/<Feature>RoomHost.hpp. A room
// keeps the ordering of its steps: where the service took `lock` for a step, the
// room takes serviceLock() for it, so that step stays atomic with the service's own.
//
// The service implements it and outlives every room; a room never keeps a
// reference to it beyond its own lifetime.

#include "Core/Diagnostics/DiagnosticEventLog.hpp"
#include "Workspace/Connectivity/Basics/WorkspaceServiceTypes.hpp"
#include "Workspace/Connectivity/Basics/WorkspaceTransport.hpp"
#include "Workspace/Features/FeatureRuntime.hpp"
#include "Workspace/Identity/DeviceIdentityStore.hpp"
#include "Workspace/Screen/ScreenCoordinator.hpp"
#include "Workspace/Workspace/DesktopWorkspaceCoordinator.hpp"
#include "Workspace/Workspace/WorkspaceWireContracts.hpp"

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quandrel {

class WorkspaceRoom;

class WorkspaceRoomHost {
public:
    using TimePoint = std::chrono::system_clock::time_point;
    using ConnectionPointer = WorkspaceConnection::Pointer;

    // ---- The connection and the lock ----

    // Guards the rooms' state and the service's; never held while a handler runs.
    virtual std::mutex& serviceLock() const = 0;
    // Under serviceLock(): the active workspace's connection, if any.
    virtual ConnectionPointer activeConnectionLocked() const = 0;
    // Takes serviceLock().
    virtual ConnectionPointer activeConnection() const = 0;
    // Throws a stale frame with `text` unless `connection` is the active one (a
    // frame of the workspace counts only on it). Takes serviceLock().
    void requireActiveConnection(const ConnectionPointer& connection, std::string_view text) const {
        const auto active = activeConnection();
        if (!active || active != connection) {
            throw WorkspaceWireError::stale(std::string(text));
        }
    }

    // ---- Who and where ----

    virtual const DeviceIdentity& identity() const = 0;
    virtual DesktopWorkspaceCoordinator& coordinator() const = 0;
    virtual FeatureCoordinator& featureCoordinator() const = 0;
    virtual ScreenCoordinator& screenCoordinator() const = 0;

    // ---- Rows, notices, publication, time ----

    // One row stamped with the current workspace's session and run identifiers.
    virtual void recordDiagnostic(std::string_view category, std::string_view event, std::string_view result,
                                  std::string_view level, std::optional<std::string> correlationID = std::nullopt,
                                  DiagnosticDetails details = {}, const std::exception* error = nullptr) = 0;
    virtual void emitNotice(const WorkspaceNoticeKind& notice) = 0;
    // Publishes the feature snapshot; call it with no lock of the service held.
    virtual void emitFeatures() = 0;
    virtual TimePoint now() const = 0;
    // Monotonic seconds and nanoseconds (deadlines, leases, media timestamps).
    virtual double uptime() const = 0;
    virtual std::uint64_t uptimeNanoseconds() const = 0;
    // Runs the job after the delay on another thread.
    virtual ScheduledJob scheduleAfter(double seconds, std::function<void()> job) = 0;
    // The service, weakly: work a room hands to another thread (a job, a callback, a
    // write's completion) locks it first, and does nothing once the service and its
    // rooms are gone.
    virtual std::weak_ptr<WorkspaceRoomHost> weakHost() = 0;

    // ---- The other rooms ----

    // Runs `event` over every registered room in their one order (a step of
    // Rooms/WorkspaceRoom.hpp), the caller's included; takes no lock.
    virtual void tellRooms(const std::function<void(WorkspaceRoom&)>& event) const = 0;
    // Asks the rooms in their order, through tellRooms(), a query of that header
    // (`question` gives the room's std::optional answer) and returns the first answer
    // given; the rooms after it are not asked. Takes no lock.
    template <class Question> auto askRooms(const Question& question) const {
        decltype(question(std::declval<WorkspaceRoom&>())) answer;
        tellRooms([&](WorkspaceRoom& room) {
            if (!answer) {
                answer = question(room);
            }
        });
        return answer;
    }
    // Whether any room says yes to `test` (a yes-or-no query of that header), asked in
    // their order; the rooms after the first yes are not asked. Takes no lock.
    template <class Test> bool anyRoom(const Test& test) const {
        bool yes = false;
        tellRooms([&](WorkspaceRoom& room) { yes = yes || test(room); });
        return yes;
    }
    // The same over the rooms with a part in the screen (Rooms/ScreenEvents.hpp),
    // whose header the caller includes.
    template <class Event> void tellScreenRooms(const Event& event) const {
        tellRooms([&](auto& room) {
            if (auto* screen = room.screenEvents()) {
                event(*screen);
            }
        });
    }
    template <class Question> auto askScreenRooms(const Question& question) const {
        return askRooms([&](auto& room) -> decltype(question(*room.screenEvents())) {
            if (auto* screen = room.screenEvents()) {
                return question(*screen);
            }
            return {};
        });
    }
    template <class Test> bool anyScreenRoom(const Test& test) const {
        return anyRoom([&](const auto& room) {
            const auto* screen = room.screenEvents();
            return screen != nullptr && test(*screen);
        });
    }

protected:
    ~WorkspaceRoomHost() = default;
};

} // namespace quandrel
