// The model's service against a client service over 127.0.0.1: the roads a user
// sees, and incoming files taken without asking.

#include "AppModelClientSupport.hpp"
#include "Platform/Files/Files.hpp"
#include "Core/Discovery/DnsSdWorkspaceDiscovery+IdentityResolver.hpp"
#include "Core/FileTransfer/WorkspaceFileBinaryCodec.hpp"
#include "App/Text/Strings.hpp"
#include "Workspace/Discovery/Discovery.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quandrel::testing {
namespace app_model_end_to_end_tests {
namespace {

using Status = DesktopWorkspaceStatus;

class AppModelEndToEnd : public AppModelWithClientService {
protected:

    std::optional<Status> modelStatus() {
        executor->runUntilIdle();
        return on([&] {
            const auto& snapshot = model->workspaceSnapshot();
            return snapshot ? std::optional(snapshot->status) : std::nullopt;
        });
    }
    bool modelReaches(Status status) {
        return eventually([&] { return modelStatus() == status; }, std::chrono::seconds(10));
    }

    // The model's service, then a client service that asks it for a workspace.
    void connectClient(bool freshModel = true) {
        if (freshModel) {
            makeModel();
        }
        const auto host = service();
        ASSERT_TRUE(eventually([&] { return host->listenerPort().has_value(); }));
        const auto port = *host->listenerPort();
        // The host's channel offers no binary file chunks, so the client asks for none.
        makeClient(clientCapabilitiesWithoutBinaryChunks());
        const auto desktop = nearbyHost(*host, "127.0.0.1", port);
        ASSERT_TRUE(client->connect(desktop).applied());
    }

