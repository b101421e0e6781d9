// Screen, window-return and viewer operations of the model over its real service,
// the workspace driven through the model's coordinator and the share through the
// service's screen coordinator.

#include "AppModelSharingTestSupport.hpp"
#include "Platform/Json/Json.hpp"
#include "App/Model/Viewer/AppViewerPort.hpp"
#include "App/Model/Screen/AppScreenPort.hpp"
#include "App/Presentation/Home/ScreenStatusText.hpp"
#include "App/Text/Strings.hpp"
#include "Workspace/Presentation/BackgroundPresentationRouter.hpp"
#include "WorkspaceTests/ScreenTestSupport.hpp"

namespace quandrel::testing {
namespace app_model_screen_tests {
namespace {

using Access = AppModelTestAccess;
using Phase = ScreenPhase;

const WorkspacePeer phone{"phone-1", "Ana's Phone", WorkspacePlatform::iPadOS};
const WorkspacePeer otherMac{"mac-host", "Studio Host", WorkspacePlatform::macOS};

class AppModelScreen : public AppModelFixture {
protected:
    void SetUp() override {
        AppModelFixture::SetUp();
        // Background jobs wait until a test runs them, so that each step shows.
        dispatchGlobal = [jobs = jobs](platform::QualityOfService, platform::DispatchWork work) {
            std::lock_guard guard(jobs->mutex);
            jobs->work.push_back(std::move(work));
        };
    }
    void make(std::function<bool()> captureAllowed = [] { return true; }) {
        model = executor->run([&] {
            auto e = environment();
            e.facts.screenCaptureAllowed = [captureAllowed, probes = probes] {
                ++*probes;
                return captureAllowed();
            };
            return AppModel::make(store, std::move(e));
        });
        executor->runUntilIdle();
        runJobs(); // the listener start
        executor->runUntilIdle();
        *probes = 0;
        auto scripted = std::make_unique<ScriptedScreenRuntime>();
        runtime = scripted.get();
        WorkspaceServiceTestAccess::replaceHostScreenRuntime(*service(), std::move(scripted));
        coordinator = on([&] { return model->coordinator(); });
        localID = on([&] { return model->identity()->deviceID; });
    }
    // Runs the queued background jobs, then the model's jobs they posted.
    std::size_t runJobs() {
        std::vector<platform::DispatchWork> work;
        {
            std::lock_guard guard(jobs->mutex);
            work.swap(jobs->work);
        }
        for (auto& job : work) {
            job();
        }
        executor->runUntilIdle();
        return work.size();
    }
    void hostWorkspace() {
        ASSERT_TRUE(
            coordinator
                ->receiveIncomingRequest(phone, hostEndpoint(localID), "request-1", false, std::nullopt)
                .applied());
        ASSERT_TRUE(coordinator->approveIncomingRequest("request-1").applied());
        publishWorkspace();
    }
    // What the service's handler would publish; the coordinator alone tells no one.
    void publishWorkspace() {
        executor->runUntilIdle();
        on([&] { Access::setWorkspace(*model, coordinator->current()); });
    }
    void clientWorkspace() {
        ASSERT_TRUE(
            coordinator->beginOutgoingRequest(otherMac, hostEndpoint(), false, std::nullopt, "request-9")
                .applied());
        ASSERT_TRUE(coordinator->observeHostApproval("request-9", "workspace-9", "connection-9").applied());
        publishWorkspace();
    }
    std::optional<std::string> notice() {
        return on([&] { return model->notice(); });
    }

