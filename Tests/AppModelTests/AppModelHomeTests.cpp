// The home value, the journey-conflict card with the end acknowledgements, and
// the exact owners and background approvals, over published state set by hand.

#include "AppModelTestSupport.hpp"
#include "Platform/Files/Files.hpp"
#include "App/Text/Strings.hpp"
#include "Workspace/Presentation/BackgroundPresentationRouter.hpp"

namespace quandrel::testing {
namespace app_model_home_tests {
namespace {

using Status = DesktopWorkspaceStatus;
using Access = AppModelTestAccess;
using Kind = BackgroundInformationalKind;
using Gate = BackgroundActionGateResult;

DesktopWorkspaceSnapshot workspace(Status status, std::optional<std::string> requestID = "r1",
                                      std::optional<std::string> peer = "Tablet") {
    DesktopWorkspaceSnapshot snapshot;
    snapshot.status = status;
    snapshot.localRole = DesktopWorkspaceRole::host;
    snapshot.localDeviceID = "mac-local";
    if (peer) {
        snapshot.peer = WorkspacePeer("tablet-1", *peer, WorkspacePlatform::iPadOS);
    }
    snapshot.hostDeviceID = "mac-local";
    snapshot.clientDeviceID = "tablet-1";
    snapshot.requestID = std::move(requestID);
    snapshot.endpoint = hostEndpoint();
    if (status == Status::active || status == Status::recovering) {
        snapshot.sessionID = "session-1";
        snapshot.connectionInstanceID = "connection-1";
    }
    return snapshot;
}

NearbyDesktop desktop(std::string id, std::string name, WorkspacePlatform platform) {
    NearbyDesktop value;
    value.id = std::move(id);
    value.displayName = std::move(name);
    value.platform = platform;
    value.capabilities = {"screen.v1"};
    return value;
}

DnsSdWorkspaceService browsed(std::string instanceID, std::string name) {
    return {{platform::NetworkEndpoint::hostPort("198.18.0.7", 48225), std::move(instanceID)}, std::move(name),
            std::chrono::system_clock::now()};
}

class AppModelHome : public AppModelFixture {
protected:
    void SetUp() override {
        AppModelFixture::SetUp();
        dispatchGlobal = [](platform::QualityOfService, platform::DispatchWork) {}; // no listener
        makeModel();
        executor->runUntilIdle();
    }
    AppModel& m() { return *model; }
};

// ---- Home ----

TEST_F(AppModelHome, BusyAndAvailabilityDecideTheTitlesAndWhetherRowsConnect) {
    using A = ServiceAvailability;
    struct Case {
        std::optional<Status> status;
        A availability;
        std::string title;
        std::string card;
        bool connectable;
    };
    const std::vector<Case> cases = {
        {std::nullopt, A::discoverable, Strings::statusDiscoverable(), Strings::statusConnectable(), true},
        {Status::idle, A::discoverable, Strings::statusDiscoverable(), Strings::statusConnectable(), true},
        {std::nullopt, A::notDiscoverable, Strings::statusDiscoverabilityOff(), Strings::statusThisComputerOnly(),
         true},
        {std::nullopt, A::localOnly, Strings::statusLocalOnly(), Strings::statusThisComputerOnly(), true},
        {std::nullopt, A::stopped, Strings::statusStopped(), Strings::statusThisComputerOnly(), true},
        {std::nullopt, A::starting, Strings::statusPreparingService(), Strings::statusThisComputerOnly(), true},
        {Status::incoming, A::discoverable, Strings::statusWorkspaceBusy(), Strings::statusInUse(), false},
        {Status::awaitingClientConfirmation, A::discoverable, Strings::statusWorkspaceBusy(),
         Strings::statusInUse(), false},
        {Status::active, A::stopped, Strings::statusWorkspaceBusy(), Strings::statusInUse(), false},
    };
    on([&] {
        Access::setNearby(m(), {desktop("win-1", "Desk", WorkspacePlatform::windows)}, {browsed("inst-1", "Desk")});
        for (const auto& c : cases) {
            Access::setWorkspace(m(), c.status ? std::optional(workspace(*c.status)) : std::nullopt);
            Access::setAvailability(m(), c.availability);
            const auto home = m().home();
            EXPECT_EQ(home.statusTitle, c.title);
            EXPECT_EQ(home.localComputer.availabilityText, c.card);
            EXPECT_EQ(home.localComputer.displayName, "Studio");
            ASSERT_EQ(home.nearbyComputers.size(), 2u);
            for (const auto& row : home.nearbyComputers) {
                EXPECT_EQ(row.canConnect, c.connectable) << row.id;
            }
        }
    });
}

// Each row carries what tells its computer apart, and a computer that answered busy
// leaves the list, which shows only computers that can be connected to, until the next search.
TEST_F(AppModelHome, RowsCarryWhatTellsThemApartAndABusyComputerLeavesTheList) {
    on([&] {
        auto resolved = desktop("tablet-1", "Desk", WorkspacePlatform::macOS);
        resolved.host = "198.18.0.9";
        resolved.discoveryInstanceID = "inst-1";
        Access::setNearby(m(), {resolved, desktop("1f3a9c2e-77", "Desk", WorkspacePlatform::windows)},
                          {browsed("inst-1", "Desk"), browsed("inst-2", "Desk")});
        auto rows = m().home().nearbyComputers;
        ASSERT_EQ(rows.size(), 4u);
        EXPECT_EQ(rows[0].distinction, "198.18.0.9");
        EXPECT_EQ(rows[1].distinction, "1f3a9c2e"); // no address: its identifier, short
        EXPECT_EQ(rows[2].distinction, "198.18.0.7");

        auto waiting = workspace(Status::awaitingHostApproval);
        waiting.localRole = DesktopWorkspaceRole::client;
        Access::updateWorkspacePresentation(m(), waiting);
        auto busy = workspace(Status::idle);
        busy.localRole = DesktopWorkspaceRole::client;
        busy.lastOutcome = WorkspaceOutcome::busy;
        Access::updateWorkspacePresentation(m(), busy);
        rows = m().home().nearbyComputers;
        std::vector<std::string> ids;
        for (const auto& row : rows) {
            ids.push_back(row.id);
        }
        // The busy host goes, with its browsed row; the others stay.
        EXPECT_EQ(ids, (std::vector<std::string>{"1f3a9c2e-77", "bonjour:inst-2"}));
    });
}

TEST_F(AppModelHome, ResolvedRowsComeBeforeBrowsedOnesOfTheSameHost) {
    on([&] {
        Access::setNearby(m(),
                          {desktop("mac-1", "Desk", WorkspacePlatform::macOS),
                           desktop("win-1", "PC", WorkspacePlatform::windows),
                           desktop("pad-1", "Pad", WorkspacePlatform::iPadOS),
                           desktop("and-1", "Phone", WorkspacePlatform::android)},
                          {browsed("inst-1", "Desk"), browsed("inst-2", "")});
        const auto rows = m().home().nearbyComputers;
        ASSERT_EQ(rows.size(), 6u);
        std::vector<std::string> labels;
        for (std::size_t i = 0; i < 4; ++i) {
            labels.push_back(rows[i].platformLabel);
        }
        EXPECT_EQ(labels, (std::vector<std::string>{"Computer", "Windows", "iPad", "Android"}));
        EXPECT_EQ(rows[0].id, "mac-1");
        EXPECT_EQ(rows[0].detail, "Computer · Connectable");
        EXPECT_EQ(rows[0].capabilities, (std::vector<std::string>{"screen.v1"}));
        EXPECT_EQ(rows[4].id, "bonjour:inst-1");
        EXPECT_EQ(rows[4].displayName, "Desk");
        EXPECT_EQ(rows[4].platformLabel, Strings::computer());
        EXPECT_EQ(rows[4].detail, Strings::confirmNameAndCode());
        EXPECT_TRUE(rows[4].capabilities.empty());
        EXPECT_EQ(rows[5].displayName,
                  LanDiscoveryBrowser::userFacingServiceName("", "inst-2",
                                                                       Strings::nearbyWindowsComputerFallback(),
                                                                       Strings::nearbyComputerFallback()));
    });
}

TEST_F(AppModelHome, TheSearchButtonFollowsTheSearch) {
    on([&] {
        EXPECT_EQ(m().home().searchActionTitle, Strings::findNearbyComputers());
        EXPECT_FALSE(m().home().isSearching);
        Access::setSearch(m(), true, true);
        EXPECT_EQ(m().home().searchActionTitle, Strings::findingComputers());
        EXPECT_TRUE(m().home().isSearching);
        Access::setSearch(m(), false, true);
        EXPECT_EQ(m().home().searchActionTitle, Strings::searchAgain());
    });
}

TEST_F(AppModelHome, TheNextShareTakesItsRateFromThePreferences) {
    const auto screen = [](ScreenMode mode, std::optional<ScreenResolution> resolution) {
        ScreenSnapshot snapshot;
        snapshot.preferences = ScreenPreferences(mode, resolution, 60);
        return snapshot;
    };
    const auto extendResolution = ScreenResolution::supported[0];
    struct Case {
        std::optional<ScreenSnapshot> snapshot;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {std::nullopt, "Next share: mirror main display · 30 FPS"},
        {screen(ScreenMode::mirror, std::nullopt), "Next share: mirror main display · 30 FPS"},
        {screen(ScreenMode::extend, extendResolution),
         "Next share: Extended display · " + extendResolution.label() + " · 30 FPS"},
    };
    on([&] {
        auto preferences = m().appPreferences();
        preferences.hostScreenTargetFPS = 30;
        Access::setPreferences(m(), preferences);
        for (const auto& c : cases) {
            Access::setScreen(m(), c.snapshot);
            EXPECT_EQ(m().home().localComputer.nextScreenConfiguration, c.expected);
        }
    });
}

// ---- Request outcomes ----

TEST_F(AppModelHome, AFailedRequestOfThisComputerShowsItsOutcomePanelWithThePeer) {
    using O = WorkspaceOutcome;
    struct Case {
        O outcome;
        std::optional<std::string> status; // none: no panel
    };
    const std::vector<Case> cases = {
        {O::none, std::nullopt},
        {O::cancelled, std::nullopt},
        {O::ended, std::nullopt},
        {O::denied, Strings::outcomeDeniedStatus()},
        {O::busy, Strings::outcomeBusyStatus()},
        {O::expired, Strings::outcomeExpiredStatus()},
        {O::failed, Strings::outcomeFailedStatus()},
        {O::identityChanged, Strings::outcomeIdentityChangedStatus()},
    };
    on([&] {
        for (const auto& c : cases) {
            auto waiting = workspace(Status::awaitingClientConfirmation);
            waiting.localRole = DesktopWorkspaceRole::client;
            Access::updateWorkspacePresentation(m(), waiting);
            auto ended = workspace(Status::idle, "r1", std::nullopt);
            ended.localRole = DesktopWorkspaceRole::client;
            ended.lastOutcome = c.outcome;
            Access::updateWorkspacePresentation(m(), ended);
            const auto& panel = m().requestOutcome();
            ASSERT_EQ(panel.has_value(), c.status.has_value()) << static_cast<int>(c.outcome);
            if (panel) {
                EXPECT_EQ(panel->statusTitle, *c.status);
                EXPECT_EQ(panel->peerDeviceID, "tablet-1");
            }
        }
        EXPECT_EQ(m().requestOutcomePresentation(WorkspaceOutcome::denied, std::nullopt),
                  (RequestOutcomePresentation{Strings::outcomeDeniedStatus(), Strings::outcomeDeniedTitle(),
                                              Strings::outcomeDeniedDetail(), std::nullopt}));
    });
}

// Each way a request can fail has its own words and its own next step; the
// general failure (which names the network) is kept for failures nothing explains.
TEST_F(AppModelHome, EachFailureReasonHasItsOwnTextAndNextStep) {
    using O = WorkspaceOutcome;
    using C = WorkspaceOutcomeCause;
    struct Case {
        const char* name;
        O outcome;
        std::optional<WorkspaceOutcomeReason> reason;
        std::string status;
        std::string title;
        std::string detailHas; // the next step the detail names
        bool namesTheNetwork;
    };
    const std::vector<Case> cases = {
        {"no reason", O::failed, std::nullopt, Strings::outcomeFailedStatus(),
         Strings::outcomeFailedTitle(), "try again", true},
        {"unspecified", O::failed, WorkspaceOutcomeReason{}, Strings::outcomeFailedStatus(),
         Strings::outcomeFailedTitle(), "try again", true},
        {"host skipped pairing", O::failed, WorkspaceOutcomeReason{C::hostSkippedPairing, std::nullopt},
         "Not verified", "The other device skipped the pairing code", "Remove this computer", false},
        {"code mismatch", O::failed, WorkspaceOutcomeReason{C::pairingCodeMismatch, std::nullopt},
         "Codes differed", "The pairing codes did not match", "same six digits", false},
        {"held back", O::failed, WorkspaceOutcomeReason{C::heldBack, 42}, "Please wait",
         "Asked again too soon", "Wait 42 seconds before asking again.", false},
        {"held back for one second", O::failed, WorkspaceOutcomeReason{C::heldBack, 1}, "Please wait",
         "Asked again too soon", "Wait 1 second before asking again.", false},
        {"held back, no time given", O::failed, WorkspaceOutcomeReason{C::heldBack, std::nullopt},
         "Please wait", "Asked again too soon", "Wait 60 seconds", false},
        {"pairing paused", O::failed, WorkspaceOutcomeReason{C::pairingPaused, std::nullopt},
         "Pairing paused", "The other device paused new pairings", "ten minutes", false},
        {"nobody answered", O::failed, WorkspaceOutcomeReason{C::requestExpired, std::nullopt},
         "No answer", "The other device did not answer", "allow it there", false},
        {"connection lost", O::failed, WorkspaceOutcomeReason{C::connectionLost, std::nullopt},
         "Connection lost", "The connection was lost", "Check the network", true},
        {"no usable network", O::failed, WorkspaceOutcomeReason{C::networkUnavailable, std::nullopt},
         "No network", "This computer has no usable network", "QUANDREL_INTERFACE", true},
        {"QR invitation unavailable", O::failed,
         WorkspaceOutcomeReason{C::invitationUnavailable, std::nullopt}, "Code not valid",
         "The QR code can no longer be used", "Show a new QR code", false},
        {"withdrawn for a trusted device", O::failed,
         WorkspaceOutcomeReason{C::requestWithdrawn, std::nullopt}, "Withdrawn",
         "The other device withdrew this request", "Try again once", false},
        // The outcomes that say it themselves keep their own texts whatever the reason.
        {"busy", O::busy, WorkspaceOutcomeReason{C::heldBack, 5}, Strings::outcomeBusyStatus(),
         Strings::outcomeBusyTitle(), "Try again later", false},
        // Busy with a request, not a workspace: in this side's words, never "another
        // Workspace" nor the host's "This device", which reads as this computer.
        {"busy answering another request", O::busy,
         WorkspaceOutcomeReason{C::hostAnsweringRequest, std::nullopt}, "Other device busy",
         "The other device is answering another request", "Try again in a minute", false},
        // A reason this side has no words for: the fixed busy texts, the host's words
        // only quoted in the detail, never the title.
        {"busy for the host's own reason", O::busy,
         WorkspaceOutcomeReason{C::hostReason, std::nullopt, "Updating, back soon."},
         Strings::outcomeBusyStatus(), Strings::outcomeBusyTitle(), "said: “Updating, back soon.”",
         false},
        // Nothing answered at the address: the computer asked, by name, and what to check.
        {"not reachable", O::failed, WorkspaceOutcomeReason{C::hostUnreachable, std::nullopt},
         "Not reachable", "Could not reach \u2068Tablet\u2069", "then try again", true},
        // Something took the connection and closed it without a word: no host said it is busy.
        {"closed without a word", O::failed, WorkspaceOutcomeReason{C::hostDidNotAnswer, std::nullopt},
         "No answer", "The other device did not answer", "without answering", false},
        // The host took the connection and closed it before answering: too many asking, not the network.
        {"closed before answering under load", O::failed,
         WorkspaceOutcomeReason{C::hostUnderLoad, std::nullopt}, "Other device busy",
         "The other device is busy", "Try again in a minute", false},
        {"busy, the host's words lost", O::busy, WorkspaceOutcomeReason{C::hostReason, std::nullopt},
         Strings::outcomeBusyStatus(), Strings::outcomeBusyTitle(), "Try again later", false},
        {"denied", O::denied, std::nullopt, Strings::outcomeDeniedStatus(),
         Strings::outcomeDeniedTitle(), "did not allow", false},
        {"identity changed", O::identityChanged, std::nullopt, Strings::outcomeIdentityChangedStatus(),
         Strings::outcomeIdentityChangedTitle(), "Remove the old pairing", false},
    };
    const WorkspacePeer peer("tablet-1", "Tablet", WorkspacePlatform::iPadOS);
    for (const auto& c : cases) {
        const auto panel = AppModel::requestOutcomePresentation(c.outcome, peer, c.reason);
        ASSERT_TRUE(panel) << c.name;
        EXPECT_EQ(panel->statusTitle, c.status) << c.name;
        EXPECT_EQ(panel->title, c.title) << c.name;
        EXPECT_NE(panel->detail.find(c.detailHas), std::string::npos) << c.name << ": " << panel->detail;
        EXPECT_EQ(panel->detail.find("network") != std::string::npos, c.namesTheNetwork)
            << c.name << ": " << panel->detail;
        EXPECT_EQ(panel->peerDeviceID, "tablet-1") << c.name;
    }
}

TEST_F(AppModelHome, AFailureWithoutAReasonOnAComputerWithoutANetworkSaysSo) {
    on([&] {
        Access::setAvailability(m(), ServiceAvailability::localOnly);
        auto waiting = workspace(Status::awaitingHostApproval);
        waiting.localRole = DesktopWorkspaceRole::client;
        Access::updateWorkspacePresentation(m(), waiting);
        auto ended = workspace(Status::idle, "r1", std::nullopt);
        ended.localRole = DesktopWorkspaceRole::client;
        ended.lastOutcome = WorkspaceOutcome::failed;
        Access::updateWorkspacePresentation(m(), ended);
        ASSERT_TRUE(m().requestOutcome());
        EXPECT_EQ(m().requestOutcome()->title, Strings::outcomeNoNetworkTitle());
    });
}

// The outcome reaches the tray and the floating notice too, with the panel's own
// words; it goes with the panel, and a new request takes both away.
TEST_F(AppModelHome, ARequestOutcomeIsAlsoTheBackgroundNoticeWhileTheWindowIsHidden) {
    on([&] {
        m().setMainWindowVisible(false);
        const auto fail = [&](ServiceAvailability availability, WorkspaceOutcome outcome) {
            Access::setAvailability(m(), availability);
            auto waiting = workspace(Status::awaitingHostApproval);
            waiting.localRole = DesktopWorkspaceRole::client;
            Access::updateWorkspacePresentation(m(), waiting);
            EXPECT_FALSE(m().backgroundInformationalStatus());
            auto ended = workspace(Status::idle);
            ended.localRole = DesktopWorkspaceRole::client;
            ended.lastOutcome = outcome;
            Access::updateWorkspacePresentation(m(), ended);
        };
        fail(ServiceAvailability::localOnly, WorkspaceOutcome::failed);
        const auto shown = m().backgroundPresentation();
        ASSERT_TRUE(shown.informationalStatus);
        EXPECT_EQ(shown.informationalStatus->kind, Kind::requestOutcome);
        EXPECT_EQ(shown.informationalStatus->owner.requestID, "r1");
        EXPECT_EQ(shown.informationalStatus->outcomeReason,
                  (WorkspaceOutcomeReason{WorkspaceOutcomeCause::networkUnavailable, std::nullopt}));
        EXPECT_TRUE(shown.showsInformationalPanel());
        EXPECT_EQ(shown.statusItemState, BackgroundStatusItemState::needsAttention);
        ASSERT_TRUE(m().requestOutcome());
        // Dismissed on the notice, the panel is read too.
        m().dismissBackgroundInformationalStatus(shown.informationalStatus->id());
        EXPECT_FALSE(m().backgroundInformationalStatus());
        EXPECT_FALSE(m().requestOutcome());

        fail(ServiceAvailability::discoverable, WorkspaceOutcome::denied);
        ASSERT_TRUE(m().backgroundInformationalStatus());
        EXPECT_EQ(m().backgroundInformationalStatus()->outcome, WorkspaceOutcome::denied);
        // Try again leaves no notice of the old outcome behind.
        m().retryRequestOutcome();
        EXPECT_FALSE(m().backgroundInformationalStatus());

        fail(ServiceAvailability::discoverable, WorkspaceOutcome::busy);
        ASSERT_TRUE(m().backgroundInformationalStatus());
        auto next = workspace(Status::awaitingHostApproval, "r2");
        next.localRole = DesktopWorkspaceRole::client;
        Access::updateWorkspacePresentation(m(), next);
        EXPECT_FALSE(m().backgroundInformationalStatus());
        EXPECT_FALSE(m().requestOutcome());

        // A cancelled request says nothing anywhere.
        fail(ServiceAvailability::discoverable, WorkspaceOutcome::cancelled);
        EXPECT_FALSE(m().requestOutcome());
        EXPECT_FALSE(m().backgroundInformationalStatus());
    });
}

// ---- Journey conflicts and acknowledgements ----

WorkspaceJourneyConflict conflict() {
    return {WorkspaceEntryIntent::screenShare, WorkspaceEntryIntent::fileTransfer,
            WorkspaceEntryIntent::fileTransfer};
}

TEST_F(AppModelHome, AConflictIsShownOnceOnlyDuringAnActiveWorkspaceAndNeverOverAnEndNotice) {
    on([&] {
        Access::setWorkspace(m(), workspace(Status::active));
        const int before = willChanges;
        m().presentJourneyConflict(conflict());
        m().presentJourneyConflict(conflict());
        EXPECT_EQ(willChanges - before, 1);
        ASSERT_TRUE(m().backgroundInformationalStatus());
        EXPECT_EQ(m().backgroundInformationalStatus()->kind, Kind::journeyConflict);
        EXPECT_EQ(m().backgroundInformationalStatus()->peerDisplayName, "Tablet");
        EXPECT_EQ(m().backgroundInformationalStatus()->journeyConflict, conflict());
        EXPECT_EQ(m().backgroundInformationalStatus()->owner.requestID, "r1");

        // Still being approved: the earlier conflict goes and none is shown.
        Access::setWorkspace(m(), workspace(Status::incoming));
        m().presentJourneyConflict(conflict());
        EXPECT_FALSE(m().backgroundInformationalStatus());

        // Without a peer the fallback name; a remote-end card stays over a conflict.
        Access::setWorkspace(m(), workspace(Status::active, "r2", std::nullopt));
        m().presentJourneyConflict(conflict());
        EXPECT_EQ(m().backgroundInformationalStatus()->peerDisplayName, Strings::peerFallbackName());
        const auto owner = m().backgroundInformationalStatus()->owner;
        Access::publishBackgroundStatus(m(), {Kind::remoteEnd, owner, "Tablet", std::nullopt});
        m().presentJourneyConflict(conflict());
        EXPECT_EQ(m().backgroundInformationalStatus()->kind, Kind::remoteEnd);
        m().presentJourneyConflict(std::nullopt); // withdraws conflicts only
        EXPECT_EQ(m().backgroundInformationalStatus()->kind, Kind::remoteEnd);
    });
}

TEST_F(AppModelHome, EachAcknowledgementClearsItsNameAndOnlyItsOwnCard) {
    struct Case {
        std::string name;
        Kind shown;
        std::function<void(AppModel&)> acknowledge;
        bool cleared;
    };
    const std::vector<Case> cases = {
        {"conflict without id", Kind::journeyConflict, [](auto& m) { m.acknowledgeJourneyConflict(std::nullopt); },
         true},
        {"reset", Kind::journeyConflict, [](auto& m) { m.resetJourneyConflictAcknowledgement(); }, true},
        {"remote end", Kind::remoteEnd, [](auto& m) { m.acknowledgeRemoteHostEnd(); }, true},
        {"remote end over interruption", Kind::connectionInterrupted,
         [](auto& m) { m.acknowledgeRemoteHostEnd(); }, false},
        {"interruption", Kind::connectionInterrupted, [](auto& m) { m.acknowledgeWorkspaceDisconnected(); }, true},
        {"interruption over conflict", Kind::journeyConflict,
         [](auto& m) { m.acknowledgeWorkspaceDisconnected(); }, false},
    };
    on([&] {
        const auto owner =
            *BackgroundPresentationRouter::exactOwner(workspace(Status::active), std::nullopt, std::nullopt);
        for (const auto& c : cases) {
            Access::setRemoteEndName(m(), "Tablet");
            Access::setDisconnectedName(m(), "Tablet");
            Access::publishBackgroundStatus(m(), {c.shown, owner, "Tablet", std::nullopt});
            c.acknowledge(m());
            EXPECT_EQ(!m().backgroundInformationalStatus().has_value(), c.cleared) << c.name;
        }
        m().acknowledgeJourneyConflict("r7");
        EXPECT_EQ(m().acknowledgedJourneyConflictRequestID(), "r7");
        m().resetJourneyConflictAcknowledgement();
        EXPECT_FALSE(m().acknowledgedJourneyConflictRequestID());
        m().acknowledgeRemoteHostEnd();
        m().acknowledgeWorkspaceDisconnected();
        EXPECT_FALSE(m().remoteHostEndedPeerName());
        EXPECT_FALSE(m().workspaceDisconnectedPeerName());
    });
}

TEST_F(AppModelHome, ADismissalActsOnlyOnTheIdentifierOfTheCardShown) {
    on([&] {
        const auto owner =
            *BackgroundPresentationRouter::exactOwner(workspace(Status::active), std::nullopt, std::nullopt);
        const auto other =
            *BackgroundPresentationRouter::exactOwner(workspace(Status::active, "r2"), std::nullopt, std::nullopt);
        const BackgroundInformationalStatus card{Kind::journeyConflict, owner, "Tablet", conflict()};
        Access::publishBackgroundStatus(m(), card);
        m().dismissBackgroundInformationalStatus(
            BackgroundInformationalStatus{Kind::journeyConflict, other, "Tablet", conflict()}.id());
        m().dismissBackgroundInformationalStatus(std::string("journey_conflict")); // cut at the NUL
        EXPECT_EQ(m().backgroundInformationalStatus(), card);

        m().dismissBackgroundInformationalStatus(card.id());
        EXPECT_FALSE(m().backgroundInformationalStatus());
        EXPECT_EQ(m().acknowledgedJourneyConflictRequestID(), "r1");

        Access::setRemoteEndName(m(), "Tablet");
        const BackgroundInformationalStatus end{Kind::remoteEnd, owner, "Tablet", std::nullopt};
        Access::publishBackgroundStatus(m(), end);
        m().dismissBackgroundInformationalStatus(end.id());
        EXPECT_FALSE(m().remoteHostEndedPeerName());
        EXPECT_FALSE(m().backgroundInformationalStatus());
    });
}

// ---- Exact owners ----

TEST_F(AppModelHome, EachActivityHasItsOwnerOnlyWhileItRuns) {
    on([&] {
        Access::setWorkspace(m(), workspace(Status::active));
        const auto ownerWith = [](std::optional<std::string> operation, std::optional<std::string> related) {
            return *BackgroundPresentationRouter::exactOwner(workspace(Status::active), operation, related);
        };
        using AK = BackgroundActivityKind;
        // Camera: paused counts, requested does not.
        auto camera = CameraSnapshot::idle();
        camera.operationID = "cam-1";
        camera.phase = CameraPhase::paused;
        Access::setCamera(m(), camera);
        EXPECT_TRUE(m().matchesCurrentActivityOwner(AK::camera, ownerWith("cam-1", std::nullopt)));
        EXPECT_FALSE(m().matchesCurrentActivityOwner(AK::camera, ownerWith("cam-2", std::nullopt)));
        camera.phase = CameraPhase::requested;
        Access::setCamera(m(), camera);
        EXPECT_FALSE(m().matchesCurrentActivityOwner(AK::camera, std::nullopt));

        // Control carries its screen operation.
        auto features = FeatureSnapshot::inactive();
        features.control.phase = ControlPhase::active;
        features.control.operationID = "ctl-1";
        features.control.screenOperationID = "scr-1";
        // A signature pad choosing its region has no owner yet.
        SignaturePadOfferFrame pad;
        pad.signatureOperationID = "sig-1";
        pad.parentScreenOperationID = "scr-1";
        features.signaturePad.offer = pad;
        features.signaturePad.phase = SignaturePadPhase::selectingRegion;
        Access::setFeatures(m(), features);
        EXPECT_TRUE(m().matchesCurrentActivityOwner(AK::control, ownerWith("ctl-1", "scr-1")));
        EXPECT_FALSE(m().matchesCurrentActivityOwner(AK::control, ownerWith("ctl-1", std::nullopt)));
        EXPECT_FALSE(m().matchesCurrentActivityOwner(AK::signaturePad, std::nullopt));
        EXPECT_FALSE(m().matchesCurrentActivityOwner(AK::signaturePad, ownerWith("sig-1", "scr-1")));
        features.signaturePad.phase = SignaturePadPhase::signing;
        Access::setFeatures(m(), features);
        EXPECT_TRUE(m().matchesCurrentActivityOwner(AK::signaturePad, ownerWith("sig-1", "scr-1")));

        // Screen: by its reservation while no offer exists; a stopped screen has none.
        ScreenSnapshot screen;
        screen.phase = ScreenPhase::starting;
        screen.reservation = ScreenStartReservation{
            "screen-reservation-1",
            WorkspaceLease{"mac-local", "tablet-1", "r1", hostEndpoint(), "session-1", "connection-1"},
            ScreenPreferences()};
        Access::setScreen(m(), screen);
        EXPECT_TRUE(m().matchesCurrentActivityOwner(AK::screen, ownerWith("screen-reservation-1", std::nullopt)));
        screen.phase = ScreenPhase::stopped;
        Access::setScreen(m(), screen);
        EXPECT_FALSE(m().matchesCurrentActivityOwner(AK::screen, std::nullopt));

        // The workspace: any owner without an expectation, none without a workspace.
        EXPECT_TRUE(m().matchesCurrentWorkspaceOwner(std::nullopt));
        EXPECT_TRUE(m().matchesCurrentWorkspaceOwner(ownerWith(std::nullopt, std::nullopt)));
        EXPECT_FALSE(m().matchesCurrentWorkspaceOwner(ownerWith("x", std::nullopt)));
        Access::setWorkspace(m(), std::nullopt);
        EXPECT_FALSE(m().matchesCurrentWorkspaceOwner(std::nullopt));
        EXPECT_FALSE(m().matchesCurrentActivityOwner(AK::control, std::nullopt));
    });
}

// ---- Background approvals ----

TEST_F(AppModelHome, AControlCardAnswersOnlyItsOwnKindAndARefusalShowsTheAccessibilityNotice) {
    on([&] {
        Access::setWorkspace(m(), workspace(Status::active));
        auto features = FeatureSnapshot::inactive();
        features.control.phase = ControlPhase::awaitingDecision;
        features.control.operationID = "ctl-1";
        Access::setFeatures(m(), features);
        const auto approval = m().backgroundPresentation().approval;
        ASSERT_TRUE(approval);
        ASSERT_EQ(approval->kind, BackgroundApprovalKind::control);

        auto otherKind = *approval;
        otherKind.kind = BackgroundApprovalKind::camera;
        EXPECT_EQ(m().decideBackgroundApproval(otherKind, true), Gate::stale);
        EXPECT_FALSE(m().notice());

        // The service knows no such control request: refused, so the notice, and a retry may run.
        EXPECT_EQ(m().decideBackgroundApproval(*approval, true), Gate::notApplied);
        EXPECT_EQ(m().notice(), Strings::noticeAccessibilityRequired());
        EXPECT_EQ(m().decideBackgroundApproval(*approval, true), Gate::notApplied);
    });
}

TEST_F(AppModelHome, ACameraAnswerTheServiceRefusesShowsTheNoticeOfTheAnswer) {
    struct Case {
        bool allowed;
        std::string notice;
    };
    const std::vector<Case> cases = {{true, Strings::noticeCameraReceiverNotReady()},
                                     {false, Strings::noticeCameraRequestExpired()}};
    on([&] {
        Access::setWorkspace(m(), workspace(Status::active));
        auto camera = CameraSnapshot::idle();
        camera.phase = CameraPhase::requested;
        camera.operationID = "cam-1";
        Access::setCamera(m(), camera);
        const auto approval = m().backgroundPresentation().approval;
        ASSERT_TRUE(approval);
        ASSERT_EQ(approval->kind, BackgroundApprovalKind::camera);
        for (const auto& c : cases) {
            Access::publishNotice(m(), std::nullopt);
            // The service holds no such camera request.
            EXPECT_EQ(m().decideBackgroundApproval(*approval, c.allowed), Gate::notApplied);
            EXPECT_EQ(m().notice(), c.notice);
        }
    });
}

TEST_F(AppModelHome, AFileCardActsOnlyOnTheOfferShownAndAVanishedFolderDeclinesIt) {
    on([&] {
        const auto active = workspace(Status::active);
        Access::setWorkspace(m(), active);
        FileOfferFrame offer;
        offer.requestID = "r1";
        offer.hostDeviceID = "mac-local";
        offer.clientDeviceID = "tablet-1";
        offer.sessionID = "session-1";
        offer.connectionInstanceID = "connection-1";
        offer.operationID = "files-1";
        offer.senderDeviceID = "tablet-1";
        auto features = FeatureSnapshot::inactive();
        features.files.phase = FilePhase::offered;
        features.files.operationID = "files-1";
        features.files.receivedOffer = offer;
        Access::setFeatures(m(), features);
        auto approval = m().backgroundPresentation().approval;
        ASSERT_TRUE(approval);
        ASSERT_EQ(approval->kind, BackgroundApprovalKind::files);

        // A card whose offer differs from the one waiting sends nothing and writes no row.
        auto changed = *approval;
        changed.fileOffer->totalBytes = 99;
        EXPECT_EQ(m().decideBackgroundApproval(changed, true), Gate::notApplied);
        EXPECT_FALSE(m().notice());

        // The chosen folder is gone: the offer is declined, yet the answer counts as given.
        auto preferences = m().appPreferences();
        preferences.fileReceiveFolder = (folder.path() / "gone").string();
        Access::setPreferences(m(), preferences);
        EXPECT_EQ(m().decideBackgroundApproval(*approval, true), Gate::applied);
        EXPECT_EQ(m().notice(), Strings::fileCustomFolderUnavailable((folder.path() / "gone").string()));
        EXPECT_EQ(m().decideBackgroundApproval(*approval, true), Gate::alreadyPerformed);
    });
    const auto written = rows("app", "files_background_decision");
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].message, "applied");
    EXPECT_EQ(written[0].details.at("accepted"), "true");
    EXPECT_EQ(written[0].details.at("operation_id"), "files-1");
    EXPECT_EQ(written[0].sessionId, "session-1");
    EXPECT_EQ(written[0].correlationId, "r1");
}

TEST_F(AppModelHome, TheThinMembersActOnlyOnAWorkspaceCardAndGoThroughApply) {
    on([&] {
        // No card: allow and deny do nothing.
        m().allowIncomingRequest();
        m().denyIncomingRequest();
        EXPECT_FALSE(m().notice());
        // The idle service refuses each: the refusal reaches the notice through apply.
        for (auto call : {&AppModel::confirmPairingAsClient, &AppModel::cancelCurrentRequest,
                          &AppModel::endWorkspace}) {
            Access::publishNotice(m(), std::nullopt);
            (m().*call)();
            EXPECT_EQ(m().notice(), Strings::noticeActionExpired());
        }
    });
}

TEST_F(AppModelHome, ThePresenceRowsCarryTheirWordsAndTheWorkspace) {
    on([&] {
        Access::setWorkspace(m(), workspace(Status::active));
        m().recordBackgroundPanelTransition("hide_started", true);
        m().recordBackgroundCardVisibility("informational", false, "panel");
    });
    const auto panel = rows("app", "background.panel_hide_started");
    ASSERT_EQ(panel.size(), 1u);
    EXPECT_EQ(panel[0].message, "presentation");
    EXPECT_EQ(panel[0].details.at("panel_kind"), "approval");
    EXPECT_EQ(panel[0].sessionId, "session-1");
    const auto card = rows("app", "background.card_visibility");
    ASSERT_EQ(card.size(), 1u);
    EXPECT_EQ(card[0].message, "hidden");
    EXPECT_EQ(card[0].details.at("card_type"), "informational");
    EXPECT_EQ(card[0].details.at("source"), "panel");
    EXPECT_EQ(card[0].details.at("app_active"), "true");
    EXPECT_EQ(card[0].details.at("main_window_visible"), "true");
}

using AppModelWithoutService = AppModelFixture;

TEST_F(AppModelWithoutService, OffersOnlyMirrorWritesNoRowsAndAppliesNothing) {
    platform::writeFileAtomically(folder.path() / "identity", bytesOf("not a folder"));
    makeModel();
    ASSERT_FALSE(service());
    on([&] {
        const auto presentation = model->backgroundPresentation();
        EXPECT_FALSE(presentation.approval);
        BackgroundPresentationInput input;
        input.mainWindowVisible = model->isMainWindowVisible();
        input.appInForeground = model->isAppInForeground();
        input.serviceAvailability = model->serviceAvailability();
        input.availableScreenModes = {ScreenMode::mirror};
        EXPECT_EQ(presentation, BackgroundPresentationRouter::makeSnapshot(input));
        model->recordBackgroundPanelTransition("shown", false);
        model->recordBackgroundCardVisibility("approval", true, "panel");
        model->endWorkspace();
        model->confirmPairingAsClient();
        EXPECT_FALSE(model->notice());
        // A workspace approval without a service: no transition, so not applied.
        Access::setWorkspace(*model, workspace(Status::active));
        auto features = FeatureSnapshot::inactive();
        features.control.phase = ControlPhase::awaitingDecision;
        features.control.operationID = "ctl-1";
        Access::setFeatures(*model, features);
        const auto approval = model->backgroundPresentation().approval;
        ASSERT_TRUE(approval);
        EXPECT_EQ(model->decideBackgroundApproval(*approval, false), Gate::notApplied);
        EXPECT_FALSE(model->notice()); // a denial without a service shows nothing
        EXPECT_EQ(model->decideBackgroundApproval(*approval, true), Gate::notApplied);
        EXPECT_EQ(model->notice(), Strings::noticeAccessibilityRequired());
    });
    EXPECT_TRUE(rows("app", "background.panel_shown").empty());
    EXPECT_TRUE(rows("app", "background.card_visibility").empty());
}

} // namespace
} // namespace app_model_home_tests
} // namespace quandrel::testing