    void activate() {
        connectClient();
        ASSERT_TRUE(modelReaches(Status::incoming));
        ASSERT_TRUE(eventually([&] { return clientCoordinator->current().pairingChallenge.has_value(); }));
        on([&] {
            EXPECT_EQ(model->workspaceSnapshot()->pairingChallenge,
                      clientCoordinator->current().pairingChallenge);
        });
        ASSERT_TRUE(service()->allowIncomingRequest().applied());
        ASSERT_TRUE(eventually(
            [&] { return clientCoordinator->current().status == Status::awaitingClientConfirmation; }));
        ASSERT_TRUE(client->confirmPairingAsClient().applied());
        ASSERT_TRUE(modelReaches(Status::active));
        ASSERT_TRUE(eventually([&] { return clientCoordinator->current().status == Status::active; }));
    }

};

TEST_F(AppModelEndToEnd, ARequestIsShownWithItsCodeBecomesActiveWithOneJourneyAndEndsIdle) {
    activate();
    EXPECT_EQ(journeys->journeys(), 1);
    ASSERT_TRUE(client->endWorkspace().applied());
    EXPECT_TRUE(modelReaches(Status::idle));
    on([&] {
        // The client ended it: this computer, the host, is told who did.
        EXPECT_EQ(model->remoteHostEndedPeerName(), "Laptop");
        EXPECT_EQ(model->workspaceEndCause(), WorkspaceOutcomeCause::endedByPeer);
        ASSERT_TRUE(model->backgroundInformationalStatus().has_value());
        EXPECT_EQ(model->backgroundInformationalStatus()->kind, BackgroundInformationalKind::remoteEnd);
        EXPECT_EQ(model->backgroundInformationalStatus()->outcomeReason,
                  (WorkspaceOutcomeReason{WorkspaceOutcomeCause::endedByPeer, std::nullopt}));
        EXPECT_FALSE(model->notice().has_value());
    });
}

// The client quits: its end says so before its connection closes, and this computer's
// notices name the quit, not a lost connection.
TEST_F(AppModelEndToEnd, AClientThatQuitsIsNamedAsQuittingNotAsALostConnection) {
    activate();
    client->prepareForApplicationTermination();
    EXPECT_TRUE(modelReaches(Status::idle));
    on([&] {
        EXPECT_EQ(model->remoteHostEndedPeerName(), "Laptop");
        EXPECT_FALSE(model->workspaceDisconnectedPeerName().has_value());
        EXPECT_EQ(model->workspaceEndCause(), WorkspaceOutcomeCause::peerQuit);
        ASSERT_TRUE(model->backgroundInformationalStatus().has_value());
        EXPECT_EQ(model->backgroundInformationalStatus()->kind, BackgroundInformationalKind::remoteEnd);
        EXPECT_EQ(model->backgroundInformationalStatus()->outcomeReason,
                  (WorkspaceOutcomeReason{WorkspaceOutcomeCause::peerQuit, std::nullopt}));
    });
}

TEST_F(AppModelEndToEnd, TheModelAllowsOnceThroughItsCardAndItsOwnEndShowsNoEndCard) {
    connectClient();
    ASSERT_TRUE(modelReaches(Status::incoming));
    ASSERT_TRUE(eventually([&] { return clientCoordinator->current().pairingChallenge.has_value(); }));
    const auto approval = on([&] { return model->backgroundPresentation().approval; });
    ASSERT_TRUE(approval);
    ASSERT_EQ(approval->kind, BackgroundApprovalKind::workspace);
    EXPECT_EQ(approval->challenge, clientCoordinator->current().pairingChallenge);
    EXPECT_EQ(on([&] { return model->decideBackgroundApproval(*approval, true); }),
              BackgroundActionGateResult::applied);
    // The same card again: answered already, or no longer current; never a second allow.
    const auto again = on([&] { return model->decideBackgroundApproval(*approval, true); });
    EXPECT_TRUE(again == BackgroundActionGateResult::alreadyPerformed ||
                again == BackgroundActionGateResult::stale);
    ASSERT_TRUE(eventually(
        [&] { return clientCoordinator->current().status == Status::awaitingClientConfirmation; }));
    ASSERT_TRUE(client->confirmPairingAsClient().applied());
    ASSERT_TRUE(modelReaches(Status::active));
    on([&] { model->endWorkspace(); });
    EXPECT_TRUE(modelReaches(Status::idle));
    on([&] {
        EXPECT_FALSE(model->remoteHostEndedPeerName().has_value());
        EXPECT_FALSE(model->workspaceDisconnectedPeerName().has_value());
        EXPECT_FALSE(model->backgroundInformationalStatus().has_value());
        EXPECT_FALSE(model->notice().has_value());
    });
}

TEST_F(AppModelEndToEnd, ADeniedRequestIsApplied) {
    connectClient();
    ASSERT_TRUE(modelReaches(Status::incoming));
    const auto approval = on([&] { return model->backgroundPresentation().approval; });
    ASSERT_TRUE(approval);
    EXPECT_EQ(on([&] { return model->decideBackgroundApproval(*approval, false); }),
              BackgroundActionGateResult::applied);
    EXPECT_TRUE(modelReaches(Status::idle));
    on([&] { EXPECT_FALSE(model->notice().has_value()); });
}

TEST_F(AppModelEndToEnd, ATrustedComputerTakesTheSlotOfAStrangersUnansweredRequest) {
    activate(); // "Laptop" is paired and trusted both ways now
    ASSERT_TRUE(client->endWorkspace().applied());
    ASSERT_TRUE(modelReaches(Status::idle));
    ASSERT_TRUE(eventually([&] { return clientCoordinator->current().status == Status::idle; }));
    const auto host = service();
    const auto port = *host->listenerPort();

    // A stranger's computer asks, and nobody answers it.
    auto strangerCoordinator = std::make_shared<DesktopWorkspaceCoordinator>("mac-stranger", nullptr);
    WorkspaceServiceDependencies dependencies;
    dependencies.dnsSd = dnsSd;
    dependencies.diagnostics =
        std::make_shared<DiagnosticLog>(folder.path() / "stranger-logs" / "quandrel-apple.jsonl");
    auto stranger = WorkspaceService::make(
        DeviceIdentity{"mac-stranger", std::string(43, 's') + "=",
                                 std::chrono::system_clock::now()},
        "Stranger", strangerCoordinator,
        std::make_shared<TrustRegistry>(std::make_shared<KeychainTrustedDeviceStore>(
            std::make_shared<platform::InMemoryKeychain>())),
        30, clientCapabilitiesWithoutBinaryChunks(), {}, nullptr, {},
        channelConfiguration("mac-stranger", 0x78), nullptr, std::move(dependencies));
    auto direct = nearbyHost(*host, "127.0.0.1", port);
    direct.sessionTarget = "bridge-session://127.0.0.1:" + std::to_string(port);
    direct.dnsSdRoute.reset();
    direct.dnsSdConnection.reset();
    direct.discoveryRequestID.reset();
    direct.discoveryInstanceID.reset();
    ASSERT_TRUE(stranger->connect(direct).applied());
    const auto shownPeer = [&] {
        executor->runUntilIdle();
        return on([&]() -> std::string {
            const auto approval = model->backgroundPresentation().approval;
            return approval && approval->kind == BackgroundApprovalKind::workspace
                       ? approval->owner.clientDeviceID
                       : std::string();
        });
    };
    ASSERT_TRUE(eventually([&] { return shownPeer() == "mac-stranger"; }, std::chrono::seconds(10)));

    // What the model shows, each state once, in order.
    std::vector<std::pair<Status, std::string>> published;
    const auto record = [&] {
        const auto& snapshot = model->workspaceSnapshot();
        const std::pair<Status, std::string> seen{snapshot->status,
                                                  snapshot->peer ? snapshot->peer->deviceID() : ""};
        if (published.empty() || published.back() != seen) {
            published.push_back(seen);
        }
    };
    on([&] { model->setWillChange(record); });

    // The trusted laptop asks: its request is shown at once, the stranger's is withdrawn.
    ASSERT_TRUE(client->connect(nearbyHost(*host, "127.0.0.1", port)).applied());
    ASSERT_TRUE(eventually([&] { return shownPeer() == "mac-client"; }, std::chrono::seconds(10)));
    ASSERT_TRUE(eventually([&] { return strangerCoordinator->current().status == Status::idle; }));
    EXPECT_EQ(strangerCoordinator->current().lastOutcome, WorkspaceOutcome::failed);
    on([&] {
        model->setWillChange({});
        record();
        EXPECT_FALSE(model->workspaceSnapshot()->requiresPairing);
        EXPECT_EQ(published, (std::vector<std::pair<Status, std::string>>{{Status::incoming, "mac-stranger"},
                                                                          {Status::idle, ""},
                                                                          {Status::incoming, "mac-client"}}));
    });
    const auto approval = on([&] { return model->backgroundPresentation().approval; });
    ASSERT_TRUE(approval);
    EXPECT_EQ(on([&] { return model->decideBackgroundApproval(*approval, true); }),
              BackgroundActionGateResult::applied);
    EXPECT_TRUE(modelReaches(Status::active));
    EXPECT_TRUE(eventually([&] { return clientCoordinator->current().status == Status::active; }));

    stranger->setEventHandlers({}, {}, {}, {}, {}, {}, {}, {}, {});
    std::weak_ptr<WorkspaceService> released = stranger;
    stranger.reset();
    EXPECT_TRUE(eventually([&] { return released.expired(); }));
}

TEST_F(AppModelEndToEnd, AClientLostMidWorkspaceShowsRecoveringThenTheLocalEndWithTheLostConnectionCard) {
    activate();
    std::vector<Status> published;
    on([&] {
        model->setWillChange([&] {
            if (const auto& snapshot = model->workspaceSnapshot();
                snapshot && (published.empty() || published.back() != snapshot->status)) {
                published.push_back(snapshot->status);
            }
        });
    });
    releaseClient();
    ASSERT_TRUE(eventually([&] { return service()->coordinator().current().status == Status::recovering; }));
    ASSERT_TRUE(modelReaches(Status::idle));
    on([&] {
        model->setWillChange({});
        if (published.back() != model->workspaceSnapshot()->status) {
            published.push_back(model->workspaceSnapshot()->status);
        }
        EXPECT_EQ(model->workspaceDisconnectedPeerName(), "Laptop");
        // Its connection closed without an end: the other device's close, not the network's.
        EXPECT_EQ(model->workspaceEndCause(), WorkspaceOutcomeCause::peerClosed);
        ASSERT_TRUE(model->backgroundInformationalStatus().has_value());
        EXPECT_EQ(model->backgroundInformationalStatus()->kind,
                  BackgroundInformationalKind::connectionInterrupted);
    });
    EXPECT_EQ(published, (std::vector<Status>{Status::active, Status::recovering, Status::idle}));
}

TEST_F(AppModelEndToEnd, RestartingTheFirstRunEndsAnActiveWorkspaceAndCancelsAPendingRequest) {
    activate();
    on([&] { model->restartFirstRun(); });
    EXPECT_EQ(service()->coordinator().current().status, Status::idle);
    on([&] {
        EXPECT_EQ(model->workspaceSnapshot()->status, Status::idle);
        EXPECT_EQ(model->firstRunFlow().phase(), FirstRunFlow::Phase::consent);
        // Ended here on purpose: no lost-connection card.
        EXPECT_FALSE(model->workspaceDisconnectedPeerName().has_value());
    });
    ASSERT_TRUE(eventually([&] { return clientCoordinator->current().status == Status::idle; }));

    // A new request waiting for the host's answer is cancelled before the replay.
    releaseClient();
    executor->runUntilIdle();
    connectClient(false);
    ASSERT_TRUE(modelReaches(Status::incoming));
    on([&] { model->prepareForTutorialReplay(); });
    EXPECT_NE(service()->coordinator().current().status, Status::incoming);
    on([&] {
        EXPECT_NE(model->workspaceSnapshot()->status, Status::incoming);
        EXPECT_TRUE(model->firstRunFlow().isReplay());
    });
}

TEST_F(AppModelEndToEnd, QuickCameraSnapshotsPublishTheLatestAndStaleOnesAreDropped) {
    activate();
    executor->runUntilIdle();
    journeys->clear();
    auto requested = CameraSnapshot::idle();
    requested.phase = CameraPhase::requested;
    requested.operationID = "camera-1";
    requested.message = "Asked";
    auto starting = requested;
    starting.phase = CameraPhase::starting;
    const auto host = service();
    host->setCameraSnapshot(requested);
    host->setCameraSnapshot(starting);
    executor->runUntilIdle();
    on([&] { EXPECT_EQ(model->cameraSnapshot(), starting); });
    // Both were reported to the journey; only the one still current was published.
    EXPECT_EQ(journeys->calls(),
              (std::vector<std::string>{"request 1 camera-1 camera-1", "request 1 camera-1 camera-1"}));

    // Delivered just before the workspace ends: dropped.
    auto active = starting;
    active.phase = CameraPhase::active;
    std::vector<CameraSnapshot> published;
    on([&] { model->setWillChange([&] { published.push_back(model->cameraSnapshot()); }); });
    host->setCameraSnapshot(active);
    ASSERT_TRUE(host->endWorkspace().applied());
    executor->runUntilIdle();
    on([&] {
        model->setWillChange({});
        published.push_back(model->cameraSnapshot());
    });
    EXPECT_TRUE(std::find(published.begin(), published.end(), active) == published.end());
}

TEST_F(AppModelEndToEnd, AnOfferCarriedByABurstOfSnapshotsIsTakenOnceAndItsFilesArrive) {
    activate();
    on([&] { model->setConfirmIncomingFiles(false); });
    ASSERT_TRUE(eventually([&] {
        return service()->featureCoordinator().snapshot().capabilities.canSendFiles &&
               client->featureCoordinator().snapshot().capabilities.canSendFiles;
    }));
    const auto source = folder.path() / "sources" / "notes.txt";
    std::filesystem::create_directories(source.parent_path());
    platform::writeFileAtomically(source, bytesOf("seven bytes of news"));
    // The service's own snapshot of the offer waits on the executor with two more
    // deliveries of the same offer, as a busy connection thread would make them.
    ASSERT_EQ(client->sendFilesResult({source}, std::nullopt).kind, FileSendResult::Case::sent);
    const auto host = service();
    ASSERT_TRUE(eventually([&] {
        const auto files = host->featureCoordinator().snapshot().files;
        return files.phase == FilePhase::offered && files.receivedOffer.has_value();
    }));
    const auto handler = WorkspaceServiceTestAccess::featureHandler(*host);
    const auto offered = host->featureCoordinator().snapshot();
    handler(offered);
    handler(offered);
    const auto root = folder.path() / "Downloads" / "Zorvalis";
    ASSERT_TRUE(eventually(
        [&] {
            executor->runUntilIdle();
            return host->featureCoordinator().snapshot().files.phase == FilePhase::completed;
        },
        std::chrono::seconds(20)))
        << [&] {
               std::string dump;
               for (const auto& row : log->events()) {
                   dump += "host " + row.flow + "/" + row.eventName + " " + row.message + "\n";
               }
               for (const auto& row : clientLog->events()) {
                   dump += "client " + row.flow + "/" + row.eventName + " " + row.message + "\n";
               }
               return dump;
           }();
    executor->runUntilIdle();
    on([&] { EXPECT_FALSE(model->notice().has_value()) << *model->notice(); });
    EXPECT_EQ(platform::readFile(root / "notes.txt"), bytesOf("seven bytes of news"));
}

TEST_F(AppModelEndToEnd, AReceiveFolderReachedThroughALinkStillReceives) {
    const auto real = folder.path() / "real-downloads";
    const auto link = folder.path() / "linked-downloads";
    std::filesystem::create_directories(real);
    std::filesystem::create_directory_symlink(real, link);
    auto preferences = store->load();
    preferences.fileReceiveFolder = link.string();
    store->save(preferences);
    activate();
    on([&] { model->setConfirmIncomingFiles(false); });
    ASSERT_TRUE(eventually([&] {
        executor->runUntilIdle();
        return service()->featureCoordinator().snapshot().capabilities.canSendFiles &&
               client->featureCoordinator().snapshot().capabilities.canSendFiles;
    }));
    const auto source = folder.path() / "sources" / "linked.txt";
    std::filesystem::create_directories(source.parent_path());
    platform::writeFileAtomically(source, bytesOf("through a link"));
    ASSERT_EQ(client->sendFilesResult({source}, std::nullopt).kind, FileSendResult::Case::sent);
    const auto host = service();
    ASSERT_TRUE(eventually(
        [&] {
            executor->runUntilIdle();
            return host->featureCoordinator().snapshot().files.phase == FilePhase::completed;
        },
        std::chrono::seconds(20)));
    executor->runUntilIdle();
    on([&] { EXPECT_FALSE(model->notice().has_value()); });
    EXPECT_EQ(platform::readFile(real / "linked.txt"), bytesOf("through a link"));
}

} // namespace
} // namespace app_model_end_to_end_tests
} // namespace quandrel::testing

