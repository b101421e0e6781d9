#pragma once

// The task panels' shared pieces: the controls and their buttons, the frame every
// focused task page uses, and the model's facts the panels read. The file and
// clipboard sections build their panels from these.

#include "App/Presentation/Kit/StudioPanels.hpp"
#include "Workspace/Connectivity/WorkspaceService.hpp"
#include "Workspace/Workspace/WorkspaceContracts.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

// One checklist row of a task panel; `mark` names a kit panel mark.
struct TaskPanelRow {
    std::string text;
    StudioPanelMark mark = StudioPanelMark::upcoming;
    bool highlighted = false;

    bool operator==(const TaskPanelRow&) const = default;
};

// The controls of the task panels; each names what it does.
enum class TaskPanelAction {
    filesChoose,
    filesReveal,
    filesOpenFolder,
    clipboardSend,
    clipboardCancel,
    clipboardGet,
};
std::string_view toString(TaskPanelAction action);
std::optional<TaskPanelAction> parseTaskPanelAction(std::string_view text);

// One panel button: "primary" is the kit's 32-point semibold button, "bordered"
// the platform's standard one.
struct TaskPanelButton {
    TaskPanelAction action = TaskPanelAction::filesChoose;
    std::string title;
    std::string role = "primary";
    std::string identifier;
    bool enabled = true;

    bool operator==(const TaskPanelButton&) const = default;
};

// The frame every focused task page uses: a header tile with the task's icon and
// name above the task's panels. `panels` names them ("files", "clipboard",
// "signature", "camera"); the identifiers are the card's and, on the focused
// page, the one set over it.
struct WorkspaceTaskCard {
    std::string title;
    std::string icon;
    std::string panels;
    std::optional<std::string> accessibilityIdentifier;
    std::optional<std::string> outerIdentifier;

    bool operator==(const WorkspaceTaskCard&) const = default;
};

// The model's facts the task panels read, captured before evaluating.
struct HomeTaskInputs {
    std::optional<DesktopWorkspaceSnapshot> workspaceSnapshot;
    FeatureSnapshot featureSnapshot = FeatureSnapshot::inactive();
    std::optional<std::string> fileSelectionWarning;
    bool isPreparingFiles = false;
    std::filesystem::path fileReceiveRoot;
    std::string homeDirectory; // empty: none
    bool canSendClipboardContent = false;
    bool canObserveLocalClipboard = false;
    bool pasteboardHasImage = false; // the model's facts of this change
    bool pasteboardHasText = false;
    // Of the service; false or none without one.
    bool hasWorkspaceService = false;
    std::int64_t maximumFileTransferBytes = 0;
    std::optional<OperationOwner> cancellableClipboardOwner;
    bool serviceCanPullClipboard = false;
};

} // namespace quandrel
