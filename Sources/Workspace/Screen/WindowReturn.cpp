#include "Workspace/Screen/WindowReturn.hpp"

#include "Platform/Core/EnumWords.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Text/Text.hpp"
#include "Platform/Text/Unicode.hpp"
#include "Platform/Uuid/Uuid.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace quandrel {

namespace {

constexpr platform::EnumWordTable<WindowReturnPhase, 6> phaseNames = {{
    {WindowReturnPhase::idle, "idle"},
    {WindowReturnPhase::confirming, "confirming"},
    {WindowReturnPhase::moving, "moving"},
    {WindowReturnPhase::completed, "completed"},
    {WindowReturnPhase::partial, "partial"},
    {WindowReturnPhase::failed, "failed"},
}};

constexpr platform::EnumWordTable<WindowReturnCode, 9> codeNames = {{
    {WindowReturnCode::applied, "applied"},
    {WindowReturnCode::invalidWorkspace, "invalidWorkspace"},
    {WindowReturnCode::wrongRole, "wrongRole"},
    {WindowReturnCode::invalidScreen, "invalidScreen"},
    {WindowReturnCode::staleOperation, "staleOperation"},
    {WindowReturnCode::permissionRequired, "permissionRequired"},
    {WindowReturnCode::noWindows, "noWindows"},
    {WindowReturnCode::failed, "failed"},
    {WindowReturnCode::desktopKeepsWindows, "desktopKeepsWindows"},
}};

constexpr std::string_view notHostText = "Only the current Mac Host can move windows back.";
constexpr std::string_view noExtendText = "There is no Extend display to confirm.";
constexpr std::string_view topologyChangedText = "The display topology changed; stop and restart the screen.";
constexpr std::string_view permissionText = "Accessibility permission is required to move windows back.";
constexpr std::string_view desktopKeepsWindowsText =
    "This desktop lets no app move another app's windows; drag them back to the main display.";
constexpr std::string_view expiredText = "This window return request expired.";
constexpr std::string_view changedText =
    "The display or Workspace changed; this operation was cancelled safely.";
constexpr std::string_view revokedText = "Accessibility permission was revoked; no windows were moved.";
constexpr std::string_view movingText = "Moving windows back to the main display.";

// Owners that are part of the desktop itself, never an application's window.
const std::initializer_list<std::string_view> systemOwners = {
    "dock",           "window server", "control center",     "notification center",
    "systemuiserver", "loginwindow",   "coreservicesuiagent"};

bool screenIsRunning(const ScreenSnapshot& screen) {
    return screen.phase == ScreenPhase::active || screen.phase == ScreenPhase::degraded;
}

bool hasArea(const std::optional<ScreenDisplayBounds>& bounds) {
    return bounds && bounds->width > 0 && bounds->height > 0;
}

std::string count(std::int64_t value) {
    return platform::decimal(value);
}

// Other applications' ordinary windows that overlap the display, front to back.
// A window that names no process or class (X11 clients need not set either)
// counts all the same: left out, it would stay on a display that goes away. Its
// candidate carries process 0.
std::vector<WindowReturnCandidate> windowsOnDisplay(platform::WindowSystem& windows,
                                                              const platform::Rect& targetBounds,
                                                              std::int32_t ownProcessID) {
    std::vector<WindowReturnCandidate> candidates;
    const auto entries = windows.onScreenWindows();
    if (!entries) {
        return candidates;
    }
    for (const platform::WindowListEntry& entry : *entries) {
        if (entry.ownerProcessID == ownProcessID || entry.layer != 0) {
            continue;
        }
        if (entry.alpha && !(*entry.alpha > 0.01)) {
            continue;
        }
        if (!(entry.bounds.size.width > 2) || !(entry.bounds.size.height > 2) ||
            !platform::intersects(entry.bounds, targetBounds)) {
            continue;
        }
        const std::string ownerName = entry.ownerName.value_or("");
        if (platform::lowercasedContainsAny(platform::trimWhitespaceAndNewlines(ownerName), systemOwners)) {
            continue;
        }
        candidates.push_back(
            {{entry.windowID, entry.ownerProcessID.value_or(0), ownerName, entry.title.value_or("")},
             entry.bounds});
    }
    return candidates;
}

// Whether the frame lies where the candidate was recorded.
bool liesWhere(const platform::Rect& frame, const WindowReturnCandidate& candidate) {
    const platform::Rect& recorded = candidate.bounds;
    const platform::Point centre{recorded.origin.x + recorded.size.width / 2,
                                 recorded.origin.y + recorded.size.height / 2};
    const platform::Rect grown{{frame.origin.x - 4, frame.origin.y - 4},
                               {frame.size.width + 8, frame.size.height + 8}};
    return platform::contains(grown, centre) || platform::intersects(frame, recorded);
}

// The window of the candidate's owner that lies where the candidate was.
std::optional<std::uint32_t> windowWhere(platform::WindowSystem& windowSystem,
                                         const WindowReturnCandidate& candidate) {
    if (candidate.identity.processID == 0) {
        // No owner names the window's siblings: only the window itself, still
        // where it was, is it.
        const auto window = windowSystem.shownWindow(candidate.identity.windowID);
        return window && liesWhere(window->frame, candidate) ? std::optional(window->windowID) : std::nullopt;
    }
    const auto windows = windowSystem.windowsOfProcess(candidate.identity.processID);
    if (!windows) {
        return std::nullopt;
    }
    // Matched by where the window was, never by its number: the number alone could
    // name a window that has since moved elsewhere.
    for (const platform::WindowFrame& window : *windows) {
        if (liesWhere(window.frame, candidate)) {
            return window.windowID;
        }
    }
    return std::nullopt;
}

} // namespace

