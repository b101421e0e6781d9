#pragma once

// The task panels' shared pieces: the controls and their buttons, the frame every
// focused task page uses, and the model's facts the panels read. The file and
// clipboard rooms build their panels from these.

#include "QuandrelMacApp/Presentation/Kit/MacStudioPanels.hpp"
#include "QuandrelMacUnified/Connectivity/MacUnifiedWorkspaceService.hpp"
#include "QuandrelMacUnified/Workspace/WorkspaceContracts.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

// One checklist row of a task panel; `mark` names a kit panel mark.
struct MacTaskPanelRow {
    std::string text;
    MacStudioPanelMark mark = MacStudioPanelMark::upcoming;
    bool highlighted = false;

    bool operator==(const MacTaskPanelRow&) const = default;
};

// The controls of the task panels; each names what it does.
enum class MacTaskPanelAction {
    filesChoose,
    filesReveal,
    filesOpenFolder,
    clipboardSend,
    clipboardCancel,
    clipboardGet,
};
std::string_view toString(MacTaskPanelAction action);
std::optional<MacTaskPanelAction> parseMacTaskPanelAction(std::string_view text);

// One panel button: "primary" is the kit's 32-point semibold button, "bordered"
// the platform's standard one.
struct MacTaskPanelButton {
    MacTaskPanelAction action = MacTaskPanelAction::filesChoose;
    std::string title;
    std::string role = "primary";
    std::string identifier;
    bool enabled = true;

    bool operator==(const MacTaskPanelButton&) const = default;
};

// The frame every focused task page uses: a header tile with the task's icon and
// name above the task's panels. `panels` names them ("files", "clipboard",
// "signature", "camera"); the identifiers are the card's and, on the focused
// page, the one set over it.
struct MacWorkspaceTaskCard {
    std::string title;
    std::string icon;
    std::string panels;
    std::optional<std::string> accessibilityIdentifier;
    std::optional<std::string> outerIdentifier;

    bool operator==(const MacWorkspaceTaskCard&) const = default;
};

// The model's facts the task panels read, captured before evaluating.
struct MacHomeTaskInputs {
    std::optional<MacDesktopWorkspaceSnapshot> workspaceSnapshot;
    MacUnifiedFeatureSnapshot featureSnapshot = MacUnifiedFeatureSnapshot::inactive();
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
    std::optional<MacUnifiedOperationOwner> cancellableClipboardOwner;
    bool serviceCanPullClipboard = false;
};

} // namespace quandrel
