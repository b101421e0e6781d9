#include "QuandrelMacUnified/Presentation/MacStatusPillPresentation.hpp"

#include "Platform/Core/EnumWords.hpp"

#include <cstddef>

namespace quandrel {

namespace {

using Key = MacStatusPillKey;

constexpr platform::EnumWordTable<MacStatusPillKey, 25> keyWords = {{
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

constexpr platform::EnumWordTable<MacStatusPillTone, 4> toneWords = {{
    {MacStatusPillTone::neutral, "neutral"},
    {MacStatusPillTone::accent, "accent"},
    {MacStatusPillTone::attention, "attention"},
    {MacStatusPillTone::waiting, "waiting"},
}};

constexpr platform::EnumWordTable<MacStatusPillQRPresenter, 3> presenterWords = {{
    {MacStatusPillQRPresenter::hidden, "hidden"},
    {MacStatusPillQRPresenter::waiting, "waiting"},
    {MacStatusPillQRPresenter::blocked, "blocked"},
}};

bool isIdle(const std::optional<MacDesktopWorkspaceStatus>& status) {
    return !status || *status == MacDesktopWorkspaceStatus::idle;
}

std::size_t position(MacUnifiedScreenPhase phase) {
    for (std::size_t index = 0; index < MacUnifiedScreenPhases::allCases.size(); ++index) {
        if (MacUnifiedScreenPhases::allCases[index] == phase) {
            return index;
        }
    }
    return 0;
}

std::size_t position(MacStatusPillKey key) {
    for (std::size_t index = 0; index < MacStatusPillKeys::allCases.size(); ++index) {
        if (MacStatusPillKeys::allCases[index] == key) {
            return index;
        }
    }
    return 0;
}

} // namespace

std::string_view toString(MacStatusPillKey key) {
    return platform::enumWord(keyWords, key);
}
std::optional<MacStatusPillKey> parseMacStatusPillKey(std::string_view rawValue) {
    return platform::parseEnumWord(keyWords, rawValue);
}
std::string_view toString(MacStatusPillTone tone) {
    return platform::enumWord(toneWords, tone);
}
std::optional<MacStatusPillTone> parseMacStatusPillTone(std::string_view rawValue) {
    return platform::parseEnumWord(toneWords, rawValue);
}
std::string_view toString(MacStatusPillQRPresenter presenter) {
    return platform::enumWord(presenterWords, presenter);
}
std::optional<MacStatusPillQRPresenter> parseMacStatusPillQRPresenter(std::string_view rawValue) {
    return platform::parseEnumWord(presenterWords, rawValue);
}

namespace MacStatusPillPresentation {

MacStatusPillKey key(const Input& input) noexcept {
    if (input.hasRequestOutcome) {
        return Key::requestOutcome;
    }
    if (input.hasPendingAttention) {
        return Key::pendingAttention;
    }
    if (isIdle(input.workspaceStatus)) {
        switch (input.qrPresenter) {
        case MacStatusPillQRPresenter::waiting:
            return Key::waitingForConnection;
        case MacStatusPillQRPresenter::blocked:
            return Key::prerequisiteBlocked;
        case MacStatusPillQRPresenter::hidden:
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
    case MacDesktopWorkspaceStatus::incoming:
        return Key::incoming;
    case MacDesktopWorkspaceStatus::awaitingHostApproval:
        return Key::awaitingHostApproval;
    case MacDesktopWorkspaceStatus::awaitingClientConfirmation:
        return Key::awaitingClientConfirmation;
    case MacDesktopWorkspaceStatus::awaitingHostActivation:
        return Key::awaitingHostActivation;
    case MacDesktopWorkspaceStatus::recovering:
        return Key::recovering;
    case MacDesktopWorkspaceStatus::idle:
    case MacDesktopWorkspaceStatus::active:
        break;
    }
    switch (input.localRole) {
    case MacDesktopWorkspaceRole::none:
        return Key::connected;
    case MacDesktopWorkspaceRole::client:
        return MacStatusPillKeys::allCases[position(Key::clientWaitingScreen) + position(input.screenPhase)];
    case MacDesktopWorkspaceRole::host:
        break;
    }
    switch (input.screenPhase) {
    case MacUnifiedScreenPhase::stopped:
        return input.canStartHostScreen ? Key::hostReadyToShare : Key::hostScreenUnavailable;
    case MacUnifiedScreenPhase::starting:
        return Key::hostStarting;
    case MacUnifiedScreenPhase::active:
        return Key::hostActive;
    case MacUnifiedScreenPhase::degraded:
        return Key::hostDegraded;
    case MacUnifiedScreenPhase::stopping:
        return Key::stopping;
    case MacUnifiedScreenPhase::failed:
        return Key::failed;
    }
    return Key::failed;
}

MacStatusPillTone tone(const Input& input) noexcept {
    if (input.hasRequestOutcome || input.hasPendingAttention) {
        return MacStatusPillTone::attention;
    }
    if (isIdle(input.workspaceStatus)) {
        switch (input.qrPresenter) {
        case MacStatusPillQRPresenter::waiting:
            return MacStatusPillTone::waiting;
        case MacStatusPillQRPresenter::blocked:
            return MacStatusPillTone::attention;
        case MacStatusPillQRPresenter::hidden:
            break;
        }
        return input.hasIdleIssue ? MacStatusPillTone::attention : MacStatusPillTone::neutral;
    }
    if (*input.workspaceStatus != MacDesktopWorkspaceStatus::active) {
        return MacStatusPillTone::attention;
    }
    switch (input.screenPhase) {
    case MacUnifiedScreenPhase::starting:
    case MacUnifiedScreenPhase::degraded:
    case MacUnifiedScreenPhase::stopping:
    case MacUnifiedScreenPhase::failed:
        return MacStatusPillTone::attention;
    case MacUnifiedScreenPhase::stopped:
        return input.localRole == MacDesktopWorkspaceRole::host && !input.canStartHostScreen
                   ? MacStatusPillTone::attention
                   : MacStatusPillTone::accent;
    case MacUnifiedScreenPhase::active:
        break;
    }
    return MacStatusPillTone::accent;
}

} // namespace MacStatusPillPresentation

} // namespace quandrel