std::string_view toString(WindowReturnPhase phase) {
    return platform::enumWord(phaseNames, phase);
}

std::optional<WindowReturnPhase> parseWindowReturnPhase(std::string_view rawValue) {
    return platform::parseEnumWord(phaseNames, rawValue);
}

std::string_view toString(WindowReturnCode code) {
    return platform::enumWord(codeNames, code);
}

// ---- JSON ----

platform::Json WindowIdentity::toJson() const {
    return platform::Json{{"windowID", windowID}, {"processID", processID}, {"ownerName", ownerName},
                          {"title", title},       {"role", role},           {"subrole", subrole}};
}

WindowIdentity WindowIdentity::fromJson(const platform::Json& json) {
    platform::JsonObjectReader reader(json);
    WindowIdentity identity;
    identity.windowID = reader.required<std::uint32_t>("windowID");
    identity.processID = reader.required<std::int32_t>("processID");
    identity.ownerName = reader.requiredString("ownerName");
    identity.title = reader.requiredString("title");
    identity.role = reader.requiredString("role");
    identity.subrole = reader.requiredString("subrole");
    return identity;
}

platform::Json WindowReturnSnapshot::toJson() const {
    platform::Json json{{"phase", toString(phase)}};
    if (operationID) {
        json["operationID"] = *operationID;
    }
    if (screenOperationID) {
        json["screenOperationID"] = *screenOperationID;
    }
    if (targetDisplayID) {
        json["targetDisplayID"] = *targetDisplayID;
    }
    if (topologyGeneration) {
        json["topologyGeneration"] = *topologyGeneration;
    }
    platform::Json list = platform::Json::array();
    for (const auto& candidate : candidates) {
        list.push_back(candidate.toJson());
    }
    json["candidates"] = std::move(list);
    json["movedCount"] = movedCount;
    json["failedCount"] = failedCount;
    json["message"] = message;
    return json;
}

