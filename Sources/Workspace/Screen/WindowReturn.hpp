#pragma once

// Bringing windows back from the extended display to the main one while an
// Extend share runs: a preview lists the windows on the extended display and
// issues an operation identifier; a confirmation naming that identifier moves
// them, after checking that the workspace, the screen operation and the display
// topology are still those of the preview. Nothing is sent or stored.

#include "Platform/Geometry/Geometry.hpp"
#include "Platform/Json/JsonFwd.hpp"
#include "Platform/Windows/Windows.hpp"
#include "QuandrelMacUnified/Screen/MacUnifiedScreen.hpp"
#include "QuandrelMacUnified/Workspace/WorkspaceContracts.hpp"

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

enum class MacUnifiedWindowReturnPhase { idle, confirming, moving, completed, partial, failed };

namespace MacUnifiedWindowReturnPhases {
inline constexpr std::array allCases = {
    MacUnifiedWindowReturnPhase::idle,    MacUnifiedWindowReturnPhase::confirming,
    MacUnifiedWindowReturnPhase::moving,  MacUnifiedWindowReturnPhase::completed,
    MacUnifiedWindowReturnPhase::partial, MacUnifiedWindowReturnPhase::failed};
}

std::string_view toString(MacUnifiedWindowReturnPhase phase);
std::optional<MacUnifiedWindowReturnPhase> parseMacUnifiedWindowReturnPhase(std::string_view rawValue);

enum class MacUnifiedWindowReturnCode {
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
std::string_view toString(MacUnifiedWindowReturnCode code);

struct MacUnifiedWindowIdentity {
    static constexpr std::string_view windowRole = "AXWindow";
    static constexpr std::string_view standardSubrole = "AXStandardWindow";

    std::uint32_t windowID = 0;
    std::int32_t processID = 0; // 0: the window names no process (an X11 client need not)
    std::string ownerName;      // as the window list reports it
    std::string title;          // "" when the window has none
    std::string role{windowRole};
    std::string subrole{standardSubrole};

    bool operator==(const MacUnifiedWindowIdentity&) const = default;
    auto operator<=>(const MacUnifiedWindowIdentity&) const = default;
    platform::Json toJson() const;
    static MacUnifiedWindowIdentity fromJson(const platform::Json& json); // throws JsonReadError
};

struct MacUnifiedWindowReturnCandidate {
    MacUnifiedWindowIdentity identity;
    platform::Rect bounds; // at preview time, root coordinates (top-left origin, y down)

    bool operator==(const MacUnifiedWindowReturnCandidate&) const = default;
};

struct MacUnifiedWindowReturnSnapshot {
    static constexpr std::string_view idleMessage = "There is no window return operation in progress.";

    MacUnifiedWindowReturnPhase phase = MacUnifiedWindowReturnPhase::idle;
    std::optional<std::string> operationID;
    std::optional<std::string> screenOperationID;
    std::optional<std::uint32_t> targetDisplayID;
    std::optional<std::string> topologyGeneration;
    std::vector<MacUnifiedWindowIdentity> candidates;
    std::int64_t movedCount = 0;
    std::int64_t failedCount = 0;
    std::string message{idleMessage};

    static MacUnifiedWindowReturnSnapshot idle() { return {}; }

    bool operator==(const MacUnifiedWindowReturnSnapshot&) const = default;
    // camelCase keys; absent optionals are left out.
    platform::Json toJson() const;
    // The optionals may be absent or null; every other key is required.
    static MacUnifiedWindowReturnSnapshot fromJson(const platform::Json& json); // throws JsonReadError
};

struct MacUnifiedWindowReturnTransition {
    MacUnifiedWindowReturnCode code = MacUnifiedWindowReturnCode::failed;
    MacUnifiedWindowReturnSnapshot snapshot;
    std::string message; // always snapshot.message

    bool applied() const { return code == MacUnifiedWindowReturnCode::applied; }
    bool operator==(const MacUnifiedWindowReturnTransition&) const = default;
};

// What the coordinator reads of the machine; tests hand in their own.
struct MacUnifiedWindowReturnEnvironment {
    // The windows and their moves; none: the X server's.
    std::shared_ptr<platform::WindowSystem> windows;
    // The topology of a display now; none: MacUnifiedScreenTopologySnapshot::capture.
    std::function<std::optional<MacUnifiedScreenTopologySnapshot>(std::uint32_t)> captureTopology;
    // This process, whose own windows are never listed; none: getpid().
    std::optional<std::int32_t> processID;
};

class MacUnifiedWindowReturnCoordinator {
public:
    static constexpr std::string_view operationIDPrefix = "window-return-";

    explicit MacUnifiedWindowReturnCoordinator(MacUnifiedWindowReturnEnvironment environment = {});
    MacUnifiedWindowReturnCoordinator(const MacUnifiedWindowReturnCoordinator&) = delete;
    MacUnifiedWindowReturnCoordinator& operator=(const MacUnifiedWindowReturnCoordinator&) = delete;

    MacUnifiedWindowReturnSnapshot snapshot() const;
    // Lists the windows on the Extend display and makes them the pending
    // operation (also when there is none: code noWindows). 0 names no display.
    MacUnifiedWindowReturnTransition preview(const MacDesktopWorkspaceSnapshot& workspace,
                                             const MacUnifiedScreenSnapshot& screen,
                                             std::uint32_t targetDisplayID);
    // Moves the pending operation's windows when everything still matches its
    // preview. Holds the lock throughout, so no reader ever sees `moving`.
    MacUnifiedWindowReturnTransition confirm(std::string_view operationID,
                                             const MacDesktopWorkspaceSnapshot& workspace,
                                             const MacUnifiedScreenSnapshot& screen,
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
        MacWorkspaceLease workspace;
        std::string screenOperationID;
        std::uint32_t targetDisplayID = 0;
        std::string topologyGeneration;
        platform::Rect targetBounds;
        platform::Rect primaryBounds;
        std::vector<MacUnifiedWindowReturnCandidate> candidates;
    };

    MacUnifiedWindowReturnTransition reject(MacUnifiedWindowReturnCode code, std::string_view message);
    std::vector<MacUnifiedWindowReturnCandidate>
    enumerateCandidates(const platform::Rect& targetBounds) const;
    // The window of the candidate's owner that lies where the candidate was.
    std::optional<std::uint32_t> windowFor(const MacUnifiedWindowReturnCandidate& candidate) const;
    platform::Rect primaryVisibleFrame(const platform::Rect& primaryBounds) const;
    std::optional<MacUnifiedScreenTopologySnapshot> captureTopology(std::uint32_t displayID) const;

    MacUnifiedWindowReturnEnvironment environment_;
    std::int32_t processID_;
    mutable std::mutex lock_;
    MacUnifiedWindowReturnSnapshot value_;
    std::optional<Operation> operation_;
};

} // namespace quandrel
