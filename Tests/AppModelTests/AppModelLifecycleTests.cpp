// Termination, lifecycle facts, the idle-sleep inhibitor, permissions, settings
// pages and starting at login, over a real service on a manual executor.

#include "AppModelTestSupport.hpp"
#include "App/Text/Strings.hpp"
#include "WorkspaceTests/Connectivity/WorkspaceServiceTestAccess.hpp"

#include <condition_variable>
#include <fstream>
#include <thread>

namespace quandrel::testing {
namespace app_model_lifecycle_tests {
namespace {

using Status = DesktopWorkspaceStatus;
using Access = AppModelTestAccess;
using ServiceAccess = WorkspaceServiceTestAccess;
using Phase = ScreenPhase;

const std::string keepAwake =
    "Zorvalis | Zorvalis keeps an active screen or camera session connected while allowing display sleep.";

DesktopWorkspaceSnapshot hostWorkspace(Status status,
                                          DesktopWorkspaceRole role = DesktopWorkspaceRole::host) {
    DesktopWorkspaceSnapshot snapshot;
    snapshot.status = status;
    snapshot.localRole = role;
    snapshot.localDeviceID = "mac-local";
    snapshot.peer = WorkspacePeer("tablet-1", "Tablet", WorkspacePlatform::iPadOS);
    snapshot.hostDeviceID = "mac-local";
    snapshot.clientDeviceID = "tablet-1";
    snapshot.requestID = "r1";
    snapshot.endpoint = hostEndpoint();
    snapshot.sessionID = "session-1";
    snapshot.connectionInstanceID = "connection-1";
    return snapshot;
}

ScreenSnapshot screen(Phase phase, std::optional<std::string> mode = std::nullopt) {
    ScreenSnapshot snapshot;
    snapshot.phase = phase;
    if (mode) {
        snapshot.offer = ScreenOfferFrame{};
        snapshot.offer->mode = *mode;
    }
    return snapshot;
}

class AppModelLifecycle : public AppModelFixture {
protected:
    // Runs the quit and returns what the completion was given.
    std::optional<std::optional<std::string>> quit() {
        auto result = std::make_shared<std::optional<std::optional<std::string>>>();
        on([&] {
            model->prepareForApplicationTermination(
                [result](std::optional<std::string> text) { *result = text; });
        });
        executor->runUntilIdle();
        return *result;
    }
    std::vector<std::string> results(std::string_view event) const {
        std::vector<std::string> found;
        for (const auto& row : rows("app", event)) {
            found.push_back(row.message);
        }
        return found;
    }
    bool pending() {
        return on([&] { return model->applicationTerminationPending(); });
    }
    // The next model's service writes to a log of its own.
    void freshLog(const std::string& name) {
        log = std::make_shared<DiagnosticLog>(folder.path() / "logs" / (name + ".jsonl"));
    }
};

// ---- Termination ----

TEST_F(AppModelLifecycle, AQuitWithNoSnapshotsReportsUnavailableAndReleasesEverything) {
    makeModel();
    // A listener still coming up when the quit begins may report itself ready afterwards.
    ASSERT_TRUE(eventually([&] { return service()->listenerPort().has_value(); }));
    on([&] {
        Access::setWorkspace(*model, std::nullopt);
        Access::setScreen(*model, std::nullopt);
    });
    std::optional<std::optional<std::string>> result;
    on([&] {
        model->prepareForApplicationTermination([&](std::optional<std::string> text) { result = text; });
        EXPECT_TRUE(model->applicationTerminationPending());
    });
    executor->runUntilIdle();
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, std::nullopt);
    EXPECT_FALSE(pending());
    const auto started = rows("app", "termination");
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[0].message, "started");
    EXPECT_EQ(started[0].details.at("workspace_status"), "unavailable");
    EXPECT_EQ(started[0].details.at("screen_phase"), "unavailable");
    EXPECT_EQ(started[0].sessionId, "none");
    EXPECT_EQ(started[0].correlationId, "none");
    EXPECT_EQ(started[1].message, "resources_released");
    EXPECT_EQ(started[1].level, "INFO");
    EXPECT_EQ(started[1].details.at("reason_code"), "normal_quit");
    EXPECT_EQ(service()->availability(), ServiceAvailability::stopped);
}

TEST_F(AppModelLifecycle, AFailedReleaseGivesItsTextAndTheOtherReleaseIsStillAttempted) {
    const std::string signatureText =
        "The signature preview could not be released safely. Stay in the app and "
        "try quitting again. If this repeats, report the problem with new logs.";
    const std::string sharingText = "Sharing resources could not be released safely. Stay in the app and try "
                                    "quitting again. If this repeats, report the problem with new logs.";
    struct Case {
        const char* name;
        bool screenFails;
        bool signatureFails;
        std::optional<std::string> text;
    };
    const std::vector<Case> cases = {
        {"screen", true, false, sharingText},
        {"signature", false, true, signatureText},
        {"both", true, true, sharingText},
        {"neither", false, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        freshLog(c.name);
        makeModel();
        on([&] { Access::setWorkspace(*model, hostWorkspace(Status::active)); });
        auto attempts = std::make_shared<std::vector<std::string>>();
        ServiceAccess::replaceQuitReleases(
            *service(),
            [attempts, fails = c.screenFails] {
                attempts->push_back("screen");
                if (fails) {
                    throw std::runtime_error("display still present");
                }
            },
            [attempts, fails = c.signatureFails] {
                attempts->push_back("signature");
                if (fails) {
                    throw std::runtime_error("region stream still open");
                }
            });
        const auto result = quit();
        ASSERT_TRUE(result);
        EXPECT_EQ(*result, c.text);
        // The quit's own two releases come last, each attempted whatever the other did.
        ASSERT_GE(attempts->size(), 2u);
        EXPECT_EQ(std::vector<std::string>(attempts->end() - 2, attempts->end()),
                  (std::vector<std::string>{"screen", "signature"}));
        EXPECT_FALSE(pending());
        const auto termination = rows("app", "termination");
        ASSERT_EQ(termination.size(), 2u);
        EXPECT_EQ(termination[0].message, "started");
        EXPECT_EQ(termination[0].details.at("workspace_status"), "active");
        EXPECT_EQ(termination[0].sessionId, "session-1");
        EXPECT_EQ(termination[0].correlationId, "r1");
        if (c.text) {
            EXPECT_EQ(termination[1].message, "resource_release_failed");
            EXPECT_EQ(termination[1].level, "ERROR");
            EXPECT_EQ(termination[1].details.at("reason_code"), "resource_teardown_failed");
        } else {
            EXPECT_EQ(termination[1].message, "resources_released");
        }
        EXPECT_TRUE(on([&] { return !model->notice().has_value(); })); // the caller shows the text
        release();
        model.reset();
    }
}

TEST_F(AppModelLifecycle, WithoutAServiceTheQuitReturnsNothingAndOnlyTheMarkerIsWritten) {
    withoutService = true;
    const auto stateFile = folder.path() / "launch-state.json";
    launchStateStoreOverride = std::make_shared<LaunchStateStore>(stateFile);
    EXPECT_FALSE(launchStateStoreOverride->beginLaunch(std::chrono::system_clock::now()));
    makeModel();
    ASSERT_FALSE(service());
    const auto result = quit();
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, std::nullopt);
    EXPECT_FALSE(pending());
    on([&] { model->markCleanApplicationExit(); });
    EXPECT_TRUE(log->events().empty());
    // The next launch finds a clean exit.
    EXPECT_EQ(LaunchStateStore(stateFile).beginLaunch(std::chrono::system_clock::now()), std::nullopt);
}

TEST_F(AppModelLifecycle, TheCleanExitMarkerRowsSayWhetherItWasWritten) {
    const auto stateFile = folder.path() / "launch-state.json";
    struct Case {
        const char* name;
        std::function<void(LaunchStateStore&)> prepare;
        bool written;
    };
    const std::vector<Case> cases = {
        {"this launch",
         [](LaunchStateStore& store) { store.beginLaunch(std::chrono::system_clock::now()); }, true},
        // The model's start-up begins the launch it later marks.
        {"the launch the model began", [](LaunchStateStore&) {}, true},
        {"file missing",
         [&](LaunchStateStore& store) {
             store.beginLaunch(std::chrono::system_clock::now());
             std::filesystem::remove(stateFile);
         },
         false},
        {"another schema",
         [&](LaunchStateStore& store) {
             store.beginLaunch(std::chrono::system_clock::now());
             std::ofstream(stateFile)
                 << R"({"schema":"other.v9","launchID":"x","startedAtUTC":"2026-01-01T00:00:00Z","cleanExit":false})";
         },
         false},
        {"another launch",
         [&](LaunchStateStore& store) {
             store.beginLaunch(std::chrono::system_clock::now());
             LaunchStateStore(stateFile).beginLaunch(std::chrono::system_clock::now());
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(stateFile);
        freshLog(c.name);
        auto store = std::make_shared<LaunchStateStore>(stateFile);
        launchStateStoreOverride = store;
        makeModel();
        c.prepare(*store);
        on([&] { model->markCleanApplicationExit(); });
        const std::string word = c.written ? "written" : "write_failed";
        const std::string level = c.written ? "INFO" : "ERROR";
        const auto marker = rows("app", "clean_exit_marker");
        const auto exit = rows("app", "clean_exit");
        ASSERT_EQ(marker.size(), 1u);
        ASSERT_EQ(exit.size(), 1u);
        EXPECT_EQ(marker[0].message, word);
        EXPECT_EQ(marker[0].level, level);
        EXPECT_EQ(marker[0].details.at("reason_code"), "normal_quit");
        EXPECT_EQ(exit[0].message, word);
        EXPECT_EQ(exit[0].level, level);
        EXPECT_EQ(exit[0].details.at("result_code"), word);
        release();
        model.reset();
    }
}

// The quit has no time-out; a teardown still running after 10 s leaves one warning.
TEST_F(AppModelLifecycle, ASlowTeardownLeavesOneWarningAtTenSecondsAndStillFinishes) {
    std::vector<std::thread> workers;
    dispatchGlobal = [&workers](platform::QualityOfService, platform::DispatchWork work) {
        workers.emplace_back(std::move(work));
    };
    makeModel();
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool entered = false;
        bool open = false;
    };
    auto gate = std::make_shared<Gate>();
    ServiceAccess::replaceQuitReleases(
        *service(),
        [gate] {
            std::unique_lock lock(gate->mutex);
            gate->entered = true;
            gate->changed.notify_all();
            gate->changed.wait(lock, [&] { return gate->open; });
        },
        [] {});
    std::optional<std::optional<std::string>> result;
    on([&] {
        model->prepareForApplicationTermination([&](std::optional<std::string> text) { result = text; });
    });
    {
        std::unique_lock lock(gate->mutex);
        ASSERT_TRUE(gate->changed.wait_for(lock, std::chrono::seconds(30), [&] { return gate->entered; }));
    }
    executor->advance(9.9);
    EXPECT_TRUE(results("termination") == std::vector<std::string>{"started"});
    executor->advance(0.2);
    EXPECT_EQ(results("termination"), (std::vector<std::string>{"started", "teardown_still_running"}));
    const auto warning = rows("app", "termination").back();
    EXPECT_EQ(warning.level, "WARN");
    EXPECT_EQ(warning.details.at("reason_code"), "teardown_slow");
    executor->advance(60);
    EXPECT_EQ(results("termination").size(), 2u); // one only
    EXPECT_FALSE(result);
    EXPECT_TRUE(pending());
    {
        std::lock_guard lock(gate->mutex);
        gate->open = true;
    }
    gate->changed.notify_all();
    EXPECT_TRUE(eventually([&] {
        executor->runUntilIdle();
        return result.has_value();
    }));
    for (auto& worker : workers) {
        worker.join();
    }
    EXPECT_EQ(*result, std::nullopt);
    EXPECT_FALSE(pending());
    EXPECT_EQ(results("termination"),
              (std::vector<std::string>{"started", "teardown_still_running", "resources_released"}));
}

TEST_F(AppModelLifecycle, AQuickTeardownLeavesNoWarning) {
    makeModel();
    ASSERT_TRUE(quit());
    executor->advance(30);
    EXPECT_EQ(results("termination"), (std::vector<std::string>{"started", "resources_released"}));
}

// ---- Lifecycle facts ----

TEST_F(AppModelLifecycle, VisibilityAndForegroundPublishOnChangeAndWriteTheirRows) {
    makeModel();
    on([&] { Access::setWorkspace(*model, hostWorkspace(Status::active)); });
    const int before = willChanges;
    on([&] {
        model->setMainWindowVisible(true);
        model->setMainWindowVisible(true);
        model->setAppInForeground(true);
    });
    EXPECT_EQ(willChanges, before);
    EXPECT_TRUE(log->events().empty() || rows("app", "main_window_visibility").empty());

    on([&] {
        model->setMainWindowVisible(false);
        model->setMainWindowVisible(false);
    });
    EXPECT_EQ(willChanges, before + 1);
    EXPECT_FALSE(on([&] { return model->isMainWindowVisible(); }));
    EXPECT_EQ(results("main_window_visibility"), std::vector<std::string>{"hidden"});
    EXPECT_EQ(rows("app", "main_window_visibility")[0].details.at("presentation_only"), "true");
    EXPECT_EQ(rows("app", "main_window_visibility")[0].sessionId, "session-1");
    EXPECT_EQ(results("app_background"), std::vector<std::string>{"window_hidden"});
    EXPECT_EQ(rows("app", "app_background")[0].details.at("reason_code"), "window_hidden");
    on([&] { model->setMainWindowVisible(true); });
    EXPECT_EQ(results("main_window_visibility"), (std::vector<std::string>{"hidden", "visible"}));
    EXPECT_EQ(results("app_background").size(), 1u);

    on([&] {
        model->setAppInForeground(false);
        model->setAppInForeground(true);
    });
    EXPECT_EQ(results("app_foreground_state"), (std::vector<std::string>{"background", "foreground"}));
    EXPECT_EQ(results("app_inactive"), std::vector<std::string>{"inactive"});
    EXPECT_EQ(rows("app", "app_inactive")[0].details.at("reason_code"), "app_deactivated");
    EXPECT_EQ(results("app_foreground"), std::vector<std::string>{"foreground"});
    EXPECT_EQ(rows("app", "app_foreground")[0].details.at("reason_code"), "app_activated");

    on([&] { model->recordReopenRequest(false); });
    ASSERT_EQ(results("reopen_requested"), std::vector<std::string>{"received"});
    EXPECT_EQ(rows("app", "reopen_requested")[0].details.at("previous_visibility_state"), "hidden");
}

TEST_F(AppModelLifecycle, OnlyTheActiveScenePhaseRefreshesPermissionsAndTheLoginItem) {
    makeModel();
    on([&] { Access::setWorkspace(*model, std::nullopt); });
    const int probes = system->with([](SystemDouble& s) { return s.screenProbes; });
    on([&] { model->appScenePhaseChanged("inactive"); });
    EXPECT_EQ(system->with([](SystemDouble& s) { return s.screenProbes; }), probes);
    auto phaseRows = rows("app", "scene_phase_changed");
    ASSERT_EQ(phaseRows.size(), 1u);
    EXPECT_EQ(phaseRows[0].message, "inactive");
    EXPECT_EQ(phaseRows[0].details.at("scene_phase"), "inactive");
    EXPECT_EQ(phaseRows[0].details.at("workspace_status"), "unavailable");
    EXPECT_EQ(on([&] { return model->launchAtLoginSnapshot().state; }), LaunchAtLoginState::disabled);

    on([&] {
        Access::setWorkspace(*model, hostWorkspace(Status::active));
        model->appScenePhaseChanged("active");
    });
    EXPECT_GT(system->with([](SystemDouble& s) { return s.screenProbes; }), probes);
    // The recording controller has no item: the status read says unavailable.
    EXPECT_EQ(on([&] { return model->launchAtLoginSnapshot().state; }), LaunchAtLoginState::unavailable);
    phaseRows = rows("app", "scene_phase_changed");
    ASSERT_EQ(phaseRows.size(), 2u);
    EXPECT_EQ(phaseRows[1].details.at("workspace_status"), "active");
}

TEST_F(AppModelLifecycle, WithoutAServiceFactsArePublishedAndNoRowIsWritten) {
    withoutService = true;
    makeModel();
    on([&] {
        model->setMainWindowVisible(false);
        model->setAppInForeground(false);
        model->appScenePhaseChanged("active");
        model->recordReopenRequest(true);
        EXPECT_FALSE(model->isMainWindowVisible());
        EXPECT_FALSE(model->isAppInForeground());
    });
    EXPECT_TRUE(log->events().empty());
}

// ---- Idle-sleep inhibitor ----

TEST_F(AppModelLifecycle, AHostedScreenHoldsOneInhibitorUntilItStops) {
    makeModel();
    const auto held = [&] { return system->with([](SystemDouble& s) { return s.held; }); };
    on([&] {
        Access::setWorkspace(*model, hostWorkspace(Status::active));
        Access::setScreen(*model, screen(Phase::active, "mirror"));
        model->updateIdleSleepAssertion();
        model->updateIdleSleepAssertion();
        EXPECT_TRUE(model->idleSleepAssertionActive());
    });
    EXPECT_EQ(held(), 1);
    EXPECT_EQ(system->with([](SystemDouble& s) { return s.reasons; }), std::vector<std::string>{keepAwake});

    struct Case {
        const char* name;
        DesktopWorkspaceSnapshot workspace;
        ScreenSnapshot screen;
        bool wanted;
    };
    const std::vector<Case> cases = {
        {"starting", hostWorkspace(Status::active), screen(Phase::starting), true},
        {"degraded", hostWorkspace(Status::active), screen(Phase::degraded), true},
        {"stopping", hostWorkspace(Status::active), screen(Phase::stopping), true},
        {"stopped", hostWorkspace(Status::active), screen(Phase::stopped), false},
        {"failed", hostWorkspace(Status::active), screen(Phase::failed), false},
        {"viewing the peer", hostWorkspace(Status::active, DesktopWorkspaceRole::client),
         screen(Phase::active), false},
        {"recovering", hostWorkspace(Status::recovering), screen(Phase::active), false},
    };
    for (const auto& c : cases) {
        on([&] {
            Access::setWorkspace(*model, c.workspace);
            Access::setScreen(*model, c.screen);
            model->updateIdleSleepAssertion();
            EXPECT_EQ(model->idleSleepAssertionActive(), c.wanted) << c.name;
        });
        EXPECT_EQ(held(), c.wanted ? 1 : 0) << c.name;
    }
}

TEST_F(AppModelLifecycle, AFailedAcquisitionStaysInactiveAndIsRetriedAndTheModelsEndReleases) {
    system->with([](SystemDouble& s) { return s.acquireFails = true; });
    makeModel();
    on([&] {
        Access::setWorkspace(*model, hostWorkspace(Status::active));
        Access::setScreen(*model, screen(Phase::active));
        model->updateIdleSleepAssertion();
        EXPECT_FALSE(model->idleSleepAssertionActive());
    });
    system->with([](SystemDouble& s) { return s.acquireFails = false; });
    on([&] {
        model->updateIdleSleepAssertion();
        EXPECT_TRUE(model->idleSleepAssertionActive());
    });
    EXPECT_EQ(system->with([](SystemDouble& s) { return s.reasons.size(); }), 2u);
    EXPECT_EQ(system->with([](SystemDouble& s) { return s.held; }), 1);
    release();
    model.reset();
    EXPECT_EQ(system->with([](SystemDouble& s) { return s.held; }), 0);
    EXPECT_EQ(system->with([](SystemDouble& s) { return s.releases; }), 1);
}

// A received camera counts only while the published workspace and camera are the
// service's current ones and the camera is starting, active or paused.
TEST_F(AppModelLifecycle, AReceivedCameraHoldsTheInhibitorOnlyWhileCurrentAndLive) {
    makeModel();
    const auto svc = service();
    auto& coordinator = svc->coordinator();
    coordinator.receiveIncomingRequest(WorkspacePeer("tablet-1", "Tablet", WorkspacePlatform::iPadOS),
                                       hostEndpoint(on([&] { return model->identity()->deviceID; })), "r1",
                                       false, std::nullopt);
    coordinator.approveIncomingRequest("r1");
    if (coordinator.current().status != Status::active) {
        coordinator.observeClientConfirmation("r1");
    }
    auto current = coordinator.current();
    ASSERT_EQ(current.status, Status::active);
    on([&] { Access::setWorkspace(*model, current); });

    const auto camera = [](CameraPhase phase, std::optional<std::string> operation = "camera-1") {
        auto snapshot = CameraSnapshot::idle();
        snapshot.phase = phase;
        snapshot.operationID = std::move(operation);
        return snapshot;
    };
    struct Case {
        const char* name;
        CameraSnapshot snapshot;
        bool wanted;
    };
    const std::vector<Case> cases = {
        {"starting", camera(CameraPhase::starting), true},
        {"paused", camera(CameraPhase::paused), true},
        {"requested", camera(CameraPhase::requested), false},
        {"active", camera(CameraPhase::active), true},
        {"no operation", camera(CameraPhase::active, std::nullopt), false},
        {"stopped", camera(CameraPhase::stopped), false},
    };
    for (const auto& c : cases) {
        // Through the service's camera handler, as a camera change arrives.
        ServiceAccess::setCameraSnapshot(*svc, c.snapshot);
        executor->runUntilIdle();
        EXPECT_EQ(on([&] { return model->idleSleepAssertionActive(); }), c.wanted) << c.name;
    }

    // A published camera the service no longer reports is not live.
    ServiceAccess::setCameraSnapshot(*svc, camera(CameraPhase::active));
    executor->runUntilIdle();
    on([&] {
        Access::setCamera(*model, camera(CameraPhase::active, "camera-old"));
        model->updateIdleSleepAssertion();
        EXPECT_FALSE(model->idleSleepAssertionActive());
        Access::setCamera(*model, camera(CameraPhase::active));
        model->updateIdleSleepAssertion();
        EXPECT_TRUE(model->idleSleepAssertionActive());
    });

    // The control connection lost: only a retained screen broadcast keeps it live.
    coordinator.markConnectionLost(*current.sessionID, *current.connectionInstanceID);
    const auto recovering = coordinator.current();
    ASSERT_EQ(recovering.status, Status::recovering);
    on([&] {
        Access::setWorkspace(*model, recovering);
        model->updateIdleSleepAssertion();
        EXPECT_FALSE(model->idleSleepAssertionActive());
    });
    ServiceAccess::retainScreenBroadcast(*svc, WorkspaceCameraRequest{}, "stream-1");
    on([&] {
        model->updateIdleSleepAssertion();
        EXPECT_TRUE(model->idleSleepAssertionActive());
    });
    // A published workspace that is not the coordinator's current one is not live.
    on([&] {
        auto stale = recovering;
        stale.requestID = "r0";
        Access::setWorkspace(*model, stale);
        model->updateIdleSleepAssertion();
        EXPECT_FALSE(model->idleSleepAssertionActive());
    });
}

// ---- Permissions and settings ----

TEST_F(AppModelLifecycle, TheFirstPressProbesAndTheSecondOpensThePaneAlsoAfterARestart) {
    makeModel();
    const auto opened = [&] { return system->with([](SystemDouble& s) { return s.opened; }); };
    on([&] {
        model->requestScreenPermission();
        model->requestAccessibilityPermission();
        EXPECT_TRUE(model->screenPermissionPrompted());
        EXPECT_TRUE(model->accessibilityPermissionPrompted());
    });
    EXPECT_TRUE(opened().empty());
    EXPECT_TRUE(defaults->boolValue("MacPermissions.ScreenRecordingPrompted"));
    EXPECT_TRUE(defaults->boolValue("MacPermissions.AccessibilityPrompted"));

    release();
    model.reset();
    system->with([](SystemDouble& s) { return s.openSucceeds = false; });
    makeModel();
    on([&] {
        EXPECT_TRUE(model->screenPermissionPrompted());
        model->requestScreenPermission();
        EXPECT_EQ(model->notice(), Strings::settingsPermissionOpenSettingsFailed());
        Access::publishNotice(*model, std::nullopt);
        model->requestAccessibilityPermission();
        EXPECT_EQ(model->notice(), Strings::settingsPermissionOpenSettingsFailed());
    });
    EXPECT_EQ(opened(),
              (std::vector<std::string>{
                  "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture",
                  "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility"}));
}

TEST_F(AppModelLifecycle, ARefreshLogsOneRowPerChangeAndCameraAccessClearsTheRecovery) {
    makeModel();
    on([&] { model->refreshPermissionStatus(); });
    EXPECT_TRUE(rows("app", "permission_state_changed").empty());

    system->with([](SystemDouble& s) { return s.accessibility = true; });
    on([&] {
        model->refreshPermissionStatus();
        model->refreshPermissionStatus();
        EXPECT_TRUE(model->hasAccessibilityPermission());
    });
    auto changed = rows("app", "permission_state_changed");
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].message, "observed");
    EXPECT_EQ(changed[0].details.at("accessibility_permission_state"), "allowed");
    EXPECT_EQ(changed[0].details.at("screen_permission_state"), "allowed");
    EXPECT_EQ(changed[0].details.at("camera_permission_state"), "allowed");

