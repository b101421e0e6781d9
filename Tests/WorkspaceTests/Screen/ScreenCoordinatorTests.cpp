#include "WorkspaceTests/ScreenTestSupport.hpp"

#include "Platform/Text/Unicode.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>

namespace screen_coordinator_tests {
namespace {

using namespace quandrel;
using namespace quandrel::testing;
using Code = ScreenTransitionCode;
using Kind = ScreenRejectionKind;
using Phase = ScreenPhase;
using Mode = ScreenMode;
using Coordinator = ScreenCoordinator;
namespace V = ScreenWireValidator;

namespace {

ExtendSupport extendReady(const Coordinator::Environment&) {
    return ExtendSupport::available;
}

// A coordinator brought to a stage through its own operations.
enum class Stage { stopped, reserved, offered, active, stopping, failed, clientStarting };

struct Scene {
    std::unique_ptr<Coordinator> coordinator;
    std::string reservationID;
};

ScreenStartReservation reserve(Coordinator& coordinator) {
    auto result = coordinator.reserveHostStart(screenWorkspace());
    EXPECT_TRUE(std::holds_alternative<ScreenStartReservation>(result));
    return std::get<ScreenStartReservation>(result);
}

Scene scene(Stage stage, bool extend = true) {
    Scene s{std::make_unique<Coordinator>(Coordinator::Environment{}, 30,
                                          extend
                                              ? Coordinator::ExtendProbe(extendReady)
                                              : Coordinator::ExtendProbe(Coordinator::noVirtualDisplayProbe)),
            ""};
    auto& c = *s.coordinator;
    switch (stage) {
    case Stage::stopped:
        break;
    case Stage::failed: {
        const std::runtime_error failure("display still present");
        c.completeStop(std::nullopt, &failure);
        break;
    }
    case Stage::clientStarting:
        EXPECT_TRUE(
            c.acceptClientOffer(screenOffer(), screenWorkspace(DesktopWorkspaceRole::client)).applied());
        break;
    default:
        s.reservationID = reserve(c).id;
        if (stage == Stage::reserved) {
            break;
        }
        EXPECT_TRUE(c.completeHostStart(s.reservationID, screenOffer()).applied());
        if (stage == Stage::offered) {
            break;
        }
        EXPECT_TRUE(
            c.confirmFirstRenderedFrame(ScreenStateFrame(screenOffer(), "active", "ok")).applied());
        if (stage == Stage::stopping) {
            EXPECT_TRUE(c.beginStop().applied());
        }
        break;
    }
    return s;
}

ScreenTransition refusalOf(const Coordinator::Reservation& result) {
    if (const auto* transition = std::get_if<ScreenTransition>(&result)) {
        return *transition;
    }
    ADD_FAILURE() << "reserved";
    return {};
}

DesktopWorkspaceSnapshot changed(std::function<void(DesktopWorkspaceSnapshot&)> change,
                                    DesktopWorkspaceRole role = DesktopWorkspaceRole::host) {
    auto workspace = screenWorkspace(role);
    change(workspace);
    return workspace;
}

struct Refusal {
    const char* name;
    Stage stage;
    std::function<ScreenTransition(Coordinator&, const Scene&)> operation;
    Code code;
    std::string message;
    Kind kind;
    bool extend = true;
};

} // namespace

TEST(ScreenCoordinator, RefusalsCarryCodeMessageKindAndTheUnchangedSnapshot) {
    const auto client = DesktopWorkspaceRole::client;
    const auto notActive = [](DesktopWorkspaceSnapshot& w) {
        w.status = DesktopWorkspaceStatus::awaitingClientConfirmation;
    };
    const auto stateOf = [](const ScreenOfferFrame& offer, std::string state) {
        return ScreenStateFrame(offer, std::move(state), "rendered");
    };
    const std::string hostOnly = "Only the active Host can configure Screen.";
    const std::string exactHost = "An exact active Host Workspace is required.";
    const std::string clientOnly = "Only the active Client can accept a Screen offer.";
    const std::string resumeNotOwned = "Screen resume offer does not own the retained operation.";
    const std::vector<Refusal> cases = {
        {"45 fps while stopped", Stage::stopped,
         [](Coordinator& c, const Scene&) { return c.selectTargetFPS(45); }, Code::invalidPreference,
         "Host Screen frame rate must be 30 FPS or 60 FPS.", Kind::unsupportedFrameRate},
        {"45 fps while active: the phase first", Stage::active,
         [](Coordinator& c, const Scene&) { return c.selectTargetFPS(45); }, Code::invalidState,
         "Stop Screen before changing Host frame rate.", Kind::frameRateChangeRequiresStop},
        {"configure as client", Stage::stopped,
         [&](Coordinator& c, const Scene&) {
             return c.configure(screenWorkspace(client), Mode::mirror, std::nullopt);
         },
         Code::wrongRole, hostOnly, Kind::hostOnlyConfiguration},
        {"configure as client outside an active workspace", Stage::stopped,
         [&](Coordinator& c, const Scene&) {
             return c.configure(changed(notActive, client), Mode::mirror, {});
         },
         Code::wrongRole, hostOnly, Kind::hostOnlyConfiguration},
        {"configure as host outside an active workspace", Stage::stopped,
         [&](Coordinator& c, const Scene&) { return c.configure(changed(notActive), Mode::mirror, {}); },
         Code::invalidWorkspace, hostOnly, Kind::hostOnlyConfiguration},
        {"configure while active", Stage::active,
         [](Coordinator& c, const Scene&) { return c.configure(screenWorkspace(), Mode::mirror, {}); },
         Code::invalidState, "Stop Screen before changing Host display settings.",
         Kind::displaySettingsChangeRequiresStop},
        {"configure Extend when the probe is not ready", Stage::stopped,
         [](Coordinator& c, const Scene&) {
             return c.configure(screenWorkspace(), Mode::extend, ScreenResolution{1280, 720});
         },
         Code::unsupportedMode, "Extend is unavailable on this runtime.", Kind::extendUnavailable, false},
        {"configure Mirror with a resolution", Stage::stopped,
         [](Coordinator& c, const Scene&) {
             return c.configure(screenWorkspace(), Mode::mirror, ScreenResolution{1280, 720});
         },
         Code::unsupportedMode, std::string(ScreenPreferences::mirrorResolutionText),
         Kind::extendConfigurationFailed},
        {"reserve twice", Stage::reserved,
         [](Coordinator& c, const Scene&) { return refusalOf(c.reserveHostStart(screenWorkspace())); },
         Code::invalidState, "Screen is already starting or active.", Kind::alreadyStartingOrActive},
        {"reserve without a connection instance", Stage::stopped,
         [](Coordinator& c, const Scene&) {
             return refusalOf(c.reserveHostStart(changed([](auto& w) { w.connectionInstanceID.reset(); })));
         },
         Code::invalidWorkspace, exactHost, Kind::hostWorkspaceRequired},
        {"reserve without an endpoint", Stage::stopped,
         [](Coordinator& c, const Scene&) {
             return refusalOf(c.reserveHostStart(changed([](auto& w) { w.endpoint.reset(); })));
         },
         Code::invalidWorkspace, exactHost, Kind::hostWorkspaceRequired},
        {"reserve as client", Stage::stopped,
         [&](Coordinator& c, const Scene&) { return refusalOf(c.reserveHostStart(screenWorkspace(client))); },
         Code::wrongRole, exactHost, Kind::hostWorkspaceRequired},
        {"complete an older reservation", Stage::reserved,
         [](Coordinator& c, const Scene&) {
             return c.completeHostStart("screen-reservation-00000000-0000-4000-8000-000000000000",
                                        screenOffer());
         },
         Code::staleOperation, "Screen start completion is stale.", Kind::startCompletionStale},
        {"complete after the stop began", Stage::stopping,
         [](Coordinator& c, const Scene& s) { return c.completeHostStart(s.reservationID, screenOffer()); },
         Code::staleOperation, "Screen start completion is stale.", Kind::startCompletionStale},
        {"complete with an offer of another request", Stage::reserved,
         [](Coordinator& c, const Scene& s) {
             auto offer = screenOffer();
             offer.requestID = "request-0";
             return c.completeHostStart(s.reservationID, offer);
         },
         Code::staleOperation, std::string(V::offerStaleText), Kind::startCompletionFailed},
        {"accept an offer as host", Stage::stopped,
         [](Coordinator& c, const Scene&) { return c.acceptClientOffer(screenOffer(), screenWorkspace()); },
         Code::wrongRole, clientOnly, Kind::clientOnlyOfferAcceptance},
        {"accept without a workspace endpoint", Stage::stopped,
         [&](Coordinator& c, const Scene&) {
             return c.acceptClientOffer(screenOffer(), changed([](auto& w) { w.endpoint.reset(); }, client));
         },
         Code::invalidWorkspace, clientOnly, Kind::clientOnlyOfferAcceptance},
        {"accept an offer of another session", Stage::clientStarting,
         [&](Coordinator& c, const Scene&) {
             auto offer = screenOffer(Mode::extend, "stream-2");
             offer.sessionID = "session-0";
             return c.acceptClientOffer(offer, screenWorkspace(client));
         },
         Code::staleOperation, std::string(V::offerStaleText), Kind::offerAcceptanceStale},
        {"first render reported as stopped", Stage::offered,
         [&](Coordinator& c, const Scene&) {
             return c.confirmFirstRenderedFrame(stateOf(screenOffer(), "stopped"));
         },
         Code::staleOperation, "First-render acknowledgement has no current Screen offer.",
         Kind::firstRenderNoOffer},
        {"first render without an offer", Stage::reserved,
         [&](Coordinator& c, const Scene&) {
             return c.confirmFirstRenderedFrame(stateOf(screenOffer(), "active"));
         },
         Code::staleOperation, "First-render acknowledgement has no current Screen offer.",
         Kind::firstRenderNoOffer},
        {"first render of an older stream", Stage::offered,
         [&](Coordinator& c, const Scene&) {
             return c.confirmFirstRenderedFrame(stateOf(screenOffer(Mode::extend, "stream-0"), "active"));
         },
         Code::staleOperation, std::string(V::stateStaleText), Kind::firstRenderFailed},
        {"first render after the stop began", Stage::stopping,
         [&](Coordinator& c, const Scene&) {
             return c.confirmFirstRenderedFrame(stateOf(screenOffer(), "active"));
         },
         Code::invalidState, "First-render acknowledgement is invalid after Screen teardown.",
         Kind::firstRenderInvalidAfterTeardown},
        {"resume with another screen operation", Stage::active,
         [](Coordinator& c, const Scene&) {
             return c.replaceHostOfferForResume(screenOffer(Mode::extend, "stream-2", "screen-op-2"),
                                                screenWorkspace());
         },
         Code::staleOperation, resumeNotOwned, Kind::resumeOwnershipMismatch},
        {"resume without a current offer", Stage::reserved,
         [](Coordinator& c, const Scene&) {
             return c.replaceHostOfferForResume(screenOffer(Mode::extend, "stream-2"), screenWorkspace());
         },
         Code::staleOperation, resumeNotOwned, Kind::resumeOwnershipMismatch},
        {"resume as client", Stage::clientStarting,
         [&](Coordinator& c, const Scene&) {
             return c.replaceHostOfferForResume(screenOffer(Mode::extend, "stream-2"),
                                                screenWorkspace(client));
         },
         Code::staleOperation, resumeNotOwned, Kind::resumeOwnershipMismatch},
        {"resume while stopping", Stage::stopping,
         [](Coordinator& c, const Scene&) {
             return c.replaceHostOfferForResume(screenOffer(Mode::extend, "stream-2"), screenWorkspace());
         },
         Code::staleOperation, resumeNotOwned, Kind::resumeOwnershipMismatch},
        {"resume on port 0", Stage::active,
         [](Coordinator& c, const Scene&) {
             auto offer = screenOffer(Mode::extend, "stream-2");
             offer.mediaPort = 0;
             return c.replaceHostOfferForResume(offer, screenWorkspace());
         },
         Code::staleOperation, std::string(V::offerStaleText), Kind::resumeFailed},
        {"stop twice", Stage::stopping, [](Coordinator& c, const Scene&) { return c.beginStop(); },
         Code::invalidState, "There is no Screen operation to stop.", Kind::noOperationToStop},
        {"stop when stopped", Stage::stopped, [](Coordinator& c, const Scene&) { return c.beginStop(); },
         Code::invalidState, "There is no Screen operation to stop.", Kind::noOperationToStop},
        {"complete the stop of an old operation", Stage::stopping,
         [](Coordinator& c, const Scene&) { return c.completeStop("screen-op-0"); }, Code::staleOperation,
         "Screen stop completion belongs to an old operation.", Kind::stopCompletionStale},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto s = scene(c.stage, c.extend);
        const auto before = s.coordinator->snapshot();
        const auto transition = c.operation(*s.coordinator, s);
        EXPECT_EQ(transition.code, c.code);
        EXPECT_EQ(transition.message, c.message);
        EXPECT_EQ(transition.rejectionKind, c.kind);
        EXPECT_FALSE(transition.applied());
        EXPECT_EQ(transition.snapshot, before);
        EXPECT_EQ(s.coordinator->snapshot(), before);
    }
}

TEST(ScreenCoordinator, ConstructionFollowsTheProbeAndTheInitialRate) {
    const Coordinator mirrorOnly({}, 24);
    EXPECT_EQ(mirrorOnly.availableModes(), std::vector<Mode>{Mode::mirror});
    const auto mirror = mirrorOnly.snapshot();
    EXPECT_EQ(mirror.preferences, ScreenPreferences(Mode::mirror, std::nullopt, 60));
    EXPECT_EQ(mirror.phase, Phase::stopped);

    const std::string key(CommercialRuntimeEnvironment::virtualDisplayFeatureKey);
    Coordinator::Environment seen;
    const Coordinator extend({{key, "1"}}, 30, [&](const Coordinator::Environment& environment) {
        seen = environment;
        return ExtendSupport::available;
    });
    EXPECT_EQ(seen.at(key), "1"); // the probe reads the environment it is given
    EXPECT_EQ(extend.availableModes(), (std::vector<Mode>{Mode::mirror, Mode::extend}));
    EXPECT_EQ(extend.snapshot().preferences,
              ScreenPreferences(Mode::extend, ScreenResolution{1920, 1080}, 30));
}

// Extend is offered only when available; the reason it is not is kept for the card.
TEST(ScreenCoordinator, TheProbesReasonDecidesTheModesAndIsKept) {
    using Support = ExtendSupport;
    for (const auto support : {Support::available, Support::switchedOff, Support::desktopCannotAddDisplay}) {
        const Coordinator coordinator({}, 30, [&](const Coordinator::Environment&) { return support; });
        EXPECT_EQ(coordinator.extendSupport(), support);
        EXPECT_EQ(coordinator.availableModes().size(), support == Support::available ? 2u : 1u);
        EXPECT_EQ(coordinator.snapshot().preferences.mode(),
                  support == Support::available ? Mode::extend : Mode::mirror);
    }
    EXPECT_EQ(Coordinator({}, 30).extendSupport(), Support::switchedOff);
}

TEST(ScreenCoordinator, HostOperationRunsFromReservationToStop) {
    auto s = scene(Stage::stopped);
    auto& c = *s.coordinator;
    ASSERT_TRUE(
        c.configure(screenWorkspace(), Mode::extend, ScreenResolution{1280, 720}).applied());
    ASSERT_TRUE(c.selectTargetFPS(60).applied());

    const auto reservation = reserve(c);
    EXPECT_TRUE(reservation.id.starts_with("screen-reservation-"));
    EXPECT_EQ(reservation.id.size(), std::string_view("screen-reservation-").size() + 36);
    EXPECT_EQ(reservation.id, platform::lowercased(reservation.id));
    EXPECT_EQ(reservation.workspace, screenLease());
    EXPECT_EQ(reservation.preferences,
              ScreenPreferences(Mode::extend, ScreenResolution{1280, 720}, 60));
    EXPECT_EQ(c.snapshot().phase, Phase::starting);
    EXPECT_EQ(c.snapshot().reservation, reservation);
    EXPECT_TRUE(c.snapshot().settingsLocked());

    auto offer = screenOffer();
    offer.targetFPS = 60;
    const auto completed = c.completeHostStart(reservation.id, offer);
    EXPECT_EQ(completed.message, "Screen media is ready; waiting for the Client's first rendered frame.");
    EXPECT_EQ(completed.rejectionKind, std::nullopt);
    EXPECT_EQ(completed.snapshot.phase, Phase::starting);
    EXPECT_EQ(completed.snapshot.reservation, std::nullopt);
    EXPECT_EQ(completed.snapshot.offer, offer);

    const ScreenStateFrame rendered(offer, "active", "first frame");
    const auto confirmed = c.confirmFirstRenderedFrame(rendered);
    EXPECT_EQ(confirmed.message, "Client rendered the first current Screen frame.");
    EXPECT_EQ(confirmed.snapshot.phase, Phase::active);
    const auto duplicate = c.confirmFirstRenderedFrame(rendered);
    EXPECT_TRUE(duplicate.applied());
    EXPECT_EQ(duplicate.message, "Duplicate first-render acknowledgement ignored.");
    EXPECT_EQ(duplicate.snapshot, confirmed.snapshot);

    // A resumed viewer: same operation, new stream.
    auto resumed = offer;
    resumed.streamID = "stream-2";
    resumed.mediaPort = 40'002;
    const auto replaced = c.replaceHostOfferForResume(resumed, screenWorkspace());
    EXPECT_EQ(replaced.message, "Screen media resumed with a fresh stream generation.");
    EXPECT_EQ(replaced.snapshot.phase, Phase::starting);
    EXPECT_EQ(replaced.snapshot.offer, resumed);

    const auto stopping = c.beginStop();
    EXPECT_EQ(stopping.message, "Screen is stopping.");
    EXPECT_EQ(stopping.snapshot.phase, Phase::stopping);
    EXPECT_EQ(stopping.snapshot.offer, resumed); // the completion needs its identity
    const auto stopped = c.completeStop(resumed.screenOperationID);
    EXPECT_EQ(stopped.message, "Screen stopped; Workspace remains active.");
    EXPECT_EQ(stopped.snapshot.phase, Phase::stopped);
    EXPECT_EQ(stopped.snapshot.offer, std::nullopt);
    EXPECT_EQ(stopped.snapshot.preferences, reservation.preferences);
}

TEST(ScreenCoordinator, StopCompletionWithAFailureMovesToFailed) {
    auto s = scene(Stage::stopping);
    auto& c = *s.coordinator;
    const std::runtime_error failure("display still present");
    const auto failed = c.completeStop("screen-op-1", &failure);
    EXPECT_EQ(failed.code, Code::invalidState);
    EXPECT_EQ(failed.message, "Screen operation failed: display still present");
    EXPECT_EQ(failed.rejectionKind, Kind::stopOperationFailed);
    EXPECT_EQ(failed.snapshot.phase, Phase::failed);
    EXPECT_EQ(failed.snapshot.lastError, "display still present");
    EXPECT_EQ(failed.snapshot.offer, std::nullopt);
    EXPECT_EQ(c.snapshot(), failed.snapshot);
    EXPECT_FALSE(c.snapshot().settingsLocked());

    // Without a current offer any identifier completes.
    EXPECT_TRUE(c.completeStop("anything").applied());
    // A failed operation can be followed by a frame-rate choice, which clears it.
    auto f = scene(Stage::failed);
    const auto chosen = f.coordinator->selectTargetFPS(30);
    EXPECT_TRUE(chosen.applied());
    EXPECT_EQ(chosen.message, "Host Screen frame rate updated for the next Screen operation.");
    EXPECT_EQ(chosen.snapshot.phase, Phase::stopped);
    EXPECT_EQ(chosen.snapshot.lastError, std::nullopt);
}

TEST(ScreenCoordinator, ClientAcceptsOffersFromAnyPhase) {
    auto s = scene(Stage::clientStarting);
    auto& c = *s.coordinator;
    const auto client = screenWorkspace(DesktopWorkspaceRole::client);
    const ScreenStateFrame rendered(screenOffer(), "active", "first frame");
    ASSERT_TRUE(c.confirmFirstRenderedFrame(rendered).applied());
    ASSERT_EQ(c.snapshot().phase, Phase::active);

    // A new mirror offer without a frame rate replaces the active one at the legacy 30.
    auto next = screenOffer(Mode::mirror, "stream-2", "screen-op-2");
    next.targetFPS.reset();
    const auto accepted = c.acceptClientOffer(next, client);
    EXPECT_EQ(accepted.message,
              "Client accepted the exact Screen offer and is waiting for its first rendered frame.");
    EXPECT_EQ(accepted.snapshot.phase, Phase::starting);
    EXPECT_EQ(accepted.snapshot.offer, next);
    EXPECT_EQ(accepted.snapshot.preferences, ScreenPreferences(Mode::mirror, std::nullopt, 30));

    // reset: stopped, offer gone, the host's own rate (30 here) back in the preferences.
    c.reset();
    const auto reset = c.snapshot();
    EXPECT_EQ(reset.phase, Phase::stopped);
    EXPECT_EQ(reset.offer, std::nullopt);
    EXPECT_EQ(reset.preferences, ScreenPreferences(Mode::mirror, std::nullopt, 30));
}

TEST(ScreenCoordinator, AnExtendOfferFromTheHostKeepsItsSize) {
    auto s = scene(Stage::stopped);
    const auto accepted =
        s.coordinator->acceptClientOffer(screenOffer(), screenWorkspace(DesktopWorkspaceRole::client));
    ASSERT_TRUE(accepted.applied());
    EXPECT_EQ(accepted.snapshot.preferences,
              ScreenPreferences(Mode::extend, ScreenResolution{1280, 720}, 30));
}

} // namespace
} // namespace screen_coordinator_tests
