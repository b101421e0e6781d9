#include "Workspace/Presentation/ScreenExposure.hpp"
#include "Workspace/Presentation/ShareLiveness.hpp"
#include "Workspace/Presentation/StatusPillPresentation.hpp"

#include <gtest/gtest.h>

namespace quandrel {
namespace presentation_resolvers_tests {
namespace {

using Phase = ScreenPhase;
using Status = DesktopWorkspaceStatus;
using Role = DesktopWorkspaceRole;
using Key = StatusPillKey;
using Tone = StatusPillTone;
using QR = StatusPillQRPresenter;

TEST(ScreenExposure, OnlyLivePhasesExpose) {
    struct Case {
        Phase phase;
        ScreenMode mode;
        ScreenExposure exposure;
    };
    const Case cases[] = {
        {Phase::stopped, ScreenMode::mirror, ScreenExposure::notShared},
        {Phase::starting, ScreenMode::extend, ScreenExposure::notShared},
        {Phase::stopping, ScreenMode::extend, ScreenExposure::notShared},
        {Phase::failed, ScreenMode::mirror, ScreenExposure::notShared},
        {Phase::active, ScreenMode::mirror, ScreenExposure::mirroringMainDisplay},
        {Phase::degraded, ScreenMode::mirror, ScreenExposure::mirroringMainDisplay},
        {Phase::active, ScreenMode::extend, ScreenExposure::extendedDesktopOnly},
        {Phase::degraded, ScreenMode::extend, ScreenExposure::extendedDesktopOnly},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ScreenExposureResolver::exposure(c.phase, c.mode), c.exposure) << toString(c.phase);
    }
    EXPECT_TRUE(revealsMainDisplay(ScreenExposure::mirroringMainDisplay));
    EXPECT_FALSE(revealsMainDisplay(ScreenExposure::extendedDesktopOnly));
    EXPECT_EQ(parseScreenExposure("extendedDesktopOnly"), ScreenExposure::extendedDesktopOnly);
    EXPECT_FALSE(parseScreenExposure("extended_desktop_only").has_value());
}

TEST(ShareLiveness, Resolve) {
    using Observation = ShareLivenessObservation;
    using State = ShareLivenessState;
    const Observation previous{100, 10.0, 30.0};
    struct Case {
        const char* name;
        bool active;
        std::uint64_t frames;
        std::optional<Observation> previous;
        double now;
        ShareLivenessDecision expected;
    };
    const Case cases[] = {
        {"off forgets", false, 500, previous, 20, ShareLivenessDecision::hidden()},
        {"first evaluation", true, 7, std::nullopt, 5, {State::updating, Observation{7, 5, 0}, 0}},
        {"advanced", true, 160, previous, 12, {State::updating, Observation{160, 12, 30}, 0}},
        {"advanced at the same reading",
         true,
         160,
         previous,
         10,
         {State::updating, Observation{160, 10, 30}, 0}},
        {"advanced with the clock behind",
         true,
         160,
         previous,
         9,
         {State::updating, Observation{160, 9, 30}, 0}},
        {"still for 2.9 s", true, 100, previous, 12.9, {State::updating, previous, 12.9 - 10.0}},
        {"still for 3 s", true, 100, previous, 13, {State::stalled, previous, 3}},
        {"clock behind", true, 100, previous, 4, {State::updating, previous, 0}},
        {"counter went back", true, 20, previous, 11, {State::updating, previous, 1}},
        {"counter went back long ago", true, 20, previous, 60, {State::stalled, previous, 50}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShareLivenessResolver::resolve(c.active, c.frames, c.previous, c.now), c.expected)
            << c.name;
    }
    const auto decision = ShareLivenessResolver::resolve(true, 200, Observation{100, 8, 0}, 12);
    EXPECT_DOUBLE_EQ(decision.effectivePacketFPS(), 25);
    EXPECT_EQ(ShareLivenessDecision::hidden().effectivePacketFPS(), 0);
    // After hiding, the next active evaluation starts over at rate 0.
    const auto restarted =
        ShareLivenessResolver::resolve(true, 300, ShareLivenessDecision::hidden().observation, 20);
    EXPECT_EQ(restarted.effectivePacketFPS(), 0);
}

StatusPillPresentation::Input pill(std::optional<Status> status, Role role = Role::none,
                                      Phase phase = Phase::stopped) {
    StatusPillPresentation::Input value;
    value.workspaceStatus = status;
    value.localRole = role;
    value.screenPhase = phase;
    return value;
}

TEST(StatusPillPresentation, KeyAndTone) {
    struct Case {
        const char* name;
        StatusPillPresentation::Input input;
        Key key;
        Tone tone;
    };
    auto outcome = pill(Status::active, Role::host, Phase::active);
    outcome.hasRequestOutcome = true;
    outcome.hasPendingAttention = true;
    outcome.qrPresenter = QR::waiting;
    auto attention = pill(std::nullopt);
    attention.hasPendingAttention = true;
    attention.qrPresenter = QR::waiting;
    auto waiting = pill(std::nullopt);
    waiting.qrPresenter = QR::waiting;
    waiting.hasIdleIssue = true;
    auto blocked = pill(Status::idle);
    blocked.qrPresenter = QR::blocked;
    auto issue = pill(Status::idle);
    issue.hasIdleIssue = true;
    issue.isSearching = true;
    auto searching = pill(std::nullopt);
    searching.isSearching = true;
    searching.isPreparing = true;
    auto preparing = pill(std::nullopt);
    preparing.isPreparing = true;
    auto ready = pill(Status::active, Role::host);
    ready.canStartHostScreen = true;

    const Case cases[] = {
        {"outcome beats all", outcome, Key::requestOutcome, Tone::attention},
        {"pending attention beats QR", attention, Key::pendingAttention, Tone::attention},
        {"waiting QR beats an issue", waiting, Key::waitingForConnection, Tone::waiting},
        {"blocked QR", blocked, Key::prerequisiteBlocked, Tone::attention},
        {"idle issue", issue, Key::idleIssue, Tone::attention},
        {"searching", searching, Key::idleSearching, Tone::neutral},
        {"preparing", preparing, Key::idlePreparing, Tone::neutral},
        {"absent as idle", pill(std::nullopt), Key::idle, Tone::neutral},
        {"idle", pill(Status::idle, Role::host, Phase::failed), Key::idle, Tone::neutral},
        {"incoming", pill(Status::incoming), Key::incoming, Tone::attention},
        {"awaiting host approval", pill(Status::awaitingHostApproval), Key::awaitingHostApproval,
         Tone::attention},
        {"awaiting confirmation", pill(Status::awaitingClientConfirmation), Key::awaitingClientConfirmation,
         Tone::attention},
        {"awaiting activation", pill(Status::awaitingHostActivation), Key::awaitingHostActivation,
         Tone::attention},
        {"recovering", pill(Status::recovering), Key::recovering, Tone::attention},
        {"connected", pill(Status::active), Key::connected, Tone::accent},
        {"connected, starting", pill(Status::active, Role::none, Phase::starting), Key::connected,
         Tone::attention},
        {"host ready", ready, Key::hostReadyToShare, Tone::accent},
        {"host unavailable", pill(Status::active, Role::host), Key::hostScreenUnavailable, Tone::attention},
        {"host starting", pill(Status::active, Role::host, Phase::starting), Key::hostStarting,
         Tone::attention},
        {"host active", pill(Status::active, Role::host, Phase::active), Key::hostActive, Tone::accent},
        {"host degraded", pill(Status::active, Role::host, Phase::degraded), Key::hostDegraded,
         Tone::attention},
        {"host stopping", pill(Status::active, Role::host, Phase::stopping), Key::stopping, Tone::attention},
        {"host failed", pill(Status::active, Role::host, Phase::failed), Key::failed, Tone::attention},
        {"client waiting", pill(Status::active, Role::client), Key::clientWaitingScreen, Tone::accent},
        {"client starting", pill(Status::active, Role::client, Phase::starting), Key::clientStarting,
         Tone::attention},
        {"client active", pill(Status::active, Role::client, Phase::active), Key::clientActive, Tone::accent},
        {"client degraded", pill(Status::active, Role::client, Phase::degraded), Key::clientDegraded,
         Tone::attention},
        {"client stopping", pill(Status::active, Role::client, Phase::stopping), Key::stopping,
         Tone::attention},
        {"client failed", pill(Status::active, Role::client, Phase::failed), Key::failed, Tone::attention},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StatusPillPresentation::key(c.input), c.key) << c.name;
        EXPECT_EQ(StatusPillPresentation::tone(c.input), c.tone) << c.name;
    }
}

TEST(StatusPillPresentation, WordsAndOrder) {
    ASSERT_EQ(StatusPillKeys::allCases.size(), 25u);
    EXPECT_EQ(StatusPillKeys::allCases[14], Key::clientWaitingScreen);
    EXPECT_EQ(StatusPillKeys::allCases[18], Key::stopping);
    EXPECT_EQ(StatusPillKeys::allCases[19], Key::failed);
    for (const auto key : StatusPillKeys::allCases) {
        EXPECT_EQ(parseStatusPillKey(toString(key)), key);
    }
    EXPECT_EQ(toString(Key::waitingForConnection), "waitingForConnection");
    EXPECT_EQ(parseStatusPillTone("waiting"), Tone::waiting);
    EXPECT_EQ(parseStatusPillQRPresenter("blocked"), QR::blocked);
    EXPECT_FALSE(parseStatusPillKey("Idle").has_value());
    EXPECT_EQ(parseShareLivenessState("stalled"), ShareLivenessState::stalled);
}

} // namespace
} // namespace presentation_resolvers_tests
} // namespace quandrel