    struct Jobs {
        std::mutex mutex;
        std::vector<platform::DispatchWork> work;
    };
    std::shared_ptr<Jobs> jobs = std::make_shared<Jobs>();
    std::shared_ptr<std::atomic<int>> probes = std::make_shared<std::atomic<int>>(0);
    ScriptedScreenRuntime* runtime = nullptr;
    std::shared_ptr<DesktopWorkspaceCoordinator> coordinator;
    std::string localID;
};

TEST_F(AppModelScreen, ARefusedFrameRateKeepsThePreferencesAndAnAcceptedOneIsSaved) {
    make();
    hostWorkspace();
    const auto before = store->load().hostScreenTargetFPS;
    on([&] { model->setHostScreenTargetFPS(45); });
    EXPECT_EQ(notice(), AppModel::screenRejectionText(service()->selectHostScreenTargetFPS(45)));
    EXPECT_EQ(store->load().hostScreenTargetFPS, before);

    on([&] {
        Access::publishNotice(*model, std::nullopt);
        model->setHostScreenTargetFPS(30);
        EXPECT_FALSE(model->notice());
        EXPECT_EQ(model->appPreferences().hostScreenTargetFPS, 30);
        EXPECT_EQ(model->screenSnapshot()->preferences.targetFPS(), 30);
    });
    EXPECT_EQ(store->load().hostScreenTargetFPS, 30);

    // While sharing, a change needs a stop first.
    hostShare(service()->screenCoordinator(), coordinator->current(), true);
    on([&] { model->setHostScreenTargetFPS(60); });
    EXPECT_EQ(notice(), AppModel::screenRejectionText(service()->selectHostScreenTargetFPS(60)));
    EXPECT_EQ(store->load().hostScreenTargetFPS, 30);
}

// Settings offers the rate before any workspace exists: the choice is stored then too,
// and a caller that names a workspace which is not the current one changes nothing.
TEST_F(AppModelScreen, AFrameRateChosenWithoutAWorkspaceIsSavedAndANamedStaleOneIsNot) {
    make();
    for (const std::int64_t fps : {30, 60, 30}) {
        on([&] { model->setHostScreenTargetFPS(fps); });
        EXPECT_EQ(store->load().hostScreenTargetFPS, fps);
        EXPECT_EQ(on([&] { return model->appPreferences().hostScreenTargetFPS; }), fps);
    }
    const BackgroundExactOwner stale{"request-0", "host-0", "client-0", std::nullopt, std::nullopt,
                                        std::nullopt, std::nullopt};
    on([&] { model->setHostScreenTargetFPS(60, stale); });
    EXPECT_EQ(store->load().hostScreenTargetFPS, 30);
}

TEST_F(AppModelScreen, TheExtendWidthIsSavedWhenListedAndReconfiguresOnlyAStoppedExtendScreen) {
    make();
    hostWorkspace();
    const auto extendScreen = [](Phase phase) {
        ScreenSnapshot screen;
        screen.phase = phase;
        screen.preferences = ScreenPreferences(ScreenMode::extend,
                                                         ScreenResolution{1920, 1080}, 60);
        return screen;
    };
    struct Case {
        std::string name;
        std::int64_t width;
        std::optional<ScreenSnapshot> screen;
        std::int64_t saved;
        bool reachesService;
    };
    const auto initial = store->load().extendResolutionWidth;
    const std::vector<Case> cases = {
        {"unlisted", 1366, extendScreen(Phase::stopped), initial, false},
        {"no screen", 1280, std::nullopt, 1280, false},
        {"mirror", 1024, ScreenSnapshot{}, 1024, false},
        {"stopped extend", 1280, extendScreen(Phase::stopped), 1280, true},
        {"active extend", 1920, extendScreen(Phase::active), 1920, false},
    };
    for (const auto& c : cases) {
        on([&] {
            Access::publishNotice(*model, std::nullopt);
            Access::setScreen(*model, c.screen);
            model->setExtendResolutionWidth(c.width);
            EXPECT_EQ(model->appPreferences().extendResolutionWidth, c.saved) << c.name;
            // This service cannot make an extended display, so a call that reached it says so.
            EXPECT_EQ(model->notice().has_value(), c.reachesService) << c.name;
        });
        EXPECT_EQ(store->load().extendResolutionWidth, c.saved) << c.name;
    }
    const auto refused =
        service()->configureScreen(ScreenMode::extend, ScreenResolution{1280, 720});
    on([&] {
        Access::setScreen(*model, extendScreen(Phase::stopped));
        model->setExtendResolutionWidth(1280);
        EXPECT_EQ(model->notice(), AppModel::screenRejectionText(refused));
    });
}

TEST_F(AppModelScreen, TheHostStopsItsShareWithScreenStopOnThePool) {
    make();
    hostWorkspace();
    hostShare(service()->screenCoordinator(), coordinator->current(), true);
    on([&] { Access::setScreen(*model, service()->screenCoordinator().snapshot()); });
    on([&] { model->stopScreen(); });
    EXPECT_TRUE(runtime->stops().empty()); // not on the model's executor
    EXPECT_EQ(runJobs(), 1u);
    EXPECT_EQ(runtime->stops(), std::vector<std::string>{"screen_stop"});
    on([&] {
        EXPECT_EQ(model->screenSnapshot()->phase, Phase::stopped);
        EXPECT_FALSE(model->notice());
    });
}

// The share card's registered port: a cancel stops only the offer it names, a stop
// whatever runs, and once the model is gone nothing is reached.
TEST_F(AppModelScreen, TheCardsPortStopsOnlyTheNamedOfferAndHoldsTheModelWeakly) {
    make();
    hostWorkspace();
    const auto shown = hostShare(service()->screenCoordinator(), coordinator->current(), true);
    on([&] { Access::setScreen(*model, service()->screenCoordinator().snapshot()); });
    const auto port = on([&] { return std::make_shared<AppScreenPort>(model->featureContext({})); });
    auto stale = shown;
    stale.screenOperationID = "screen-op-0";
    on([&] { port->cancelScreenStart(stale); });
    EXPECT_EQ(runJobs(), 1u);
    EXPECT_TRUE(runtime->stops().empty());
    on([&] {
        EXPECT_EQ(model->screenSnapshot()->phase, Phase::active);
        EXPECT_EQ(port->windowReturnPhase(), WindowReturnPhase::idle);
        port->stopScreenShare();
    });
    EXPECT_EQ(runJobs(), 1u);
    EXPECT_EQ(runtime->stops(), std::vector<std::string>{"screen_stop"});

    release(); // the port does not keep the model
    on([&] {
        port->startScreenShare();
        port->stopScreenShare();
        port->previewWindowReturn();
        port->setScreenMode(ScreenMode::extend);
        EXPECT_EQ(port->windowReturnPhase(), WindowReturnPhase::idle);
    });
    EXPECT_EQ(runJobs(), 0u);
}

TEST_F(AppModelScreen, TheClientAsksTheHostToStopWithUserStop) {
    make();
    clientWorkspace();
    HostListener peer(channelConfiguration("mac-host", 0x33));
    PeerLink link(peer);
    WorkspaceServiceTestAccess::makeActive(*service(), link.connection,
                                                     ActiveConnectionLifecycle::ready);
    const ScreenOfferFrame offer(*coordinator->current().lease(), "screen-op-1", "stream-1",
                                           ScreenMode::mirror, std::nullopt, 60, std::nullopt,
                                           "198.18.0.1", 40'001);
    service()->receiveScreenOffer(offer);
    executor->runUntilIdle();
    on([&] { model->stopScreen(); });
    EXPECT_EQ(runJobs(), 1u);
    ASSERT_EQ(rows("screen", "client_stop_requested").size(), 1u);
    EXPECT_EQ(rows("screen", "client_stop_requested")[0].message, "user_stop");
    ASSERT_TRUE(link.peerEvents->payloads.waitForCount(2));
    const auto stop = platform::parseJsonObject(link.peerEvents->payloads.values().back().text);
    EXPECT_EQ(stop.at("reason"), "user_stop");
    EXPECT_TRUE(runtime->stops().empty());
}

TEST_F(AppModelScreen, AStaleCardDoesNothingNotEvenProbeAndMissingAccessIsProbedTwice) {
    make([] { return false; });
    hostWorkspace();
    const auto stale =
        *BackgroundPresentationRouter::exactOwner(coordinator->current(), "other-op", std::nullopt);
    on([&] { model->startScreen(stale); });
    EXPECT_EQ(*probes, 0);
    EXPECT_FALSE(notice());
    EXPECT_EQ(runJobs(), 0u);

    on([&] { model->startScreen(); });
    EXPECT_EQ(*probes, 2);
    EXPECT_EQ(notice(), Strings::noticeScreenRecordingRequired());
    EXPECT_EQ(runJobs(), 0u);
}

TEST_F(AppModelScreen, AStartRunsOnThePoolAndPublishesTheScreenAsItIsThen) {
    make();
    hostWorkspace();
    on([&] { model->startScreen(); });
    EXPECT_EQ(*probes, 1);
    EXPECT_EQ(runJobs(), 1u);
    // No peer to stream to: the service refuses, and the model says why.
    const auto screen = service()->screenCoordinator().snapshot();
    on([&] {
        EXPECT_EQ(model->screenSnapshot(), screen);
        EXPECT_TRUE(model->notice());
    });
}

TEST_F(AppModelScreen, WindowReturnAndViewerRefusalsShowTheirTexts) {
    make();
    // No workspace, so no extended screen either.
    on([&] {
        model->previewWindowReturn();
        EXPECT_EQ(model->notice(), Strings::windowReturnRejectedInvalidScreen());
        // Nothing to confirm: no job.
        model->confirmWindowReturn();
    });
    EXPECT_EQ(runJobs(), 0u);
    hostWorkspace();
    on([&] {
        model->previewWindowReturn();
        EXPECT_EQ(model->notice(), Strings::windowReturnRejectedInvalidScreen());
        AppViewerPort(model->featureContext({})).openViewer();
        EXPECT_EQ(model->notice(), Strings::viewerRejectInvalidWorkspace()); // this computer hosts
        auto pending = WindowReturnSnapshot::idle();
        pending.operationID = "window-return-1";
        Access::setWindowReturn(*model, pending);
        model->cancelWindowReturn();
        EXPECT_EQ(model->windowReturnSnapshot(), service()->windowReturnSnapshot());
        // A confirmation of an operation the service no longer has: its text, from the pool.
        Access::setWindowReturn(*model, pending);
        Access::publishNotice(*model, std::nullopt);
        model->confirmWindowReturn();
        EXPECT_FALSE(model->notice());
    });
    EXPECT_EQ(runJobs(), 1u);
    on([&] { EXPECT_TRUE(model->notice()); });
}

using AppModelScreenWithoutService = AppModelFixture;

TEST_F(AppModelScreenWithoutService, OnlyTheWindowReturnCancelResets) {
    platform::writeFileAtomically(folder.path() / "identity", bytesOf("not a folder"));
    makeModel();
    ASSERT_FALSE(service());
    on([&] {
        auto pending = WindowReturnSnapshot::idle();
        pending.operationID = "window-return-1";
        Access::setWindowReturn(*model, pending);
        model->startScreen();
        model->stopScreen();
        model->previewWindowReturn();
        model->confirmWindowReturn();
        AppViewerPort(model->featureContext({})).openViewer();
        EXPECT_FALSE(model->notice());
        model->cancelWindowReturn();
        EXPECT_EQ(model->windowReturnSnapshot(), WindowReturnSnapshot::idle());
    });
}

// A host start that fails once begun (here its media may not be served on the
// loopback address the client reached it on) is told by the share card's cause;
// neither the stop-failure text nor the service's notice is laid over the card.
class AppModelScreenStart : public AppModelWithClient {};

TEST_F(AppModelScreenStart, AFailedStartIsToldByTheCardsCauseAloneAndCanBeTriedAgain) {
    ASSERT_NO_FATAL_FAILURE(activate());
    ASSERT_TRUE(eventually([&] { return service()->canStartHostScreen(); }, std::chrono::seconds(20)));
    const auto failed = [&] {
        return eventually(
            [&] {
                executor->runUntilIdle();
                return on([&] {
                    const auto& screen = model->screenSnapshot();
                    return screen && screen->phase == Phase::failed;
                });
            },
            std::chrono::seconds(30));
    };
    on([&] { model->startScreen(); });
    ASSERT_TRUE(failed());
    executor->runUntilIdle();
    on([&] {
        EXPECT_FALSE(model->notice()) << *model->notice();
        const auto& screen = model->screenSnapshot();
        ASSERT_TRUE(screen->lastError);
        // The card's detail is the classified cause, what the service's notice would have said.
        const auto reason = ScreenOrdinaryCopy::classify(*screen->lastError);
        EXPECT_EQ(ScreenStatusText::detail(screen, false),
                  AppModel::noticeText(WorkspaceNoticeKind::screenFailed(reason)));
        EXPECT_NE(ScreenStatusText::detail(screen, false), Strings::screenRejectStopOperationFailed());
    });

    // Failed is not locked: the same start can be made again, and again says nothing over the card.
    ASSERT_TRUE(service()->canStartHostScreen());
    on([&] { EXPECT_FALSE(model->screenSnapshot()->settingsLocked()); });
    on([&] { model->startScreen(); });
    ASSERT_TRUE(failed());
    executor->runUntilIdle();
    on([&] { EXPECT_FALSE(model->notice()); });

    // A screen failure the model did not start is still a notice.
    service()->emitNotice(
        WorkspaceNoticeKind::screenFailed(ScreenFailureReason::generic));
    executor->runUntilIdle();
    on([&] { EXPECT_EQ(model->notice(), Strings::screenFailureGeneric()); });
}

} // namespace
} // namespace app_model_screen_tests
} // namespace quandrel::testing
