#pragma once

// The workspace flow as plain values: the status cards of the pages before and
// around an active workspace, their buttons, and what the active page shows.

#include "QuandrelMacUnified/Workspace/WorkspaceContracts.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

// The five model operations the flow's buttons call.
enum class MacWorkspaceFlowAction {
    allowIncomingRequest,
    denyIncomingRequest,
    confirmPairingAsClient,
    cancelCurrentRequest,
    endWorkspace,
};
std::string_view toString(MacWorkspaceFlowAction action);
std::optional<MacWorkspaceFlowAction> parseMacWorkspaceFlowAction(std::string_view text);

struct MacWorkspaceFlowButton {
    std::string title;
    std::string identifier;
    MacWorkspaceFlowAction action = MacWorkspaceFlowAction::cancelCurrentRequest;
    bool isDefault = false; // Return presses it

    bool operator==(const MacWorkspaceFlowButton&) const = default;
};

// The status card of every non-active flow page. The eyebrow is already upper-cased.
struct MacWorkspaceFlowCard {
    std::string symbol;
    std::string eyebrow;
    std::string title;
    std::optional<std::string> challenge;
    std::string detail;
    std::optional<MacWorkspaceFlowButton> primary;
    MacWorkspaceFlowButton secondary;
    bool showsProgress = false;

    bool operator==(const MacWorkspaceFlowCard&) const = default;
};

enum class MacWorkspaceFlowPageKind {
    empty,
    hostApproval,
    approvalWaiting,
    pairingConfirmation,
    confirmationWaiting,
    activationWaiting,
    active,
    screenContinues,
};
std::string_view toString(MacWorkspaceFlowPageKind kind);

struct MacWorkspaceFlowPage {
    MacWorkspaceFlowPageKind kind = MacWorkspaceFlowPageKind::empty;
    std::optional<MacWorkspaceFlowCard> card; // the six card pages

    bool operator==(const MacWorkspaceFlowPage&) const = default;
};

// What the active page's scrolling area shows.
enum class MacWorkspacePageKind {
    fileTransfer,
    clipboard,
    signature,
    camera,
    hostOverview,
    clientOverview,
    connectionStatus
};
std::string_view toString(MacWorkspacePageKind kind);

struct MacActiveWorkspacePage {
    MacWorkspacePageKind page = MacWorkspacePageKind::connectionStatus;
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

    bool operator==(const MacActiveWorkspacePage&) const = default;
};

} // namespace quandrel