    // Camera access already granted: the recovery sheet closes with no flag change.
    on([&] {
        model->setCameraPermissionRecoveryPresented(true);
        model->refreshPermissionStatus();
        EXPECT_FALSE(model->cameraPermissionRecoveryPresented());
    });
    EXPECT_EQ(rows("app", "permission_state_changed").size(), 1u);

    system->with([](SystemDouble& s) { return s.camera = 2; });
    on([&] {
        model->setCameraPermissionRecoveryPresented(true);
        model->refreshPermissionStatus();
        EXPECT_TRUE(model->cameraPermissionRecoveryPresented());
        EXPECT_FALSE(model->hasCameraPermission());
    });
    changed = rows("app", "permission_state_changed");
    ASSERT_EQ(changed.size(), 2u);
    EXPECT_EQ(changed[1].details.at("camera_permission_state"), "denied");
}

TEST_F(AppModelLifecycle, DisplaySettingsOpenOnlyForALiveExtendedShare) {
    makeModel();
    struct Case {
        const char* name;
        std::optional<ScreenSnapshot> snapshot;
        bool opens;
    };
    const std::vector<Case> cases = {
        {"no snapshot", std::nullopt, false},
        {"mirroring", screen(Phase::active, "mirror"), false},
        {"starting", screen(Phase::starting, "extend"), false},
        {"stopped", screen(Phase::stopped, "extend"), false},
        {"no offer", screen(Phase::active), false},
        {"Extend", screen(Phase::active, "Extend"), false},
        {"active", screen(Phase::active, "extend"), true},
        {"degraded", screen(Phase::degraded, "extend"), true},
    };
    for (const auto& c : cases) {
        system->with([](SystemDouble& s) {
            s.opened.clear();
            return 0;
        });
        on([&] {
            Access::setScreen(*model, c.snapshot);
            model->openDisplayArrangementSettings();
            EXPECT_FALSE(model->notice().has_value()) << c.name;
        });
        const auto opened = system->with([](SystemDouble& s) { return s.opened; });
        EXPECT_EQ(opened.size(), c.opens ? 1u : 0u) << c.name;
        if (c.opens) {
            EXPECT_EQ(opened[0], "x-apple.systempreferences:com.apple.Displays-Settings.extension");
        }
    }
    system->with([](SystemDouble& s) { return s.openSucceeds = false; });
    on([&] {
        model->openDisplayArrangementSettings();
        EXPECT_EQ(model->notice(), Strings::screenArrangementOpenFailed());
        Access::publishNotice(*model, std::nullopt);
        model->openLoginItemsSettings();
        EXPECT_EQ(model->notice(), Strings::settingsLoginItemsOpenFailed());
    });
    EXPECT_EQ(system->with([](SystemDouble& s) { return s.opened.back(); }),
              "x-apple.systempreferences:com.apple.LoginItems-Settings.extension");
}

