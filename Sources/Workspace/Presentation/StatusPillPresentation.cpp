#include "Workspace/Presentation/StatusPillPresentation.hpp"

#include "Platform/Core/EnumWords.hpp"

#include <cstddef>

namespace quandrel {

namespace {

using Key = StatusPillKey;

constexpr platform::EnumWordTable<StatusPillKey, 25> keyWords = {{
    {Key::idle, "idle"},
    {Key::idleIssue, "idleIssue"},
    {Key::idleSearching, "idleSearching"},
    {Key::idlePreparing, "idlePreparing"},
    {Key::incoming, "incoming"},
    {Key::awaitingHostApproval, "awaitingHostApproval"},
    {Key::awaitingClientConfirmation, "awaitingClientConfirmation"},
    {Key::awaitingHostActivation, "awaitingHostActivation"},
    {Key::recovering, "recovering"},
    {Key::hostReadyToShare, "hostReadyToShare"},
    {Key::hostScreenUnavailable, "hostScreenUnavailable"},
    {Key::hostStarting, "hostStarting"},
    {Key::hostActive, "hostActive"},
    {Key::hostDegraded, "hostDegraded"},
    {Key::clientWaitingScreen, "clientWaitingScreen"},
    {Key::clientStarting, "clientStarting"},
    {Key::clientActive, "clientActive"},
    {Key::clientDegraded, "clientDegraded"},
    {Key::stopping, "stopping"},
    {Key::failed, "failed"},
    {Key::connected, "connected"},
    {Key::requestOutcome, "requestOutcome"},
    {Key::pendingAttention, "pendingAttention"},
    {Key::waitingForConnection, "waitingForConnection"},
    {Key::prerequisiteBlocked, "prerequisiteBlocked"},
}};

constexpr platform::EnumWordTable<StatusPillTone, 4> toneWords = {{
    {StatusPillTone::neutral, "neutral"},
    {StatusPillTone::accent, "accent"},
    {StatusPillTone::attention, "attention"},
    {StatusPillTone::waiting, "waiting"},
}};

constexpr platform::EnumWordTable<StatusPillQRPresenter, 3> presenterWords = {{
    {StatusPillQRPresenter::hidden, "hidden"},
    {StatusPillQRPresenter::waiting, "waiting"},
    {StatusPillQRPresenter::blocked, "blocked"},
}};

bool isIdle(const std::optional<DesktopWorkspaceStatus>& status) {
    return !status || *status == DesktopWorkspaceStatus::idle;
}

std::size_t position(ScreenPhase phase) {
    for (std::size_t index = 0; index < ScreenPhases::allCases.size(); ++index) {
        if (ScreenPhases::allCases[index] == phase) {
            return index;
        }
    }
    return 0;
}

std::size_t position(StatusPillKey key) {
    for (std::size_t index = 0; index < StatusPillKeys::allCases.size(); ++index) {
        if (StatusPillKeys::allCases[index] == key) {
            return index;
        }
    }
    return 0;
}

} // namespace

std::string_view toString(StatusPillKey key) {
    return platform::enumWord(keyWords, key);
}
std::optional<StatusPillKey> parseStatusPillKey(std::string_view rawValue) {
    return platform::parseEnumWord(keyWords, rawValue);
}
std::string_view toString(StatusPillTone tone) {
    return platform::enumWord(toneWords, tone);
}
std::optional<StatusPillTone> parseStatusPillTone(std::string_view rawValue) {
    return platform::parseEnumWord(toneWords, rawValue);
}
std::string_view toString(StatusPillQRPresenter presenter) {
    return platform::enumWord(presenterWords, presenter);
}
std::optional<StatusPillQRPresenter> parseStatusPillQRPresenter(std::string_view rawValue) {
    return platform::parseEnumWord(presenterWords, rawValue);
}

namespace StatusPillPresentation {

StatusPillKey key(const Input& input) noexcept {
    if (input.hasRequestOutcome) {
        return Key::requestOutcome;
    }
    if (input.hasPendingAttention) {
        return Key::pendingAttention;
    }
    if (isIdle(input.workspaceStatus)) {
        switch (input.qrPresenter) {
        case StatusPillQRPresenter::waiting:
            return Key::waitingForConnection;
        case StatusPillQRPresenter::blocked:
            return Key::prerequisiteBlocked;
        case StatusPillQRPresenter::hidden:
            break;
        }
        if (input.hasIdleIssue) {
            return Key::idleIssue;
        }
        if (input.isSearching) {
            return Key::idleSearching;
        }
        return input.isPreparing ? Key::idlePreparing : Key::idle;
    }
    switch (*input.workspaceStatus) {
    case DesktopWorkspaceStatus::incoming:
        return Key::incoming;
    case DesktopWorkspaceStatus::awaitingHostApproval:
        return Key::awaitingHostApproval;
    case DesktopWorkspaceStatus::awaitingClientConfirmation:
        return Key::awaitingClientConfirmation;
    case DesktopWorkspaceStatus::awaitingHostActivation:
        return Key::awaitingHostActivation;
    case DesktopWorkspaceStatus::recovering:
        return Key::recovering;
    case DesktopWorkspaceStatus::idle:
    case DesktopWorkspaceStatus::active:
        break;
    }
    switch (input.localRole) {
    case DesktopWorkspaceRole::none:
        return Key::connected;
    case DesktopWorkspaceRole::client:
        return StatusPillKeys::allCases[position(Key::clientWaitingScreen) + position(input.screenPhase)];
    case DesktopWorkspaceRole::host:
        break;
    }
    switch (input.screenPhase) {
    case ScreenPhase::stopped:
        return input.canStartHostScreen ? Key::hostReadyToShare : Key::hostScreenUnavailable;
    case ScreenPhase::starting:
        return Key::hostStarting;
    case ScreenPhase::active:
        return Key::hostActive;
    case ScreenPhase::degraded:
        return Key::hostDegraded;
    case ScreenPhase::stopping:
        return Key::stopping;
    case ScreenPhase::failed:
        return Key::failed;
    }
    return Key::failed;
}

StatusPillTone tone(const Input& input) noexcept {
    if (input.hasRequestOutcome || input.hasPendingAttention) {
        return StatusPillTone::attention;
    }
    if (isIdle(input.workspaceStatus)) {
        switch (input.qrPresenter) {
        case StatusPillQRPresenter::waiting:
            return StatusPillTone::waiting;
        case StatusPillQRPresenter::blocked:
            return StatusPillTone::attention;
        case StatusPillQRPresenter::hidden:
            break;
        }
        return input.hasIdleIssue ? StatusPillTone::attention : StatusPillTone::neutral;
    }
    if (*input.workspaceStatus != DesktopWorkspaceStatus::active) {
        return StatusPillTone::attention;
    }
    switch (input.screenPhase) {
    case ScreenPhase::starting:
    case ScreenPhase::degraded:
    case ScreenPhase::stopping:
    case ScreenPhase::failed:
        return StatusPillTone::attention;
    case ScreenPhase::stopped:
        return input.localRole == DesktopWorkspaceRole::host && !input.canStartHostScreen
                   ? StatusPillTone::attention
                   : StatusPillTone::accent;
    case ScreenPhase::active:
        break;
    }
    return StatusPillTone::accent;
}

} // namespace StatusPillPresentation

} // namespace quandrel
