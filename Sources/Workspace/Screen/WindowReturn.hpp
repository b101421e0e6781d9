#pragma once

// Bringing windows back from the extended display to the main one while an
// Extend share runs: a preview lists the windows on the extended display and
// issues an operation identifier; a confirmation naming that identifier moves
// them, after checking that the workspace, the screen operation and the display
// topology are still those of the preview. Nothing is sent or stored.

#include "Platform/Geometry/Geometry.hpp"
#include "Platform/Json/JsonFwd.hpp"
#include "Platform/DesktopWindows/DesktopWindows.hpp"
#include "Workspace/Screen/Screen.hpp"
#include "Workspace/Workspace/WorkspaceContracts.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

enum class WindowReturnPhase { idle, confirming, moving, completed, partial, failed };

namespace WindowReturnPhases {
inline constexpr std::array allCases = {
    WindowReturnPhase::idle,    WindowReturnPhase::confirming,
    WindowReturnPhase::moving,  WindowReturnPhase::completed,
    WindowReturnPhase::partial, WindowReturnPhase::failed};
}

std::string_view toString(WindowReturnPhase phase);
std::optional<WindowReturnPhase> parseWindowReturnPhase(std::string_view rawValue);

enum class WindowReturnCode {
    applied,
    invalidWorkspace,
    wrongRole, // never produced here; the interface maps it to its generic text
    invalidScreen,
    staleOperation,
    permissionRequired,
    noWindows,
    failed,
    desktopKeepsWindows // the desktop lets no program move another's windows
};

// The case name ("applied", "noWindows", ...), as diagnostic rows write it.
std::string_view toString(WindowReturnCode code);

struct WindowIdentity {
    static constexpr std::string_view windowRole = "AXWindow";
    static constexpr std::string_view standardSubrole = "AXStandardWindow";

    std::uint32_t windowID = 0;
    std::int32_t processID = 0; // 0: the window names no process (an X11 client need not)
    std::string ownerName;      // as the window list reports it
    std::string title;          // "" when the window has none
    std::string role{windowRole};
    std::string subrole{standardSubrole};

    bool operator==(const WindowIdentity&) const = default;
    auto operator<=>(const WindowIdentity&) const = default;
    platform::Json toJson() const;
    static WindowIdentity fromJson(const platform::Json& json); // throws JsonReadError
};

struct WindowReturnCandidate {
    WindowIdentity identity;
    platform::Rect bounds; // at preview time, root coordinates (top-left origin, y down)

    bool operator==(const WindowReturnCandidate&) const = default;
};

struct WindowReturnSnapshot {
    static constexpr std::string_view idleMessage = "There is no window return operation in progress.";

    WindowReturnPhase phase = WindowReturnPhase::idle;
    std::optional<std::string> operationID;
    std::optional<std::string> screenOperationID;
    std::optional<std::uint32_t> targetDisplayID;
    std::optional<std::string> topologyGeneration;
    std::vector<WindowIdentity> candidates;
    std::int64_t movedCount = 0;
    std::int64_t failedCount = 0;
    std::string message{idleMessage};

    static WindowReturnSnapshot idle() { return {}; }

    bool operator==(const WindowReturnSnapshot&) const = default;
    // camelCase keys; absent optionals are left out.
    platform::Json toJson() const;
    // The optionals may be absent or null; every other key is required.
    static WindowReturnSnapshot fromJson(const platform::Json& json); // throws JsonReadError
};

struct WindowReturnTransition {
    WindowReturnCode code = WindowReturnCode::failed;
    WindowReturnSnapshot snapshot;
    std::string message; // always snapshot.message

    bool applied() const { return code == WindowReturnCode::applied; }
    bool operator==(const WindowReturnTransition&) const = default;
};

// What the coordinator reads of the machine; tests hand in their own.
struct WindowReturnEnvironment {
    // The windows and their moves; none: the X server's.
    std::shared_ptr<platform::WindowSystem> windows;
    // The topology of a display now; none: ScreenTopologySnapshot::capture.
    std::function<std::optional<ScreenTopologySnapshot>(std::uint32_t)> captureTopology;
    // This process, whose own windows are never listed; none: getpid().
    std::optional<std::int32_t> processID;
};

class WindowReturnCoordinator {
public:
    static constexpr std::string_view operationIDPrefix = "window-return-";

    explicit WindowReturnCoordinator(WindowReturnEnvironment environment = {});
    WindowReturnCoordinator(const WindowReturnCoordinator&) = delete;
    WindowReturnCoordinator& operator=(const WindowReturnCoordinator&) = delete;

    WindowReturnSnapshot snapshot() const;
    // Lists the windows on the Extend display and makes them the pending
    // operation (also when there is none: code noWindows). 0 names no display.
    WindowReturnTransition preview(const DesktopWorkspaceSnapshot& workspace,
                                             const ScreenSnapshot& screen,
                                             std::uint32_t targetDisplayID);
    // Moves the pending operation's windows when everything still matches its
    // preview. Holds the lock throughout, so no reader ever sees `moving`.
    WindowReturnTransition confirm(std::string_view operationID,
                                             const DesktopWorkspaceSnapshot& workspace,
                                             const ScreenSnapshot& screen,
                                             std::uint32_t targetDisplayID);
    // Drops any pending operation: idle, nothing named, counts 0, the reason as message.
    void cancel(std::string_view reason);

    // Where the window at `index` goes in a grid over the area, clamped inside it.
    // The area and the result are in root coordinates as they are (top-left origin,
    // y down): no conversion between a bottom-left and a top-left space happens.
    static platform::Rect destinationFrame(const platform::Rect& bounds, const platform::Rect& area,
                                           std::size_t index);
    // Moves every other application's window that overlaps the display onto the
    // primary display's usable area, as the desktop does when a monitor goes away;
    // returns how many moved. No preview, no permission asked: nothing is left
    // where no monitor will show it.
    static std::int64_t returnWindowsFromDisplay(platform::WindowSystem& windows,
                                                 const platform::Rect& displayBounds,
                                                 const platform::Rect& primaryBounds,
                                                 std::int32_t ownProcessID);

private:
    struct Operation {
        std::string id;
        WorkspaceLease workspace;
        std::string screenOperationID;
        std::uint32_t targetDisplayID = 0;
        std::string topologyGeneration;
        platform::Rect targetBounds;
        platform::Rect primaryBounds;
        std::vector<WindowReturnCandidate> candidates;
    };

    WindowReturnTransition reject(WindowReturnCode code, std::string_view message);
    std::vector<WindowReturnCandidate>
    enumerateCandidates(const platform::Rect& targetBounds) const;
    // The window of the candidate's owner that lies where the candidate was.
    std::optional<std::uint32_t> windowFor(const WindowReturnCandidate& candidate) const;
    platform::Rect primaryVisibleFrame(const platform::Rect& primaryBounds) const;
    std::optional<ScreenTopologySnapshot> captureTopology(std::uint32_t displayID) const;

    WindowReturnEnvironment environment_;
    std::int32_t processID_;
    mutable std::mutex lock_;
    WindowReturnSnapshot value_;
    std::optional<Operation> operation_;
};

} // namespace quandrel
