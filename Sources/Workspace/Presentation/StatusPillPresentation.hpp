#pragma once

// Which message (key) and colour family (tone) the status pill in the main window's
// title bar shows.

#include "QuandrelMacUnified/Screen/MacUnifiedScreen.hpp"
#include "QuandrelMacUnified/Workspace/WorkspaceContracts.hpp"

#include <array>
#include <optional>
#include <string_view>

namespace quandrel {

// The order matters: a client's key is clientWaitingScreen's position plus the
// screen phase's position.
enum class MacStatusPillKey {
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

namespace MacStatusPillKeys {
inline constexpr std::array allCases = {
    MacStatusPillKey::idle,
    MacStatusPillKey::idleIssue,
    MacStatusPillKey::idleSearching,
    MacStatusPillKey::idlePreparing,
    MacStatusPillKey::incoming,
    MacStatusPillKey::awaitingHostApproval,
    MacStatusPillKey::awaitingClientConfirmation,
    MacStatusPillKey::awaitingHostActivation,
    MacStatusPillKey::recovering,
    MacStatusPillKey::hostReadyToShare,
    MacStatusPillKey::hostScreenUnavailable,
    MacStatusPillKey::hostStarting,
    MacStatusPillKey::hostActive,
    MacStatusPillKey::hostDegraded,
    MacStatusPillKey::clientWaitingScreen,
    MacStatusPillKey::clientStarting,
    MacStatusPillKey::clientActive,
    MacStatusPillKey::clientDegraded,
    MacStatusPillKey::stopping,
    MacStatusPillKey::failed,
    MacStatusPillKey::connected,
    MacStatusPillKey::requestOutcome,
    MacStatusPillKey::pendingAttention,
    MacStatusPillKey::waitingForConnection,
    MacStatusPillKey::prerequisiteBlocked,
};
}

enum class MacStatusPillTone { neutral, accent, attention, waiting };
enum class MacStatusPillQRPresenter { hidden, waiting, blocked };

namespace MacStatusPillTones {
inline constexpr std::array allCases = {MacStatusPillTone::neutral, MacStatusPillTone::accent,
                                        MacStatusPillTone::attention, MacStatusPillTone::waiting};
}
namespace MacStatusPillQRPresenters {
inline constexpr std::array allCases = {MacStatusPillQRPresenter::hidden, MacStatusPillQRPresenter::waiting,
                                        MacStatusPillQRPresenter::blocked};
}

std::string_view toString(MacStatusPillKey key);
std::optional<MacStatusPillKey> parseMacStatusPillKey(std::string_view rawValue);
std::string_view toString(MacStatusPillTone tone);
std::optional<MacStatusPillTone> parseMacStatusPillTone(std::string_view rawValue);
std::string_view toString(MacStatusPillQRPresenter presenter);
std::optional<MacStatusPillQRPresenter> parseMacStatusPillQRPresenter(std::string_view rawValue);

namespace MacStatusPillPresentation {

struct Input {
    bool hasRequestOutcome = false;
    std::optional<MacDesktopWorkspaceStatus> workspaceStatus; // absent without a workspace
    MacDesktopWorkspaceRole localRole = MacDesktopWorkspaceRole::none;
    MacUnifiedScreenPhase screenPhase = MacUnifiedScreenPhase::stopped;
    bool canStartHostScreen = false;
    bool isDiscoverable = false;
    bool hasIdleIssue = false;
    bool isSearching = false;
    bool isPreparing = false;
    bool hasPendingAttention = false;
    MacStatusPillQRPresenter qrPresenter = MacStatusPillQRPresenter::hidden;

    bool operator==(const Input&) const = default;
};

MacStatusPillKey key(const Input& input) noexcept;
MacStatusPillTone tone(const Input& input) noexcept;

} // namespace MacStatusPillPresentation

} // namespace quandrel