namespace quandrel::testing {
namespace app_model_end_to_end_tests {
namespace {

// A verified transfer counts for the journey only while the consent it was
// captured under still holds.
class AppModelVerifiedTransfer : public AppModelEndToEnd {
protected:
    // Sends one file from the client; the model takes it without asking. Returns
    // once the host finished it, with the verified event still waiting.
    void receiveOneFile() {
        on([&] { model->setConfirmIncomingFiles(false); });
        ASSERT_TRUE(eventually([&] {
            executor->runUntilIdle();
            return service()->featureCoordinator().snapshot().capabilities.canSendFiles &&
                   client->featureCoordinator().snapshot().capabilities.canSendFiles;
        }));
        const auto source = folder.path() / "sources" / "a.txt";
        std::filesystem::create_directories(source.parent_path());
        platform::writeFileAtomically(source, bytesOf("abc"));
        ASSERT_EQ(client->sendFilesResult({source}, std::nullopt).kind, FileSendResult::Case::sent);
        const auto host = service();
        ASSERT_TRUE(eventually([&] {
            executor->runUntilIdle();
            return host->featureCoordinator().snapshot().files.phase != FilePhase::idle &&
                   host->featureCoordinator().snapshot().files.phase != FilePhase::offered;
        }));
        // The service writes this row right after it reported the verified transfer.
        ASSERT_TRUE(eventually([&] { return !rows("files", "complete").empty(); }));
    }
    bool verifiedRecorded() const {
        const auto calls = journeys->calls();
        return std::any_of(calls.begin(), calls.end(),
                           [](const std::string& call) { return call.rfind("transferVerified ", 0) == 0; });
    }
};

TEST_F(AppModelVerifiedTransfer, IsRecordedUnderTheSameConsent) {
    analytics->setConsent(true);
    activate();
    receiveOneFile();
    EXPECT_TRUE(eventually([&] {
        executor->runUntilIdle();
        return verifiedRecorded();
    }));
}

TEST_F(AppModelVerifiedTransfer, IsNotRecordedAfterConsentWasWithdrawnAndGivenAgain) {
    analytics->setConsent(true);
    activate();
    receiveOneFile();
    analytics->setConsent(false);
    analytics->setConsent(true);
    executor->runUntilIdle();
    EXPECT_FALSE(verifiedRecorded());
}

// ---- Quit ----

TEST_F(AppModelEndToEnd, AQuitReleasesTheWorkspaceClosesTheListenerAndMarksACleanExit) {
    const auto stateFile = folder.path() / "quit-launch-state.json";
    launchStateStoreOverride = std::make_shared<LaunchStateStore>(stateFile);
    launchStateStoreOverride->beginLaunch(std::chrono::system_clock::now());
    activate();
    const auto port = *service()->listenerPort();

    std::optional<std::optional<std::string>> result;
    on([&] {
        model->prepareForApplicationTermination([&](std::optional<std::string> text) { result = text; });
    });
    ASSERT_TRUE(eventually([&] {
        executor->runUntilIdle();
        return result.has_value();
    }));
    EXPECT_EQ(*result, std::nullopt);
    EXPECT_FALSE(on([&] { return model->applicationTerminationPending(); }));
    // The peer loses its connection; nobody can connect any more.
    EXPECT_TRUE(eventually([&] { return clientCoordinator->current().status != Status::active; }));
    // The listener's cancel ends on its own queue, which a loaded machine may reach a
    // little after the teardown reported back.
    const auto connects = [port] {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return true;
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(port);
        target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0;
        ::close(fd);
        return connected;
    };
    EXPECT_TRUE(eventually([&] { return !connects(); }));

    std::vector<std::string> termination;
    for (const auto& row : rows("app", "termination")) {
        termination.push_back(row.message);
    }
    EXPECT_EQ(termination, (std::vector<std::string>{"started", "resources_released"}));
    EXPECT_EQ(rows("app", "termination")[0].details.at("workspace_status"), "active");

    on([&] { model->markCleanApplicationExit(); });
    ASSERT_EQ(rows("app", "clean_exit").size(), 1u);
    EXPECT_EQ(rows("app", "clean_exit")[0].message, "written");
    EXPECT_EQ(LaunchStateStore(stateFile).beginLaunch(std::chrono::system_clock::now()), std::nullopt);
}

} // namespace
} // namespace app_model_end_to_end_tests
} // namespace quandrel::testing
