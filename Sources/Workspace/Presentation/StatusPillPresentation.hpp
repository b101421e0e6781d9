#pragma once

// Which message (key) and colour family (tone) the status pill in the main window's
// title bar shows.

#include "Workspace/Screen/Screen.hpp"
#include "Workspace/Workspace/WorkspaceContracts.hpp"

#include <array>
#include <optional>
#include <string_view>

namespace quandrel {

// The order matters: a client's key is clientWaitingScreen's position plus the
// screen phase's position.
enum class StatusPillKey {
    idle,
    idleIssue,
    idleSearching,
    idlePreparing,
    incoming,
    awaitingHostApproval,
    awaitingClientConfirmation,
    awaitingHostActivation,
    recovering,
    hostReadyToShare,
    hostScreenUnavailable,
    hostStarting,
    hostActive,
    hostDegraded,
    clientWaitingScreen,
    clientStarting,
    clientActive,
    clientDegraded,
    stopping,
    failed,
    connected,
    requestOutcome,
    pendingAttention,
    waitingForConnection,
    prerequisiteBlocked,
};

namespace StatusPillKeys {
inline constexpr std::array allCases = {
    StatusPillKey::idle,
    StatusPillKey::idleIssue,
    StatusPillKey::idleSearching,
    StatusPillKey::idlePreparing,
    StatusPillKey::incoming,
    StatusPillKey::awaitingHostApproval,
    StatusPillKey::awaitingClientConfirmation,
    StatusPillKey::awaitingHostActivation,
    StatusPillKey::recovering,
    StatusPillKey::hostReadyToShare,
    StatusPillKey::hostScreenUnavailable,
    StatusPillKey::hostStarting,
    StatusPillKey::hostActive,
    StatusPillKey::hostDegraded,
    StatusPillKey::clientWaitingScreen,
    StatusPillKey::clientStarting,
    StatusPillKey::clientActive,
    StatusPillKey::clientDegraded,
    StatusPillKey::stopping,
    StatusPillKey::failed,
    StatusPillKey::connected,
    StatusPillKey::requestOutcome,
    StatusPillKey::pendingAttention,
    StatusPillKey::waitingForConnection,
    StatusPillKey::prerequisiteBlocked,
};
}

enum class StatusPillTone { neutral, accent, attention, waiting };
enum class StatusPillQRPresenter { hidden, waiting, blocked };

namespace StatusPillTones {
inline constexpr std::array allCases = {StatusPillTone::neutral, StatusPillTone::accent,
                                        StatusPillTone::attention, StatusPillTone::waiting};
}
namespace StatusPillQRPresenters {
inline constexpr std::array allCases = {StatusPillQRPresenter::hidden, StatusPillQRPresenter::waiting,
                                        StatusPillQRPresenter::blocked};
}

std::string_view toString(StatusPillKey key);
std::optional<StatusPillKey> parseStatusPillKey(std::string_view rawValue);
std::string_view toString(StatusPillTone tone);
std::optional<StatusPillTone> parseStatusPillTone(std::string_view rawValue);
std::string_view toString(StatusPillQRPresenter presenter);
std::optional<StatusPillQRPresenter> parseStatusPillQRPresenter(std::string_view rawValue);

namespace StatusPillPresentation {

struct Input {
    bool hasRequestOutcome = false;
    std::optional<DesktopWorkspaceStatus> workspaceStatus; // absent without a workspace
    DesktopWorkspaceRole localRole = DesktopWorkspaceRole::none;
    ScreenPhase screenPhase = ScreenPhase::stopped;
    bool canStartHostScreen = false;
    bool isDiscoverable = false;
    bool hasIdleIssue = false;
    bool isSearching = false;
    bool isPreparing = false;
    bool hasPendingAttention = false;
    StatusPillQRPresenter qrPresenter = StatusPillQRPresenter::hidden;

    bool operator==(const Input&) const = default;
};

StatusPillKey key(const Input& input) noexcept;
StatusPillTone tone(const Input& input) noexcept;

} // namespace StatusPillPresentation

} // namespace quandrel