// ---- Starting at login, over the autostart entry ----

class AppModelLoginItem : public AppModelLifecycle {
protected:
    void SetUp() override {
        AppModelLifecycle::SetUp();
        launcher = folder.path() / "bin" / "QuandrelMacLoginItem";
        std::filesystem::create_directories(launcher.parent_path());
        std::ofstream(launcher) << "#!/bin/sh\nexit 0\n";
        std::filesystem::permissions(launcher, std::filesystem::perms::owner_all);
        launchAtLogin = std::make_shared<LaunchAtLoginController>(
            platform::LoginItem(std::string(applicationDesktopId), launcher));
    }
    std::filesystem::path entry() const {
        return folder.path() / "config" / "autostart" / "com.vornik.quandrel.desktop";
    }
    std::filesystem::path launcher;
};

TEST_F(AppModelLoginItem, TheSwitchRegistersAndTheRefreshReadsWithoutWriting) {
    makeModel();
    on([&] {
        model->setLaunchAtLoginRequested(true);
        EXPECT_EQ(model->launchAtLoginSnapshot(),
                  (LaunchAtLoginSnapshot{LaunchAtLoginState::enabled, {}}));
        EXPECT_TRUE(model->appPreferences().launchAtLoginRequested);
    });
    EXPECT_TRUE(std::filesystem::exists(entry()));
    EXPECT_TRUE(store->load().launchAtLoginRequested);

    std::filesystem::remove(entry());
    on([&] {
        model->refreshLaunchAtLoginStatus();
        EXPECT_EQ(model->launchAtLoginSnapshot().state, LaunchAtLoginState::disabled);
    });
    EXPECT_FALSE(std::filesystem::exists(entry()));
    std::filesystem::remove(launcher);
    on([&] {
        model->refreshLaunchAtLoginStatus();
        EXPECT_EQ(model->launchAtLoginSnapshot().state, LaunchAtLoginState::unavailable);
    });
}