WindowReturnSnapshot WindowReturnSnapshot::fromJson(const platform::Json& json) {
    platform::JsonObjectReader reader(json);
    WindowReturnSnapshot snapshot;
    snapshot.phase =
        reader.requiredEnum("phase", &parseWindowReturnPhase, "WindowReturnPhase");
    snapshot.operationID = reader.optionalString("operationID");
    snapshot.screenOperationID = reader.optionalString("screenOperationID");
    snapshot.targetDisplayID = reader.optional<std::uint32_t>("targetDisplayID");
    snapshot.topologyGeneration = reader.optionalString("topologyGeneration");
    const platform::Json& list = reader.requiredArray("candidates");
    for (std::size_t index = 0; index < list.size(); ++index) {
        try {
            snapshot.candidates.push_back(WindowIdentity::fromJson(list[index]));
        } catch (const platform::JsonReadError& error) {
            throw error.inside("candidates[" + std::to_string(index) + "]");
        }
    }
    snapshot.movedCount = reader.required<std::int64_t>("movedCount");
    snapshot.failedCount = reader.required<std::int64_t>("failedCount");
    snapshot.message = reader.requiredString("message");
    return snapshot;
}

// ---- Coordinator ----

WindowReturnCoordinator::WindowReturnCoordinator(
    WindowReturnEnvironment environment)
    : environment_(std::move(environment)),
      processID_(environment_.processID.value_or(static_cast<std::int32_t>(::getpid()))) {
    if (!environment_.windows) {
        environment_.windows = platform::x11WindowSystem();
    }
}

WindowReturnSnapshot WindowReturnCoordinator::snapshot() const {
    std::lock_guard lock(lock_);
    return value_;
}

std::optional<ScreenTopologySnapshot>
WindowReturnCoordinator::captureTopology(std::uint32_t displayID) const {
    return environment_.captureTopology ? environment_.captureTopology(displayID)
                                        : ScreenTopologySnapshot::capture(displayID);
}

WindowReturnTransition WindowReturnCoordinator::reject(WindowReturnCode code,
                                                                           std::string_view message) {
    WindowReturnSnapshot next;
    next.phase =
        code == WindowReturnCode::permissionRequired || code == WindowReturnCode::failed
            ? WindowReturnPhase::failed
            : WindowReturnPhase::idle;
    next.message = std::string(message);
    value_ = next;
    operation_.reset();
    return {code, value_, value_.message};
}

WindowReturnTransition
WindowReturnCoordinator::preview(const DesktopWorkspaceSnapshot& workspace,
                                           const ScreenSnapshot& screen,
                                           std::uint32_t targetDisplayID) {
    std::lock_guard lock(lock_);
    const auto lease = workspace.lease();
    if (workspace.status != DesktopWorkspaceStatus::active ||
        workspace.localRole != DesktopWorkspaceRole::host || !lease) {
        return reject(WindowReturnCode::invalidWorkspace, notHostText);
    }
    const auto& offer = screen.offer;
    if (!screenIsRunning(screen) || screen.preferences.mode() != ScreenMode::extend || !offer ||
        !offer->topologyGeneration || offer->topologyGeneration->empty() || !hasArea(offer->displayBounds) ||
        !hasArea(offer->primaryDisplayBounds) || targetDisplayID == 0) {
        return reject(WindowReturnCode::invalidScreen, noExtendText);
    }
    const auto topology = captureTopology(targetDisplayID);
    if (!topology || topology->generation != *offer->topologyGeneration ||
        topology->displayBounds != *offer->displayBounds ||
        topology->primaryDisplayBounds != *offer->primaryDisplayBounds) {
        return reject(WindowReturnCode::staleOperation, topologyChangedText);
    }
    if (!environment_.windows->movesOtherProgramsWindows()) {
        return reject(WindowReturnCode::desktopKeepsWindows, desktopKeepsWindowsText);
    }
    if (!environment_.windows->isTrusted()) {
        return reject(WindowReturnCode::permissionRequired, permissionText);
    }
    Operation operation{std::string(operationIDPrefix) + platform::Uuid::random().lowercaseString(),
                        *lease,
                        offer->screenOperationID,
                        targetDisplayID,
                        *offer->topologyGeneration,
                        offer->displayBounds->rect(),
                        offer->primaryDisplayBounds->rect(),
                        enumerateCandidates(offer->displayBounds->rect())};

    WindowReturnSnapshot next;
    next.phase = WindowReturnPhase::confirming;
    next.operationID = operation.id;
    next.screenOperationID = operation.screenOperationID;
    next.targetDisplayID = operation.targetDisplayID;
    next.topologyGeneration = operation.topologyGeneration;
    for (const auto& candidate : operation.candidates) {
        next.candidates.push_back(candidate.identity);
    }
    const bool found = !operation.candidates.empty();
    next.message = found ? "Found " + count(static_cast<std::int64_t>(operation.candidates.size())) +
                               " window(s) that can be moved back to the main display."
                         : "No windows can be moved back to the main display.";
    operation_ = std::move(operation);
    value_ = next;
    return {found ? WindowReturnCode::applied : WindowReturnCode::noWindows, value_,
            value_.message};
}

