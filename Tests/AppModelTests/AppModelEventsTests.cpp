// Service events, snapshot application and the workspace presentation, with
// snapshots made by hand where the service cannot reach a state by itself.

#include "AppModelTestSupport.hpp"
#include "App/Text/Strings.hpp"
#include "Workspace/Presentation/BackgroundPresentationRouter.hpp"
#include "WorkspaceTests/Connectivity/WorkspaceServiceTestAccess.hpp"

#include <thread>

namespace quandrel::testing {
namespace app_model_events_tests {
namespace {

using Status = DesktopWorkspaceStatus;
using Access = AppModelTestAccess;

DesktopWorkspaceSnapshot workspace(Status status, DesktopWorkspaceRole role,
                                      std::optional<std::string> requestID,
                                      std::optional<std::string> peer = "Tablet") {
    DesktopWorkspaceSnapshot snapshot;
    snapshot.status = status;
    snapshot.localRole = role;
    snapshot.localDeviceID = "mac-local";
    if (peer) {
        snapshot.peer = WorkspacePeer("tablet-1", *peer, WorkspacePlatform::iPadOS);
    }
    snapshot.hostDeviceID = role == DesktopWorkspaceRole::client ? "tablet-1" : "mac-local";
    snapshot.clientDeviceID = role == DesktopWorkspaceRole::client ? "mac-local" : "tablet-1";
    snapshot.requestID = std::move(requestID);
    snapshot.endpoint = hostEndpoint();
    if (status == Status::active || status == Status::recovering) {
        snapshot.sessionID = "session-1";
        snapshot.connectionInstanceID = "connection-1";
    }
    return snapshot;
}

class AppModelEvents : public AppModelFixture {
protected:
    void SetUp() override {
        AppModelFixture::SetUp();
        // No listener: nothing but the test's own deliveries reaches the executor.
        dispatchGlobal = [](platform::QualityOfService, platform::DispatchWork) {};
        makeModel();
        executor->runUntilIdle();
        journeys->clear();
    }
    AppModel& m() { return *model; }
};

TEST_F(AppModelEvents, OneJourneyPerRequestEndedWhenTheRequestGoes) {
    auto incoming = workspace(Status::incoming, DesktopWorkspaceRole::host, "request-1");
    incoming.requiresPairing = true;
    on([&] {
        Access::updateWorkspacePresentation(m(), incoming);
        Access::updateWorkspacePresentation(
            m(), workspace(Status::active, DesktopWorkspaceRole::host, "request-1"));
        EXPECT_TRUE(Access::hasJourney(m()));
        Access::updateWorkspacePresentation(
            m(), workspace(Status::idle, DesktopWorkspaceRole::none, std::nullopt));
        EXPECT_FALSE(Access::hasJourney(m()));
        EXPECT_FALSE(Access::analyticsRequestID(m()).has_value());
    });
    EXPECT_EQ(journeys->calls(), (std::vector<std::string>{"journey", "pairingEstablished",
                                                           "workspaceActivated", "workspaceEnded"}));
    EXPECT_EQ(journeys->journeys(), 1);
}

TEST_F(AppModelEvents, AnActiveSnapshotOfANewRequestForgetsThePeersScreen) {
    on([&] {
        Access::updateWorkspacePresentation(m(),
                                            workspace(Status::active, DesktopWorkspaceRole::client, "r1"));
        ViewerSnapshot rendering;
        rendering.phase = ViewerPhase::rendering;
        Access::applyViewerSnapshot(m(), rendering); // no journey call applies, the flag is still set
        EXPECT_TRUE(m().hasDisplayedClientScreen());
        Access::updateWorkspacePresentation(m(),
                                            workspace(Status::active, DesktopWorkspaceRole::client, "r1"));
        EXPECT_TRUE(m().hasDisplayedClientScreen());
        Access::updateWorkspacePresentation(m(),
                                            workspace(Status::active, DesktopWorkspaceRole::client, "r2"));
        EXPECT_FALSE(m().hasDisplayedClientScreen());
    });
}

TEST_F(AppModelEvents, TheEndOfAWorkspaceByThePeerShowsTheRemoteEndOnEitherSide) {
    struct Case {
        DesktopWorkspaceRole role;
        std::optional<std::string> peer;
        std::optional<std::string> expectedName;
    };
    const std::vector<Case> cases = {
        {DesktopWorkspaceRole::client, "Tablet", "Tablet"},
        {DesktopWorkspaceRole::client, std::nullopt, Strings::peerFallbackName()},
        {DesktopWorkspaceRole::host, "Tablet", "Tablet"},
    };
    for (const auto& c : cases) {
        on([&] {
            Access::updateWorkspacePresentation(m(), workspace(Status::active, c.role, "r1", c.peer));
            auto ended = workspace(Status::idle, c.role, "r1", std::nullopt);
            ended.lastOutcome = WorkspaceOutcome::ended;
            Access::updateWorkspacePresentation(m(), ended);
            EXPECT_EQ(m().remoteHostEndedPeerName(), c.expectedName);
            if (c.expectedName) {
                ASSERT_TRUE(m().backgroundInformationalStatus().has_value());
                EXPECT_EQ(m().backgroundInformationalStatus()->kind,
                          BackgroundInformationalKind::remoteEnd);
                EXPECT_EQ(m().backgroundInformationalStatus()->peerDisplayName, *c.expectedName);
                EXPECT_EQ(m().backgroundInformationalStatus()->owner.requestID, "r1");
            } else {
                EXPECT_FALSE(m().backgroundInformationalStatus().has_value());
            }
            EXPECT_FALSE(
                m().requestOutcome().has_value()); // the outcome panel comes with the request operations
            // Activation clears the names and the card.
            Access::updateWorkspacePresentation(m(), workspace(Status::active, c.role, "r2"));
            EXPECT_FALSE(m().remoteHostEndedPeerName().has_value());
            EXPECT_FALSE(m().backgroundInformationalStatus().has_value());
        });
    }
}

TEST_F(AppModelEvents, ARecoveringWorkspaceIsPublishedThenEndedLocallyInOneCall) {
    std::vector<std::optional<DesktopWorkspaceSnapshot>> published;
    on([&] {
        Access::updateWorkspacePresentation(
            m(), workspace(Status::active, DesktopWorkspaceRole::host, "r1", std::nullopt));
        m().setWillChange([&] { published.push_back(m().workspaceSnapshot()); });
        Access::updateWorkspacePresentation(
            m(), workspace(Status::recovering, DesktopWorkspaceRole::host, "r1", std::nullopt));
        m().setWillChange({});
        published.push_back(m().workspaceSnapshot());
        EXPECT_EQ(m().workspaceDisconnectedPeerName(), Strings::peerFallbackName());
        ASSERT_TRUE(m().backgroundInformationalStatus().has_value());
        EXPECT_EQ(m().backgroundInformationalStatus()->kind,
                  BackgroundInformationalKind::connectionInterrupted);
        EXPECT_FALSE(m().broadcastControlInterrupted());
    });
    // Distinct values in the order they were published: active, recovering, the service's end.
    std::vector<Status> order;
    for (const auto& value : published) {
        if (value && (order.empty() || order.back() != value->status)) {
            order.push_back(value->status);
        }
    }
    EXPECT_EQ(order, (std::vector<Status>{Status::active, Status::recovering, Status::idle}));
}

TEST_F(AppModelEvents, StaleRecoveringSnapshotsAreDroppedAndOtherTransitionsExpire) {
    on([&] {
        const auto before = m().workspaceSnapshot();
        Access::applyWorkspaceSnapshot(m(),
                                       workspace(Status::recovering, DesktopWorkspaceRole::host, "r1"));
        Access::applyWorkspaceSnapshot(m(), workspace(Status::idle, DesktopWorkspaceRole::host, "r1"),
                                       true);
        EXPECT_EQ(m().workspaceSnapshot(), before);

        WorkspaceTransition busy;
        busy.code = WorkspaceTransitionCode::busy;
        busy.snapshot = workspace(Status::incoming, DesktopWorkspaceRole::host, "r9");
        m().apply(busy);
        EXPECT_EQ(m().workspaceSnapshot(), busy.snapshot);
        EXPECT_EQ(m().notice(), Strings::noticeActionExpired());
        m().apply(std::nullopt);
        EXPECT_EQ(m().workspaceSnapshot(), busy.snapshot);
    });
}

TEST_F(AppModelEvents, AJourneyConflictCardSurvivesActivation) {
    on([&] {
        const auto active = workspace(Status::active, DesktopWorkspaceRole::host, "r1");
        auto owner = BackgroundPresentationRouter::exactOwner(active, std::nullopt, std::nullopt);
        ASSERT_TRUE(owner);
        Access::publishBackgroundStatus(
            m(), {BackgroundInformationalKind::journeyConflict, *owner, "Tablet", std::nullopt});
        Access::updateWorkspacePresentation(m(), active);
        ASSERT_TRUE(m().backgroundInformationalStatus().has_value());
        EXPECT_EQ(m().backgroundInformationalStatus()->kind, BackgroundInformationalKind::journeyConflict);
    });
}

TEST_F(AppModelEvents, FeatureAnalyticsFollowTheirOperationsOnly) {
    on([&] {
        Access::updateWorkspacePresentation(m(),
                                            workspace(Status::active, DesktopWorkspaceRole::host, "r1"));
    });
    journeys->clear();
    auto files = FeatureSnapshot::inactive();
    files.files.phase = FilePhase::progress;
    files.files.operationID = "files-1";
    files.signaturePad.offer.reset();
    auto image = FeatureSnapshot::inactive();
    image.clipboard.phase = ClipboardPhase::offered;
    image.clipboard.operationID = "clip-1";
    image.clipboard.image = ClipboardOfferPreview{};
    image.clipboard.image->format = "image/gif";
    on([&] {
        // A send the peer has not accepted yet records nothing for files.
        Access::observeAnalyticsFeatures(m(), files, files, false);
        Access::observeAnalyticsFeatures(m(), image, image, false);
    });
    // Files say nothing; the unknown image format is requested without a format; the
    // unavailable control and the absent signature offer end those features.
    EXPECT_EQ(journeys->calls(),
              (std::vector<std::string>{"endFeature 2", "endFeature 5", "request 3 clip-1 clip-1",
                                        "endFeature 2", "endFeature 5"}));
}

TEST_F(AppModelEvents, ServiceNoticesReplaceTheNoticeEachTime) {
    const auto svc = service();
    svc->emitNotice(WorkspaceNoticeKind::connectionRequestFailed("secret detail"));
    svc->emitNotice(WorkspaceNoticeKind::connectionRequestFailed("other detail"));
    const int before = willChanges;
    EXPECT_EQ(executor->runUntilIdle(), 2u);
    EXPECT_EQ(willChanges - before, 2); // equal values are published too
    on([&] { EXPECT_EQ(m().notice(), Strings::noticeConnectionRequestFailed()); });
}

// A later event that makes a notice untrue takes it away: the peer's share that did
// not start (a failed Extend), then its picture arriving (its Mirror). Any other
// notice shown meanwhile stays, as does the failure while no picture comes.
TEST_F(AppModelEvents, ThePeersFailedShareNoticeGoesWhenItsPictureArrives) {
    using Reason = ScreenFailureReason;
    const auto svc = service();
    ViewerSnapshot waiting;
    waiting.phase = ViewerPhase::waitingForFirstFrame;
    ViewerSnapshot rendering;
    rendering.phase = ViewerPhase::rendering;

    svc->emitNotice(WorkspaceNoticeKind::peerScreenStartFailed(Reason::extendScreenCannotGrow));
    executor->runUntilIdle();
    on([&] {
        EXPECT_EQ(m().notice(), Strings::peerScreenStartFailedExtendScreenCannotGrow());
        Access::applyViewerSnapshot(m(), waiting);
        EXPECT_TRUE(m().notice()) << "no picture yet: the failure still holds";
        Access::applyViewerSnapshot(m(), rendering);
        EXPECT_FALSE(m().notice());
    });

    // Replaced by another notice before the picture came: that one is left alone.
    svc->emitNotice(WorkspaceNoticeKind::peerScreenStartFailed(Reason::generic));
    svc->emitNotice(WorkspaceNoticeKind::connectionRequestFailed("detail"));
    executor->runUntilIdle();
    on([&] {
        Access::applyViewerSnapshot(m(), rendering);
        EXPECT_EQ(m().notice(), Strings::noticeConnectionRequestFailed());
    });
}

TEST_F(AppModelEvents, TheServiceAttentionDetailIsShownOnAskingWhileItHolds) {
    using A = ServiceAvailability;
    using Case = WorkspaceNoticeKind::Case;
    const auto svc = service();
    // Nothing to show while the service needs nothing.
    svc->setAvailability(A::discoverable);
    executor->runUntilIdle();
    on([&] {
        m().showServiceAttentionDetail();
        EXPECT_EQ(m().notice(), std::nullopt);
    });
    // The DNS-SD registration went away: no sheet over the start, the reason shown on asking.
    svc->setAvailability(A::localOnly);
    svc->emitNotice(WorkspaceNoticeKind::of(Case::discoveryServiceUnavailable));
    executor->runUntilIdle();
    on([&] {
        EXPECT_EQ(m().notice(), std::nullopt);
        m().showServiceAttentionDetail();
        EXPECT_EQ(m().notice(), Strings::noticeDiscoveryServiceUnavailable());
        EXPECT_EQ(m().serviceAttentionDetail(), Strings::noticeDiscoveryServiceUnavailable());
        m().setNotice(std::nullopt);
    });
    // Another notice in between does not replace the service's reason.
    svc->emitNotice(WorkspaceNoticeKind::of(Case::clipboardPullNothing));
    executor->runUntilIdle();
    on([&] {
        m().setNotice(std::nullopt);
        m().showServiceAttentionDetail();
        EXPECT_EQ(m().notice(), Strings::noticeDiscoveryServiceUnavailable());
        m().setNotice(std::nullopt);
    });
    // Found again: the reason is gone.
    svc->setAvailability(A::discoverable);
    executor->runUntilIdle();
    on([&] {
        EXPECT_EQ(m().serviceAttentionDetail(), std::nullopt);
        m().showServiceAttentionDetail();
        EXPECT_EQ(m().notice(), std::nullopt);
    });
    // No usable address, with no notice kept: the no-address text.
    svc->setAvailability(A::localOnly);
    executor->runUntilIdle();
    on([&] {
        m().showServiceAttentionDetail();
        EXPECT_EQ(m().notice(), Strings::noticeDiscoveryNoUsableLocalAddress());
    });
}

TEST_F(AppModelEvents, AnOfferTakenWithoutAskingThatTheServiceRefusesShowsTheExpiredText) {
    on([&] { m().setConfirmIncomingFiles(false); });
    auto offered = FeatureSnapshot::inactive();
    offered.files.phase = FilePhase::offered;
    offered.files.operationID = "files-1";
    on([&] {
        Access::applyFeatures(m(), offered);
        EXPECT_EQ(m().notice(), Strings::noticeFilesRequestExpired());
        EXPECT_EQ(m().featureSnapshot(), offered);
    });
}

TEST_F(AppModelEvents, TheMainWindowReturnsOnlyWhenASigningSessionEnds) {
    std::vector<std::string> posted;
    notifications->addObserver(
        std::string(AppNotificationCenter::openMainWindow),
        [&](const AppNotificationCenter::Notification& n) { posted.push_back(n.name); });
    auto signing = FeatureSnapshot::inactive();
    signing.signaturePad.phase = SignaturePadPhase::signing;
    signing.signaturePad.offer = SignaturePadOfferFrame{};
    signing.signaturePad.offer->signatureOperationID = "sig-1";
    struct Case {
        SignaturePadPhase phase;
        bool keepsOffer;
        bool expected;
    };
    const std::vector<Case> cases = {
        {SignaturePadPhase::completed, true, false},
        {SignaturePadPhase::completed, false, true},
        {SignaturePadPhase::cancelled, false, true},
        {SignaturePadPhase::failed, false, true},
        {SignaturePadPhase::selectingRegion, false, true},
        {SignaturePadPhase::stopping, false, false},
    };
    for (const auto& c : cases) {
        posted.clear();
        auto next = signing;
        next.signaturePad.phase = c.phase;
        if (!c.keepsOffer) {
            next.signaturePad.offer.reset();
        }
        on([&] {
            Access::applyFeatures(m(), signing);
            Access::applyFeatures(m(), next);
        });
        EXPECT_EQ(posted.size(), c.expected ? 1u : 0u) << static_cast<int>(c.phase);
    }
}

TEST_F(AppModelEvents, PendingJobsOfAReleasedModelDoNothingButReadinessStillReachesTheService) {
    const auto svc = service();
    auto custom = svc->cameraReceiverReadiness();
    custom.networkReceiverReady = !custom.networkReceiverReady;
    svc->updateCameraReceiverReadiness(custom);
    extensionManager->refresh(); // its snapshot waits on the executor
    svc->emitNotice(WorkspaceNoticeKind::of(WorkspaceNoticeKind::Case::screenStopFailed));
    std::weak_ptr<AppModel> weak = model;
    on([&] { model.reset(); });
    EXPECT_TRUE(weak.expired());
    EXPECT_GE(executor->runUntilIdle(), 2u);
    EXPECT_NE(svc->cameraReceiverReadiness(), custom);
}

TEST_F(AppModelEvents, AWorkspaceStateDeliveredAfterANewerOneIsDropped) {
    const auto handler = WorkspaceServiceTestAccess::snapshotHandler(*service());
    ASSERT_TRUE(handler);
    auto older = workspace(Status::awaitingHostApproval, DesktopWorkspaceRole::client, "r1");
    older.stateVersion = 8;
    auto newer = DesktopWorkspaceSnapshot::idle("mac-local", 9, WorkspaceOutcome::cancelled);
    auto next = workspace(Status::incoming, DesktopWorkspaceRole::host, "r2");
    next.stateVersion = 10;
    // Two service threads read 8 and 9, and the one that read 9 delivered first.
    handler(newer);
    handler(older);
    executor->runUntilIdle();
    on([&] { EXPECT_EQ(m().workspaceSnapshot(), newer); });
    handler(next);
    executor->runUntilIdle();
    on([&] { EXPECT_EQ(m().workspaceSnapshot(), next); });
}

TEST_F(AppModelEvents, AServiceThreadDeliversTenThousandSnapshotsWithoutWaitingAndTheyApplyInOrder) {
    const auto handler = WorkspaceServiceTestAccess::featureHandler(*service());
    ASSERT_TRUE(handler);
    constexpr int count = 10'000;
    std::thread([&] {
        for (int i = 0; i < count; ++i) {
            auto snapshot = FeatureSnapshot::inactive();
            snapshot.files.percent = i;
            handler(snapshot);
        }
    }).join(); // the executor never ran meanwhile
    std::vector<double> seen;
    on([&] { m().setWillChange([&] { seen.push_back(m().featureSnapshot().files.percent); }); });
    EXPECT_EQ(executor->runUntilIdle(), static_cast<std::size_t>(count));
    on([&] {
        m().setWillChange({});
        EXPECT_EQ(m().featureSnapshot().files.percent, count - 1);
    });
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(count));
    for (int i = 1; i < count; ++i) {
        ASSERT_EQ(seen[static_cast<std::size_t>(i)], i - 1);
    }
}

} // namespace
} // namespace app_model_events_tests
} // namespace quandrel::testing