TEST_F(AppModelLoginItem, AFailedRegistrationIsPublishedWithItsTextAndTheWishIsKept) {
    std::filesystem::create_directories(folder.path() / "config");
    std::ofstream(folder.path() / "config" / "autostart") << "not a folder";
    makeModel();
    on([&] {
        model->setLaunchAtLoginRequested(true);
        const auto snapshot = model->launchAtLoginSnapshot();
        EXPECT_EQ(snapshot.state, LaunchAtLoginState::failed);
        ASSERT_TRUE(snapshot.detail);
        EXPECT_NE(snapshot.detail->find(std::strerror(ENOTDIR)), std::string::npos) << *snapshot.detail;
        EXPECT_TRUE(model->appPreferences().launchAtLoginRequested);
    });
    EXPECT_TRUE(store->load().launchAtLoginRequested);
}

} // namespace
} // namespace app_model_lifecycle_tests
} // namespace quandrel::testing

namespace quandrel::testing {
namespace app_model_lifecycle_tests {
namespace {

// ---- The system's own permission facts ----

TEST(AppModelPermissionFacts, WithoutADisplayNeitherScreenNorPointerControlIsAllowed) {
    std::optional<std::string> saved;
    if (const char* display = std::getenv("DISPLAY")) {
        saved = display;
    }
    ::unsetenv("DISPLAY");
    EXPECT_FALSE(standardScreenCaptureAllowed());
    EXPECT_FALSE(standardAccessibilityAllowed());
    if (saved) {
        ::setenv("DISPLAY", saved->c_str(), 1);
    }
}

TEST(AppModelPermissionFactsOnX11, AnXServerWithXTestAllowsScreenAndPointerControl) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr);
    EXPECT_TRUE(standardScreenCaptureAllowed());
    EXPECT_TRUE(standardAccessibilityAllowed());
}

} // namespace
} // namespace app_model_lifecycle_tests
} // namespace quandrel::testing