std::vector<WindowReturnCandidate>
WindowReturnCoordinator::enumerateCandidates(const platform::Rect& targetBounds) const {
    return windowsOnDisplay(*environment_.windows, targetBounds, processID_);
}

WindowReturnTransition WindowReturnCoordinator::confirm(
    std::string_view operationID, const DesktopWorkspaceSnapshot& workspace,
    const ScreenSnapshot& screen, std::uint32_t targetDisplayID) {
    std::lock_guard lock(lock_);
    if (!operation_ || operation_->id != operationID || value_.operationID != operationID ||
        value_.phase != WindowReturnPhase::confirming) {
        return reject(WindowReturnCode::staleOperation, expiredText);
    }
    const Operation operation = *operation_;
    const auto lease = workspace.lease();
    if (workspace.status != DesktopWorkspaceStatus::active ||
        workspace.localRole != DesktopWorkspaceRole::host || !lease || !(*lease == operation.workspace)) {
        return reject(WindowReturnCode::staleOperation, changedText);
    }
    const auto& offer = screen.offer;
    const auto matchesOperation = [&](const std::optional<ScreenTopologySnapshot>& topology) {
        return topology && topology->generation == operation.topologyGeneration &&
               topology->displayBounds.rect() == operation.targetBounds &&
               topology->primaryDisplayBounds.rect() == operation.primaryBounds;
    };
    if (!screenIsRunning(screen) || !offer || offer->screenOperationID != operation.screenOperationID ||
        targetDisplayID != operation.targetDisplayID ||
        offer->topologyGeneration != operation.topologyGeneration ||
        !matchesOperation(captureTopology(targetDisplayID))) {
        return reject(WindowReturnCode::staleOperation, changedText);
    }
    if (!environment_.windows->isTrusted()) {
        return reject(WindowReturnCode::permissionRequired, revokedText);
    }

    WindowReturnSnapshot next;
    next.phase = WindowReturnPhase::moving;
    next.operationID = operation.id;
    next.screenOperationID = operation.screenOperationID;
    next.targetDisplayID = operation.targetDisplayID;
    next.topologyGeneration = operation.topologyGeneration;
    for (const auto& candidate : operation.candidates) {
        next.candidates.push_back(candidate.identity);
    }
    next.message = std::string(movingText);
    value_ = next;

    const platform::Rect area = primaryVisibleFrame(operation.primaryBounds);
    std::int64_t moved = 0;
    std::int64_t failed = 0;
    for (std::size_t index = 0; index < operation.candidates.size(); ++index) {
        const auto topology = captureTopology(targetDisplayID);
        if (!topology || topology->generation != operation.topologyGeneration) {
            // The display went or moved: nothing more is moved.
            failed += static_cast<std::int64_t>(operation.candidates.size() - index);
            break;
        }
        const auto& candidate = operation.candidates[index];
        const auto window = windowFor(candidate);
        if (!window) {
            ++failed;
            continue;
        }
        const platform::Rect destination = destinationFrame(candidate.bounds, area, index);
        // Only the position changes; the window keeps its size.
        if (environment_.windows->moveWindow(*window, destination.origin)) {
            ++moved;
        } else {
            ++failed;
        }
    }

    WindowReturnCode code = WindowReturnCode::applied;
    if (failed == 0) {
        next.phase = WindowReturnPhase::completed;
        next.message = moved > 0 ? "Moved " + count(moved) + " window(s) back to the main display."
                                 : "There was no window to move.";
    } else if (moved > 0) {
        next.phase = WindowReturnPhase::partial;
        code = WindowReturnCode::failed;
        next.message =
            "Moved " + count(moved) + " window(s) back; " + count(failed) + " window(s) could not be moved.";
    } else {
        next.phase = WindowReturnPhase::failed;
        code = WindowReturnCode::failed;
        next.message = "No window could be moved back to the main display.";
    }
    next.movedCount = moved;
    next.failedCount = failed;
    value_ = next;
    operation_.reset();
    return {code, value_, value_.message};
}

