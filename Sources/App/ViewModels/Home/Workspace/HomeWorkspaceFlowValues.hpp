#pragma once

// The workspace flow as plain values: the status cards of the pages before and
// around an active workspace, their buttons, and what the active page shows.

#include "Workspace/Workspace/WorkspaceContracts.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

// The five model operations the flow's buttons call.
enum class WorkspaceFlowAction {
    allowIncomingRequest,
    denyIncomingRequest,
    confirmPairingAsClient,
    cancelCurrentRequest,
    endWorkspace,
};
std::string_view toString(WorkspaceFlowAction action);
std::optional<WorkspaceFlowAction> parseWorkspaceFlowAction(std::string_view text);

struct WorkspaceFlowButton {
    std::string title;
    std::string identifier;
    WorkspaceFlowAction action = WorkspaceFlowAction::cancelCurrentRequest;
    bool isDefault = false; // Return presses it

    bool operator==(const WorkspaceFlowButton&) const = default;
};

// The status card of every non-active flow page. The eyebrow is already upper-cased.
struct WorkspaceFlowCard {
    std::string symbol;
    std::string eyebrow;
    std::string title;
    std::optional<std::string> challenge;
    std::string detail;
    std::optional<WorkspaceFlowButton> primary;
    WorkspaceFlowButton secondary;
    bool showsProgress = false;

    bool operator==(const WorkspaceFlowCard&) const = default;
};

enum class WorkspaceFlowPageKind {
    empty,
    hostApproval,
    approvalWaiting,
    pairingConfirmation,
    confirmationWaiting,
    activationWaiting,
    active,
    screenContinues,
};
std::string_view toString(WorkspaceFlowPageKind kind);

struct WorkspaceFlowPage {
    WorkspaceFlowPageKind kind = WorkspaceFlowPageKind::empty;
    std::optional<WorkspaceFlowCard> card; // the six card pages

    bool operator==(const WorkspaceFlowPage&) const = default;
};

// What the active page's scrolling area shows.
enum class WorkspacePageKind {
    fileTransfer,
    clipboard,
    signature,
    camera,
    hostOverview,
    clientOverview,
    connectionStatus
};
std::string_view toString(WorkspacePageKind kind);

struct ActiveWorkspacePage {
    WorkspacePageKind page = WorkspacePageKind::connectionStatus;
    // The host overview fills at least the visible height; every other page takes its own.
    bool fillsVisibleHeight = false;
    double columnMaximumWidth = 1024;
    double animationDuration = 0.22; // ease-out; 0 with Reduce Motion
    std::string accessibilityIdentifier = "workspace.active";
    std::optional<std::string> pageIdentifier; // "workspace.task.layout" on the focused pages
    // The role-pending card.
    std::string statusTitle;
    std::string statusIcon = "warning";
    std::string statusDetail;

    bool operator==(const ActiveWorkspacePage&) const = default;
};

} // namespace quandrel
