#pragma once

// What a feature's model port (Model/<Feature>/) is built with: the workspace
// service it asks (its room by `room<…>()`), the model's executor, the model's
// notice, current activity, feature snapshot and local pasteboard facts, and the
// call that has the feature's panel read again. The model itself names no such
// feature.

#include "Platform/Dispatch/Dispatch.hpp"
#include "Platform/Dispatch/SerialExecutor.hpp"
#include "Platform/Dispatch/TaskCancellation.hpp"
#include "Platform/Uuid/Uuid.hpp"
#include "Platform/DesktopWindows/DesktopWindows.hpp"
#include "Workspace/Connectivity/WorkspaceService.hpp"
#include "Workspace/Features/FeatureRuntime.hpp"
#include "Workspace/Presentation/BackgroundPresentation.hpp"
#include "Workspace/Screen/Screen.hpp"
#include "Workspace/Viewer/Viewer.hpp"
#include "Workspace/Screen/ScreenWire.hpp"
#include "Workspace/Screen/WindowReturn.hpp"
#include "Workspace/Workspace/WorkspaceContracts.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

// What the local pasteboard holds as the model last read it (once per change of its
// count, so asking transfers nothing).
struct AppPasteboardFacts {
    // Both the published and the service's workspace are active; otherwise nothing
    // is read and every field is false.
    bool observable = false;
    bool hasImage = false;
    bool hasText = false; // white space is text
    // Observable, no earlier offer still on its way, and something the peer takes.
    bool canSend = false;
    bool operator==(const AppPasteboardFacts&) const = default;
};

// ---- Files: what their port reads of the model ----
// The model keeps a file send's preparation (its own change of workspace ends it, the
// settings wait for it, the pages show it), the receive folder (the settings' too) and
// the decision on an offer (the tray and the automatic accept make it too). On the
// executor unless said; each does nothing (false, none) once the model is gone.
// The published workspace and the pool are the context's own (`workspace`,
// `dispatchGlobal`).
struct AppFileFacilities {
    // Whether a preparation is held.
    std::function<bool()> preparing;
    // Holds the preparation under `id`, shows it and clears the selection warning.
    std::function<void(std::shared_ptr<platform::TaskCancellation>, platform::Uuid)> beginPreparation;
    // Lets the preparation go and stops showing it; false when `id` is no longer held.
    std::function<bool(const platform::Uuid&)> endPreparation;
    std::function<void()> cancelPreparation;
    std::function<void(std::optional<std::string>)> warn;
    std::function<bool(bool accepted, const std::optional<FileOfferFrame>&)> decide;
    // The receive folder shown; a late failure becomes the notice.
    std::function<bool()> showReceiveFolder;
    // The environment's chooser; it answers later, on any thread.
    std::function<void(std::string title,
                       std::function<void(std::optional<std::vector<std::filesystem::path>>)>)>
        chooseFiles;
    // The file manager asked to select the files; the answer (shown or not) comes later, any thread.
    std::function<bool(const std::vector<std::filesystem::path>&, std::function<void(bool shown)>)>
        revealFiles;
};

// ---- The host's screen share: what its port reads of the model ----
// The model keeps the share's start, stop and window return (the tray, the settings
// and the camera reach them too). On the executor; each does nothing (the phase reads
// idle) once the model is gone.
struct AppHostScreenFacilities {
    // The share started, with no expected workspace owner.
    std::function<void()> start;
    // The share stopped: only the one whose offer this is, or (none) whatever runs.
    std::function<void(const std::optional<ScreenOfferFrame>&)> stop;
    // Asks which windows would come back from the extended screen.
    std::function<void()> previewWindowReturn;
    // The window return's phase as published now.
    std::function<WindowReturnPhase()> windowReturnPhase;
    std::function<void()> openDisplayArrangementSettings;
    // The share mode setting written, as its two-way binding does.
    std::function<void(ScreenMode)> setMode;
};

struct AppFeatureContext {
    // None in a model built without a service.
    std::shared_ptr<WorkspaceService> service;
    std::shared_ptr<platform::SerialExecutor> executor;
    // Any thread: the panels are read again, on the executor; nothing once their
    // owner is gone.
    std::function<void()> changed;
    // On the executor: the model's one-line notice; nothing once the model is gone.
    std::function<void(std::string)> notice;
    // On the executor: whether this computer's activity of the kind is the current
    // one; false once the model is gone.
    std::function<bool(BackgroundActivityKind)> ownsActivity;
    // On the executor: the feature snapshot as the model republished it; inactive
    // once the model is gone.
    std::function<FeatureSnapshot()> features;
    // On the executor: the local pasteboard's facts; all false once the model is gone.
    std::function<AppPasteboardFacts()> pasteboard;
    // The files' (above).
    AppFileFacilities files;

    // ---- What a start on the desktop and a stop of its offer read (the signature pad) ----
    // The environment's rights, asked at each call (X11 probes again); false once the
    // model is gone.
    std::function<bool()> screenCaptureAllowed;
    std::function<bool()> accessibilityAllowed;
    // The desktop's windows: a process's managed window, its activation, the frontmost one.
    std::shared_ptr<platform::WindowSystem> windowSystem;
    // Work on the global pool, off the executor.
    std::function<void(platform::QualityOfService, platform::DispatchWork)> dispatchGlobal;
    // On the executor: `ownsActivity` with the exact owner expected (none: any owner).
    std::function<bool(BackgroundActivityKind, const std::optional<BackgroundExactOwner>&)>
        ownsExactActivity;
    // On the executor: the published workspace and screen; none once the model is gone.
    std::function<std::optional<DesktopWorkspaceSnapshot>()> workspace;
    std::function<std::optional<ScreenSnapshot>()> screen;
    // On the executor: the service's own feature snapshot published again, after a call
    // that changed it; nothing once the model is gone.
    std::function<void()> republishFeatures;

    // ---- What viewing the peer's screen reads (the viewer) ----
    // The model keeps the viewer's snapshot (the service's publication updates it too,
    // and the pages read it) and the screen's stop (the host's share stops the same
    // way). On the executor; nothing once the model is gone.
    // The viewer's snapshot a call of the service returned, published at once.
    std::function<void(const ViewerSnapshot&)> publishViewer;
    // The shared screen this computer takes part in stopped, no expected owner or offer.
    std::function<void()> stopViewedScreen;

    // ---- The host's screen share (above) ----
    AppHostScreenFacilities hostScreen;

    // ---- What the camera's stream operations read ----
    // The model keeps the casting window (its own camera events open and close it), the
    // approvals (the tray answers them too) and the camera extension's manager (the
    // settings ask it too). On the executor; each does nothing (false, idle) once the
    // model is gone.
    // The camera snapshot as the model published it.
    std::function<CameraSnapshot()> cameraSnapshot;
    // The direct-output casting window brought forward; true when it is visible and key.
    std::function<bool()> showCastingWindow;
    // The first installed camera viewer application launched; false when none started.
    std::function<bool()> launchCameraViewer;
    // The camera extension's manager asked for its state again, when there is one.
    std::function<void()> refreshCameraExtension;
    // The model's answer to a background approval, as the tray gives it.
    std::function<void(const BackgroundApprovalPresentation&, bool allowed)> decideApproval;
    // One diagnostic row of the application ("app" rows), with no details.
    std::function<void(std::string_view event, std::string_view result)> recordAppRow;
    // A line of the system log's errors.
    std::function<void(std::string)> logError;
};

} // namespace quandrel