void WindowReturnCoordinator::cancel(std::string_view reason) {
    std::lock_guard lock(lock_);
    value_ = WindowReturnSnapshot{};
    value_.message = std::string(reason);
    operation_.reset();
}

std::optional<std::uint32_t>
WindowReturnCoordinator::windowFor(const WindowReturnCandidate& candidate) const {
    return windowWhere(*environment_.windows, candidate);
}

platform::Rect
WindowReturnCoordinator::primaryVisibleFrame(const platform::Rect& primaryBounds) const {
    if (auto area = environment_.windows->primaryVisibleFrame()) {
        return *area;
    }
    return {{primaryBounds.origin.x + 24, primaryBounds.origin.y + 24},
            {primaryBounds.size.width - 48, primaryBounds.size.height - 48}};
}

std::int64_t WindowReturnCoordinator::returnWindowsFromDisplay(platform::WindowSystem& windows,
                                                                         const platform::Rect& displayBounds,
                                                                         const platform::Rect& primaryBounds,
                                                                         std::int32_t ownProcessID) {
    if (!(displayBounds.size.width > 0) || !(displayBounds.size.height > 0) ||
        !(primaryBounds.size.width > 0) || !(primaryBounds.size.height > 0)) {
        return 0;
    }
    const auto candidates = windowsOnDisplay(windows, displayBounds, ownProcessID);
    if (candidates.empty()) {
        return 0;
    }
    const platform::Rect area = windows.primaryVisibleFrame().value_or(primaryBounds);
    std::int64_t moved = 0;
    for (std::size_t index = 0; index < candidates.size(); ++index) {
        const auto window = windowWhere(windows, candidates[index]);
        if (window &&
            windows.moveWindow(*window, destinationFrame(candidates[index].bounds, area, index).origin)) {
            ++moved;
        }
    }
    return moved;
}

platform::Rect WindowReturnCoordinator::destinationFrame(const platform::Rect& bounds,
                                                                   const platform::Rect& area,
                                                                   std::size_t index) {
    const double areaWidth = area.size.width;
    const double areaHeight = area.size.height;
    const double width = std::min(0.86 * areaWidth, std::max(bounds.size.width, 120.0));
    const double height = std::min(0.86 * areaHeight, std::max(bounds.size.height, 80.0));
    const double columnsValue = std::trunc(areaWidth / std::max(180.0, width + 24));
    const std::size_t columns = columnsValue < 2 ? 1 : static_cast<std::size_t>(columnsValue);
    const double stepX = std::min(std::max(areaWidth - width, 24.0), width + 24);
    const double stepY = std::min(std::max(areaHeight - height, 24.0), height + 24);
    const double column = static_cast<double>(index % columns);
    const double row = static_cast<double>(index / columns);
    const double minX = area.origin.x, maxX = area.origin.x + areaWidth;
    const double minY = area.origin.y, maxY = area.origin.y + areaHeight;
    const double x = std::max(minX, std::min(minX + stepX * column, maxX - width));
    const double y = std::max(minY, std::min(minY + stepY * row, maxY - height));
    return {{x, y}, {width, height}};
}

} // namespace quandrel
