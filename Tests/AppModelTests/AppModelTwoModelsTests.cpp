// Two application models find, pair with, end and ask each other again through
// the model's operations alone, over one in-memory DNS-SD and real connections
// between 198.18.0.1 and 198.18.0.2 (a nearby desktop on a loopback address is
// refused), inside the namespace scripts/run-in-veth-netns makes.

#include "AppModelTestSupport.hpp"
#include "Core/Discovery/DnsSdWorkspaceDiscovery+IdentityResolver.hpp"
#include "CoreTests/Discovery/DnsSdDiscoveryTestSupport.hpp"
#include "App/Bridge/HomeSheetModelPort.hpp"
#include "App/Model/Camera/AppCameraPort.hpp"
#include "App/Model/Clipboard/AppClipboardPort.hpp"
#include "App/Model/Files/AppFilesPort.hpp"
#include "App/Text/Strings.hpp"
#include "App/ViewModels/Home/HomeView.hpp"
#include "Workspace/Camera/CameraExtensionProcessSystem.hpp"
#include "Workspace/Camera/CameraSinkPublisher.hpp"
#include "TestSupport/CameraExtensionProcessSupport.hpp"

#include "Platform/Camera/Camera.hpp"
#include "Platform/Core/Bytes.hpp"
#include "Platform/Crypto/Crypto.hpp"
#include "Platform/Desktop/FileManager.hpp"
#include "Platform/Files/Files.hpp"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace quandrel::testing {
namespace app_model_two_models_tests {
namespace {

using Status = DesktopWorkspaceStatus;
using Gate = BackgroundActionGateResult;

void requireNamespace() {
    const char* netns = std::getenv("QUANDREL_TEST_NETNS");
    ASSERT_TRUE(netns != nullptr && std::string(netns) == "veth") << "run through scripts/run-in-veth-netns";
}

// Whether an advertised instance name ("Studio-AbCdEfGh") is the one of this instance.
bool advertisedBy(std::string_view name, std::string_view instance) {
    const auto prefix = instance.substr(0, 8);
    return name.size() > prefix.size() && name.ends_with(prefix) &&
           name[name.size() - prefix.size() - 1] == '-';
}

class AppModelTwoModelsInVethNamespace : public AppModelFixture {
protected:
    void SetUp() override {
        AppModelFixture::SetUp();
        dispatchGlobal = [](platform::QualityOfService qos, platform::DispatchWork work) {
            platform::dispatchGlobal(qos, std::move(work));
        };
        const auto environmentDnsSd = discovery_testing::realTimerEnvironment(dnsSd);
        // A browse here sees its answers at once: one second is plenty.
        discover = [environmentDnsSd](double, const std::optional<std::string>& excluding) {
            return LanDiscoveryBrowser(
                       DnsSdWorkspaceBrowser(environmentDnsSd),
                       DnsSdWorkspaceReachabilityProbe::connecting(environmentDnsSd))
                .discoverWithDiagnostics(1.0, excluding);
        };
        resolve = [environmentDnsSd](const std::vector<DnsSdWorkspaceService>& routes,
                                     const std::string& clientDeviceID, double timeoutPerRoute) {
            return DnsSdWorkspaceIdentityResolver(environmentDnsSd)
                .resolveFirstAvailable(routes, clientDeviceID, timeoutPerRoute);
        };
        // Every browse reports each advertisement in place, with the workspace
        // record of the model that placed it.
        dnsSd->setBrowserStartHandler([this](const std::shared_ptr<platform::InMemoryDnsSdBrowser>& browser) {
            std::vector<platform::DnsSdBrowseResult> results;
            for (const auto& name : dnsSd->advertisedNames()) {
                std::lock_guard guard(instancesMutex);
                for (const auto& [instance, address] : instances) {
                    if (advertisedBy(name, instance)) {
                        results.push_back(discovery_testing::browseResult(
                            name, {}, discovery_testing::workspaceTXT(instance)));
                    }
                }
            }
            browser->report(results);
        });
    }

    void TearDown() override {
        releaseB();
        AppModelFixture::TearDown();
    }

    // Model A as the fixture makes it; B with stores, keys and log of its own.
    void makeModels() {
        hostName = "Studio";
        makeModel();
        auto e = environment();
        e.executor = executorB;
        e.userDefaults = std::make_shared<platform::UserDefaults>(folder.path() / "b" / "defaults.json");
        e.keychain = std::make_shared<platform::InMemoryKeychain>();
        e.deviceIdentityStore = [file = folder.path() / "b" / "identity.json"] {
            return std::make_shared<DeviceIdentityStore>(file);
        };
        e.serviceDependencies = [this] {
            WorkspaceServiceDependencies dependencies;
            dependencies.dnsSd = dnsSd;
            dependencies.diagnostics = logB;
            dependencies.controlInput = std::make_shared<RecordingInputBackend>(false);
            dependencies.controlDisplays = std::make_shared<FixedDisplays>();
            if (cameraCaptureB) {
                dependencies.cameraCapture = cameraCaptureB;
            }
            return dependencies;
        };
        e.hostName = [] { return std::optional<std::string>("Laptop"); };
        e.launchStateStore = std::make_shared<LaunchStateStore>(folder.path() / "b" / "launch-state.json");
        e.notifications = std::make_shared<AppNotificationCenter>();
        e.defaultFileReceiveRoot = [root = folder.path() / "b" / "Downloads"] { return root; };
        e.willChange = {};
        if (dispatchGlobalB) {
            e.dispatchGlobal = dispatchGlobalB;
        }
        auto storeB = std::make_shared<AppPreferencesStore>(
            std::make_shared<platform::UserDefaults>(folder.path() / "b" / "preferences.json"));
        modelB = executorB->run([&] { return AppModel::make(storeB, std::move(e)); });
        serviceA = service();
        serviceB = executorB->run([&] { return modelB->workspaceService(); });
        ASSERT_TRUE(serviceA && serviceB);
        ASSERT_TRUE(eventually([&] { return serviceA->listenerPort() && serviceB->listenerPort(); }));
        {
            std::lock_guard guard(instancesMutex);
            instances[serviceA->discoveryInstanceID()] = {"198.18.0.1", *serviceA->listenerPort()};
            instances[serviceB->discoveryInstanceID()] = {"198.18.0.2", *serviceB->listenerPort()};
        }
        ASSERT_TRUE(eventually([&] { return dnsSd->advertisedNames().size() == 2; }));
        for (const auto& name : dnsSd->advertisedNames()) {
            std::lock_guard guard(instancesMutex);
            for (const auto& [instance, address] : instances) {
                if (advertisedBy(name, instance)) {
                    dnsSd->setAddresses({name, "_quandrl._tcp", "local", std::nullopt}, {address});
                }
            }
        }
    }

    void releaseB() {
        if (!modelB) {
            return;
        }
        std::weak_ptr<WorkspaceService> released = serviceB;
        serviceA.reset();
        serviceB.reset();
        executorB->run([&] { modelB.reset(); });
        executorB->runUntilIdle();
        EXPECT_TRUE(eventually([&] { return released.expired(); }));
    }

    // Pumps both executors until the condition holds on them.
    template <class Condition> bool until(Condition condition) {
        return eventually(
            [&] {
                executor->runUntilIdle();
                executorB->runUntilIdle();
                return condition();
            },
            std::chrono::seconds(20));
    }
    template <class Body> decltype(auto) onA(Body&& body) {
        return executor->run([&] { return body(*model); });
    }
    template <class Body> decltype(auto) onB(Body&& body) {
        return executorB->run([&] { return body(*modelB); });
    }
    std::optional<Status> statusOf(const std::shared_ptr<platform::ManualSerialExecutor>& on,
                                   const std::shared_ptr<AppModel>& of) {
        return on->run([&] {
            const auto& snapshot = of->workspaceSnapshot();
            return snapshot ? std::optional(snapshot->status) : std::nullopt;
        });
    }
    bool reaches(Status a, Status b) {
        return until([&] { return statusOf(executor, model) == a && statusOf(executorB, modelB) == b; });
    }
    // B searches and asks for the one computer it lists.
    void searchAndRequestA() {
        onB([](AppModel& m) { m.findNearbyComputers(); });
        ASSERT_TRUE(until([&] { return !onB([](AppModel& m) { return m.isSearching(); }); }));
        const auto listed = onB([](AppModel& m) { return m.nearbyDnsSdServices(); });
        ASSERT_EQ(listed.size(), 1u); // A once, never B itself
        EXPECT_EQ(listed[0].route.instanceID, serviceA->discoveryInstanceID());
        onB([&](AppModel& m) {
            m.requestWorkspace("bonjour:" + listed[0].route.instanceID, std::nullopt);
        });
    }
    // B asks, A allows, B confirms: both active.
    void pairModels() {
        searchAndRequestA();
        ASSERT_TRUE(until([&] {
            const auto card = approvalOfA();
            return card && card->kind == BackgroundApprovalKind::workspace;
        }));
        const auto card = approvalOfA();
        onA([&](AppModel& m) {
            EXPECT_EQ(m.decideBackgroundApproval(*card, true), Gate::applied);
        });
        ASSERT_TRUE(until([&] { return statusOf(executorB, modelB) == Status::awaitingClientConfirmation; }));
        onB([](AppModel& m) { m.confirmPairingAsClient(); });
        ASSERT_TRUE(reaches(Status::active, Status::active));
    }
    std::optional<BackgroundApprovalPresentation> approvalOfA() {
        return onA([](AppModel& m) { return m.backgroundPresentation().approval; });
    }

    std::shared_ptr<platform::ManualSerialExecutor> executorB =
        std::make_shared<platform::ManualSerialExecutor>();
    // B's background jobs; unset, the same as A's.
    std::function<void(platform::QualityOfService, platform::DispatchWork)> dispatchGlobalB;
    // B's camera; unset, the service's own.
    std::shared_ptr<platform::CameraCaptureBackend> cameraCaptureB;
    std::shared_ptr<DiagnosticLog> logB =
        std::make_shared<DiagnosticLog>(folder.path() / "b" / "logs" / "quandrel-apple.jsonl");
    std::shared_ptr<AppModel> modelB;
    std::shared_ptr<WorkspaceService> serviceA;
    std::shared_ptr<WorkspaceService> serviceB;
    std::mutex instancesMutex;
    std::map<std::string, platform::HostPortEndpoint> instances;
    discovery_testing::ServiceResolverScope resolverScope{dnsSd};
};

TEST_F(AppModelTwoModelsInVethNamespace, TwoModelsPairEndAndAskAgainThroughTheirOperations) {
    requireNamespace();
    makeModels();
    const auto deviceA = onA([](AppModel& m) { return m.identity()->deviceID; });

    // B finds A and asks; A's home turns busy and its card carries B's code.
    searchAndRequestA();
    ASSERT_TRUE(until([&] {
        const auto snapshotB = onB([](AppModel& m) { return m.workspaceSnapshot(); });
        const auto approval = approvalOfA();
        return approval && snapshotB && snapshotB->pairingChallenge &&
               approval->challenge == snapshotB->pairingChallenge;
    }));
    onA([](AppModel& m) {
        EXPECT_EQ(m.home().statusTitle, Strings::statusWorkspaceBusy());
        EXPECT_EQ(m.home().localComputer.availabilityText, Strings::statusInUse());
    });
    onB([&](AppModel& m) {
        ASSERT_EQ(m.nearbyDesktops().size(), 1u);
        EXPECT_EQ(m.nearbyDesktops()[0].id, deviceA);
        EXPECT_TRUE(m.nearbyDnsSdServices().empty());
    });

    // A allows once; B confirms; both are active.
    const auto approval = approvalOfA();
    ASSERT_TRUE(approval);
    ASSERT_EQ(approval->kind, BackgroundApprovalKind::workspace);
    onA([&](AppModel& m) {
        EXPECT_EQ(m.decideBackgroundApproval(*approval, true), Gate::applied);
        // The allow already published the next state, so the card is no longer
        // shown: the same answer again is stale and never allows twice.
        EXPECT_EQ(m.decideBackgroundApproval(*approval, true), Gate::stale);
        EXPECT_EQ(m.workspaceSnapshot()->status, Status::awaitingClientConfirmation);
    });
    ASSERT_TRUE(until([&] { return statusOf(executorB, modelB) == Status::awaitingClientConfirmation; }));
    onB([](AppModel& m) { m.confirmPairingAsClient(); });
    ASSERT_TRUE(reaches(Status::active, Status::active));

    // A ends: B shows A's name on the remote-end card; acknowledging clears both.
    onA([](AppModel& m) { m.endWorkspace(); });
    ASSERT_TRUE(reaches(Status::idle, Status::idle));
    onA([](AppModel& m) { EXPECT_FALSE(m.remoteHostEndedPeerName()); });
    onB([](AppModel& m) {
        EXPECT_EQ(m.remoteHostEndedPeerName(), "Studio");
        ASSERT_TRUE(m.backgroundInformationalStatus());
        EXPECT_EQ(m.backgroundInformationalStatus()->kind, BackgroundInformationalKind::remoteEnd);
        m.acknowledgeRemoteHostEnd();
        EXPECT_FALSE(m.remoteHostEndedPeerName());
        EXPECT_FALSE(m.backgroundInformationalStatus());
    });

    // B asks again and A denies: B's outcome panel names the refusal and A.
    searchAndRequestA();
    ASSERT_TRUE(until([&] {
        const auto card = approvalOfA();
        return card && card->kind == BackgroundApprovalKind::workspace && card->owner != approval->owner;
    }));
    const auto second = approvalOfA();
    onA([&](AppModel& m) { EXPECT_EQ(m.decideBackgroundApproval(*second, false), Gate::applied); });
    ASSERT_TRUE(
        until([&] { return onB([](AppModel& m) { return m.requestOutcome().has_value(); }); }));
    onB([&](AppModel& m) {
        EXPECT_EQ(m.requestOutcome()->statusTitle, "Not allowed");
        EXPECT_EQ(m.requestOutcome()->peerDeviceID, deviceA);
        // The retry searches again and asks the same computer.
        m.retryRequestOutcome();
        EXPECT_FALSE(m.requestOutcome());
        EXPECT_TRUE(m.isSearching());
    });
    // B cancels once its own request is out: a cancel while its resolution is
    // still on the pool has nothing to cancel yet.
    ASSERT_TRUE(reaches(Status::incoming, Status::awaitingHostApproval));
    onB([](AppModel& m) {
        EXPECT_FALSE(m.notice()) << *m.notice();
        m.cancelCurrentRequest();
    });
    EXPECT_TRUE(reaches(Status::idle, Status::idle))
        << "A " << static_cast<int>(statusOf(executor, model).value_or(Status::active)) << " B "
        << static_cast<int>(statusOf(executorB, modelB).value_or(Status::active));
}

// The computer B resolved for a request stays listed once that workspace ends, but
// its identity exchange served that request: asking it again goes through a fresh
// exchange, and a new search does not offer it while it runs.
TEST_F(AppModelTwoModelsInVethNamespace, AComputerListedSinceAnEarlierRequestIsAskedThroughAFreshExchange) {
    requireNamespace();
    makeModels();
    ASSERT_NO_FATAL_FAILURE(pairModels());
    const auto deviceA = onA([](AppModel& m) { return m.identity()->deviceID; });
    onA([](AppModel& m) { m.endWorkspace(); });
    ASSERT_TRUE(reaches(Status::idle, Status::idle));
    onB([&](AppModel& m) {
        m.acknowledgeRemoteHostEnd();
        ASSERT_EQ(m.nearbyDesktops().size(), 1u);
        EXPECT_EQ(m.nearbyDesktops()[0].id, deviceA);
        m.requestWorkspace(deviceA, std::nullopt);
    });
    ASSERT_TRUE(until([&] {
        const auto card = approvalOfA();
        return card && card->kind == BackgroundApprovalKind::workspace;
    }));
    onB([](AppModel& m) { EXPECT_FALSE(m.notice()) << *m.notice(); });
    const auto card = approvalOfA();
    onA([&](AppModel& m) { EXPECT_EQ(m.decideBackgroundApproval(*card, true), Gate::applied); });
    ASSERT_TRUE(reaches(Status::active, Status::active));

    onB([](AppModel& m) { m.endWorkspace(); });
    ASSERT_TRUE(reaches(Status::idle, Status::idle));
    onB([](AppModel& m) {
        ASSERT_FALSE(m.nearbyDesktops().empty());
        m.findNearbyComputers();
        EXPECT_TRUE(m.nearbyDesktops().empty());
    });
    ASSERT_TRUE(until([&] { return !onB([](AppModel& m) { return m.isSearching(); }); }));
}

// A pairing removed on one side only (B first, then A) is mended by pairing again:
// both ask for the code, and once A allows and B confirms each lists the other.
// The client's end tells the host who ended it.
TEST_F(AppModelTwoModelsInVethNamespace, ARemovalOnEitherSideIsMendedByPairingAgain) {
    requireNamespace();
    makeModels();
    ASSERT_NO_FATAL_FAILURE(pairModels());
    const auto deviceA = onA([](AppModel& m) { return m.identity()->deviceID; });
    const auto deviceB = onB([](AppModel& m) { return m.identity()->deviceID; });
    const auto lists = [&](const std::shared_ptr<platform::ManualSerialExecutor>& on,
                           const std::shared_ptr<AppModel>& of, const std::string& deviceID) {
        return on->run([&] {
            of->refreshTrustedDevices(); // as the devices list does when it opens
            const auto& all = of->trustedDevices();
            return std::any_of(all.begin(), all.end(),
                               [&](const TrustedDevice& d) { return d.deviceID == deviceID; });
        });
    };
    const auto bEnds = [&] {
        onB([](AppModel& m) { m.endWorkspace(); });
        ASSERT_TRUE(reaches(Status::idle, Status::idle));
        onA([](AppModel& m) {
            EXPECT_EQ(m.remoteHostEndedPeerName(), "Laptop");
            m.acknowledgeRemoteHostEnd();
        });
    };
    ASSERT_NO_FATAL_FAILURE(bEnds());
    for (const bool removedOnHost : {false, true}) {
        SCOPED_TRACE(removedOnHost ? "removed on A, the host" : "removed on B, the client");
        if (removedOnHost) {
            EXPECT_TRUE(onA([&](AppModel& m) { return m.revokeTrustedDevice(deviceB); }));
            ASSERT_TRUE(until([&] { return !lists(executor, model, deviceB); }));
        } else {
            EXPECT_TRUE(onB([&](AppModel& m) { return m.revokeTrustedDevice(deviceA); }));
            ASSERT_TRUE(until([&] { return !lists(executorB, modelB, deviceA); }));
        }
        searchAndRequestA();
        ASSERT_TRUE(until([&] {
            const auto snapshotB = onB([](AppModel& m) { return m.workspaceSnapshot(); });
            const auto card = approvalOfA();
            return card && card->kind == BackgroundApprovalKind::workspace && snapshotB &&
                   snapshotB->pairingChallenge && card->challenge == snapshotB->pairingChallenge;
        })) << "both sides show one code";
        const auto card = approvalOfA();
        onA([&](AppModel& m) { EXPECT_EQ(m.decideBackgroundApproval(*card, true), Gate::applied); });
        ASSERT_TRUE(
            until([&] { return statusOf(executorB, modelB) == Status::awaitingClientConfirmation; }));
        onB([](AppModel& m) { m.confirmPairingAsClient(); });
        ASSERT_TRUE(reaches(Status::active, Status::active));
        EXPECT_TRUE(until([&] { return lists(executor, model, deviceB) && lists(executorB, modelB, deviceA); }));
        ASSERT_NO_FATAL_FAILURE(bEnds());
    }
}

// The main window's sheets over both models: the request sheets on A and B show
// one code, their Allow and Yes pair the models, the end card follows an End, and a
// Deny is answered on B with Try again, which brings A a new request.
TEST_F(AppModelTwoModelsInVethNamespace, TheRequestSheetsShowOneCodeAndTheirButtonsPairTheModels) {
    requireNamespace();
    makeModels();
    HomeView viewA;
    HomeView viewB;
    viewA.setSheetPort(HomeSheetModelPort::sheetPort(model));
    viewB.setSheetPort(HomeSheetModelPort::sheetPort(modelB));
    const auto sheetA = [&] {
        return onA([&](AppModel& m) { return viewA.focusedSheet(HomeSheetModelPort::sheetState(m)); });
    };
    const auto sheetB = [&] {
        return onB([&](AppModel& m) { return viewB.focusedSheet(HomeSheetModelPort::sheetState(m)); });
    };
    const auto pressA = [&](SheetAction action, const FocusedSheet& built) {
        onA([&](AppModel& m) { viewA.perform(action, built, HomeSheetModelPort::sheetState(m)); });
    };
    const auto pressB = [&](SheetAction action, const FocusedSheet& built) {
        onB([&](AppModel& m) { viewB.perform(action, built, HomeSheetModelPort::sheetState(m)); });
    };
    const auto codeOf = [](const FocusedSheet& sheet) {
        return sheet.request ? sheet.request->challenge : std::nullopt;
    };

    searchAndRequestA();
    FocusedSheet onHost;
    FocusedSheet onClient;
    ASSERT_TRUE(until([&] {
        onHost = sheetA();
        onClient = sheetB();
        return codeOf(onHost) && codeOf(onClient) && onHost.capturedApproval;
    }));
    EXPECT_EQ(codeOf(onHost), codeOf(onClient));
    EXPECT_EQ(codeOf(onHost)->size(), 6u);
    ASSERT_TRUE(onHost.request->primary);
    EXPECT_EQ(onHost.request->primary->action, SheetAction::requestAllow);
    EXPECT_EQ(onHost.request->primary->shortcut, SheetShortcut::defaultAction);
    EXPECT_FALSE(onClient.request->primary); // waiting: Cancel alone
    EXPECT_EQ(onClient.request->secondary.action, SheetAction::requestCancel);

    pressA(SheetAction::requestAllow, onHost);
    ASSERT_TRUE(until([&] {
        onClient = sheetB();
        return onClient.request && onClient.request->primary &&
               onClient.request->primary->action == SheetAction::requestConfirm;
    }));
    EXPECT_EQ(onClient.request->title, Strings::askConfirmTitle());
    EXPECT_EQ(codeOf(onClient), codeOf(onHost));
    pressB(SheetAction::requestConfirm, onClient);
    ASSERT_TRUE(reaches(Status::active, Status::active));
    EXPECT_EQ(sheetA().kind, FocusedSheetKind::none);
    EXPECT_EQ(sheetB().kind, FocusedSheetKind::none);

    // A ends through its confirmation; B is told on its end card, which Got it closes.
    viewA.setShowsEndWorkspaceConfirmation(true);
    const auto endCard = sheetA();
    ASSERT_EQ(endCard.kind, FocusedSheetKind::endWorkspace);
    pressA(SheetAction::endConfirm, endCard);
    ASSERT_TRUE(reaches(Status::idle, Status::idle));
    const auto ended = sheetB();
    ASSERT_EQ(ended.kind, FocusedSheetKind::remoteHostEnded);
    pressB(SheetAction::remoteEndedDismiss, ended);
    EXPECT_EQ(sheetB().kind, FocusedSheetKind::none);

    // B asks again and A denies: B's outcome offers Try again, which asks A anew.
    searchAndRequestA();
    ASSERT_TRUE(until([&] {
        onHost = sheetA();
        return onHost.kind == FocusedSheetKind::workspaceRequest && onHost.capturedApproval;
    }));
    const auto firstOwner = onHost.capturedApproval->owner;
    pressA(SheetAction::requestDeny, onHost);
    FocusedSheet outcome;
    ASSERT_TRUE(until([&] {
        outcome = sheetB();
        return outcome.kind == FocusedSheetKind::requestOutcome;
    }));
    ASSERT_EQ(outcome.message.buttons.size(), 2u);
    EXPECT_EQ(outcome.message.buttons[0].action, SheetAction::requestRetry);
    EXPECT_EQ(outcome.message.buttons[0].shortcut, SheetShortcut::defaultAction);
    pressB(SheetAction::requestRetry, outcome);
    ASSERT_TRUE(until([&] {
        onHost = sheetA();
        return onHost.kind == FocusedSheetKind::workspaceRequest && onHost.capturedApproval &&
               onHost.capturedApproval->owner != firstOwner;
    }));
    ASSERT_TRUE(reaches(Status::incoming, Status::awaitingHostApproval));
    pressB(SheetAction::requestCancel, sheetB());
    EXPECT_TRUE(reaches(Status::idle, Status::idle));
}

// Every call of the window, as one line each; begin and end come from the
// service's threads.
class RecordingCastingWindow final : public DeviceCastingWindow {
public:
    using DeviceCastingWindow::DeviceCastingWindow;
    void begin(std::string_view operationID, std::string_view streamID) override {
        std::lock_guard guard(mutex_);
        begun_.emplace(std::string(operationID), std::string(streamID));
    }
    bool publish(const CameraDecodedFrame&, std::string_view, std::string_view) override {
        return false;
    }
    void end(const std::optional<std::string>&, const std::optional<std::string>&) override {}
    void setControlInterrupted() override {}
    bool showAgain() override { return false; }
    std::optional<std::pair<std::string, std::string>> begun() const {
        std::lock_guard guard(mutex_);
        return begun_;
    }

private:
    mutable std::mutex mutex_;
    std::optional<std::pair<std::string, std::string>> begun_;
};

TEST_F(AppModelTwoModelsInVethNamespace, AnAllowedCameraGoesToTheCastingWindowWhoseStopReachesTheService) {
    requireNamespace();
    auto made = std::make_shared<std::vector<std::shared_ptr<RecordingCastingWindow>>>();
    castingWindows = [made](DeviceCastingWindow::Configuration configuration) {
        made->push_back(std::make_shared<RecordingCastingWindow>(std::move(configuration)));
        return made->back();
    };
    makeModels();
    pairModels();

    // B's screen as a camera, offered to a window on A.
    WorkspaceServiceTestAccess::setPendingPeerCapabilities(
        *serviceA, {std::string(ProtocolConstants::Capabilities::cameraVideoSource),
                    std::string(ProtocolConstants::Capabilities::cameraDirectSource),
                    std::string(DeviceCastingWindow::tabletSourceCapability)});
    const auto workspace = serviceA->coordinator().current();
    ASSERT_TRUE(workspace.requestID && workspace.hostDeviceID && workspace.clientDeviceID &&
                workspace.sessionID && workspace.connectionInstanceID)
        << "the models did not pair";
    WorkspaceCameraRequest request;
    request.type = "workspace.camera.request";
    request.protocolVersion = "0.1";
    request.requestId = *workspace.requestID;
    request.hostDeviceId = *workspace.hostDeviceID;
    request.clientDeviceId = *workspace.clientDeviceID;
    request.sessionId = *workspace.sessionID;
    request.connectionInstanceId = *workspace.connectionInstanceID;
    request.cameraOperationId = "camera-op-1";
    request.sourceDeviceId = request.clientDeviceId;
    request.receiverDeviceId = request.hostDeviceId;
    request.requestedWidth = 1280;
    request.requestedHeight = 720;
    request.targetFPS = 30;
    request.videoCodec = "video/h264-annexb";
    request.requestedAtNs = 1;
    request.sourceKind = CameraSourceKind::screen;
    serviceA->receiveCameraRequest(request);
    ASSERT_TRUE(until([&] {
        const auto card = approvalOfA();
        return card && card->kind == BackgroundApprovalKind::camera;
    }));
    const auto card = approvalOfA();
    onA([&](AppModel& m) {
        // The tray's cards draw the picker from the snapshot; each choice is a new snapshot.
        const bool virtualUsable = m.cameraCanUseVirtual();
        ASSERT_TRUE(m.backgroundPresentation().cameraPurpose);
        EXPECT_EQ(*m.backgroundPresentation().cameraPurpose, (BackgroundCameraPurpose{true, virtualUsable, true}));
        m.chooseCameraPurpose(false);
        EXPECT_EQ(m.backgroundPresentation().cameraPurpose->useDirectView, !virtualUsable);
        m.chooseCameraPurpose(true);
        EXPECT_TRUE(m.backgroundPresentation().cameraPurpose->useDirectView);
        EXPECT_EQ(m.backgroundPresentation().approval, card); // the approval stays as it was shown
    });
    onA([&](AppModel& m) {
        EXPECT_TRUE(m.cameraCanChoosePurpose());
        EXPECT_EQ(m.decideBackgroundApproval(*card, true), Gate::applied);
        ASSERT_EQ(made->size(), 1u);
        EXPECT_EQ(AppModelTestAccess::castingWindow(m), made->front());
        EXPECT_FALSE(m.notice());
    });
    const auto& window = *made->front();
    EXPECT_EQ(window.peer(), "Laptop");
    EXPECT_TRUE(window.tablet());
    EXPECT_TRUE(window.screenSource());
    EXPECT_FALSE(window.apple()); // a Mac peer
    const auto begun = window.begun();
    ASSERT_TRUE(begun);
    EXPECT_EQ(begun->first, "camera-op-1");

    // The user's stop in the window reaches the service: the operation leaves its start.
    ASSERT_TRUE(until([&] {
        return onA([](AppModel& m) { return m.cameraSnapshot().phase; }) ==
               CameraPhase::starting;
    }));
    window.onStop()(begun->first, begun->second);
    EXPECT_TRUE(until([&] {
        return onA([](AppModel& m) { return m.cameraSnapshot().phase; }) !=
               CameraPhase::starting;
    }));
}

// ---- B's camera into A's virtual camera ----

// A's virtual camera is the extension of the build's application folder, started
// as the settings row's enable starts it, with private runtime and data folders;
// B's camera is a synthetic one. The extension is ended by its id whatever the outcome.
class AppModelTwoModelsCameraInVethNamespace : public AppModelTwoModelsInVethNamespace {
protected:
    void SetUp() override {
        AppModelTwoModelsInVethNamespace::SetUp();
        const char* application = std::getenv("QUANDREL_TEST_APPLICATION_FOLDER");
        ASSERT_TRUE(application != nullptr && application[0] == '/') << "run through its ctest entry";
        applicationFolder = application;
        const char* previous = std::getenv("XDG_RUNTIME_DIR");
        previousRuntime = previous ? std::optional<std::string>(previous) : std::nullopt;
        const auto runtime = folder.path() / "runtime";
        std::filesystem::create_directories(runtime);
        ::chmod(runtime.c_str(), 0700);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        cameraFolder = platform::virtualCameraSocketFolder();
        cameraCaptureB = std::make_shared<platform::SyntheticCameraBackend>(30.0);
        adjustEnvironment = [this, first = true](AppEnvironment& e) mutable {
            if (!std::exchange(first, false)) {
                return; // B keeps the fixture's absent extension
            }
            auto camera = CameraReceiverEnvironment::standard();
            camera.bundle.location = applicationFolder;
            camera.applicationsRoot = applicationFolder.parent_path();
            e.cameraReceiverEnvironment = camera;
            e.cameraExtensionManager = CameraExtensionManager::make(
                camera, std::make_shared<CameraExtensionProcessSystem>(
                            CameraReceiverReadiness::embeddedExtensionURL(camera.bundle),
                            CameraSinkPublisher::defaultSocketFolder()));
        };
    }
    void TearDown() override {
        AppModelTwoModelsInVethNamespace::TearDown(); // the models and the sink connection first
        if (!cameraFolder.empty()) {
            EXPECT_TRUE(endCameraExtension(cameraFolder)) << "the camera process ended on SIGTERM";
        }
        if (previousRuntime) {
            ::setenv("XDG_RUNTIME_DIR", previousRuntime->c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
    }
    template <class Condition> bool within(std::chrono::seconds limit, Condition condition) {
        return eventually(
            [&] {
                executor->runUntilIdle();
                executorB->runUntilIdle();
                return condition();
            },
            limit);
    }

    std::filesystem::path applicationFolder;
    std::filesystem::path cameraFolder;
    std::optional<std::string> previousRuntime;
};

// The camera's placeholder: luma 0x20 everywhere.
bool isPlaceholder(const OutputReader::Picture& picture) {
    if (!picture.nv12) {
        return false;
    }
    const auto luma = std::size_t(picture.width) * std::size_t(picture.height);
    return std::all_of(picture.nv12->begin(), picture.nv12->begin() + std::ptrdiff_t(luma),
                       [](std::uint8_t b) { return b == 0x20; });
}

TEST_F(AppModelTwoModelsCameraInVethNamespace, TheChosenVirtualCameraStartsAndCarriesThePeersCameraToItsReaders) {
    requireNamespace();
    makeModels();

    // The settings row's enable starts the extension; A is then ready and says so.
    onA([](AppModel& m) { m.cameraExtensionManager()->activate(); });
    ASSERT_TRUE(within(std::chrono::seconds(60), [&] {
        return onA([](AppModel& m) {
            return m.cameraExtensionSnapshot().phase == CameraExtensionPhase::enabled &&
                   m.cameraExtensionSnapshot().readiness.isReady() && m.cameraCanUseVirtual();
        });
    })) << onA([](AppModel& m) { return m.cameraExtensionSnapshot().message; });
    const auto outputDevice = onA([](AppModel& m) { return m.cameraExtensionSnapshot(); });
    OutputReader reader(cameraFolder / std::string(platform::virtualCameraVideoSocketName), true, true);
    ASSERT_TRUE(reader.connected());

    pairModels();
    // B's camera offered as a tablet offers it: one that can also feed a window, so
    // A's picker shows both uses.
    auto words = serviceA->cameraSourceCapabilities();
    ASSERT_TRUE(std::find(words.begin(), words.end(), ProtocolConstants::Capabilities::cameraVideoSource) !=
                words.end());
    words.emplace_back(ProtocolConstants::Capabilities::cameraDirectSource);
    WorkspaceServiceTestAccess::setPendingPeerCapabilities(*serviceA, words);
    const auto sent = executorB->run([&] { return serviceB->requestCamera(1280, 720, 30); });
    ASSERT_TRUE(until([&] {
        const auto card = approvalOfA();
        return card && card->kind == BackgroundApprovalKind::camera;
    }));
    const auto card = approvalOfA();
    onA([&](AppModel& m) {
        ASSERT_TRUE(m.backgroundPresentation().cameraPurpose);
        EXPECT_TRUE(m.backgroundPresentation().cameraPurpose->canUseVirtual);
        m.chooseCameraPurpose(true);  // watch here first,
        m.chooseCameraPurpose(false); // then use as camera
        EXPECT_FALSE(m.cameraUseDirectView());
        EXPECT_EQ(m.decideBackgroundApproval(*card, true), Gate::applied);
        EXPECT_FALSE(AppModelTestAccess::castingWindow(m)); // no window for a virtual camera
        EXPECT_FALSE(m.notice());
    });

    // B's pictures, encoded, sent, decoded on A, reach the camera's readers at the offered size.
    std::optional<OutputReader::Picture> seen;
    EXPECT_TRUE(within(std::chrono::seconds(60), [&] {
        seen = reader.last();
        return seen && seen->nv12 && seen->width == sent.requestedWidth &&
               seen->height == sent.requestedHeight && !isPlaceholder(*seen);
    })) << "the reader's last picture: "
        << (seen ? std::to_string(seen->width) + "x" + std::to_string(seen->height) : std::string("none"));
    EXPECT_TRUE(within(std::chrono::seconds(20), [&] {
        return onA([](AppModel& m) { return m.cameraSnapshot().phase; }) == CameraPhase::active;
    }));
    EXPECT_EQ(rows("camera", "output_selected").at(0).details.at("output_destination"), "virtual");

    // Video applications read the same pictures from the loopback device, where there is one.
    if (outputDevice.outputDevice == CameraOutputDevice::open) {
        const auto probed = runCommand("ffprobe -v error -f video4linux2 -i '" + outputDevice.outputDevicePath +
                                       "' -show_entries stream=width,height -of csv=p=0 2>&1");
        EXPECT_EQ(probed, "1280,720\n");
    } else {
        std::printf("[   NOTE   ] the loopback device is not read: %s\n",
                    outputDevice.outputDevice == CameraOutputDevice::moduleMissing
                        ? "this kernel has no v4l2loopback module loaded"
                    : outputDevice.outputDevice == CameraOutputDevice::moduleUnavailable
                        ? "this kernel has no v4l2loopback module to load"
                        : "the v4l2loopback module has no device labelled for the camera");
    }

    // A's stop ends the stream; the camera shows its placeholder again.
    onA([](AppModel& m) { AppCameraPort(m.featureContext({})).stopCamera(std::nullopt); });
    EXPECT_TRUE(within(std::chrono::seconds(20), [&] {
        return onA([](AppModel& m) { return m.cameraSnapshot().phase; }) != CameraPhase::active;
    }));
    EXPECT_TRUE(within(std::chrono::seconds(30), [&] {
        seen = reader.last();
        return seen && isPlaceholder(*seen);
    })) << "the end of the stream releases the camera's sink";
    reader.close();
}

// B's page, as the client page reads the two models' published state.
std::optional<ClientCameraShare> cameraShareOf(AppModel& m) {
    HomeView::WorkspaceInputs in;
    in.workspaceSnapshot = m.workspaceSnapshot();
    in.cameraSnapshot = m.cameraSnapshot();
    in.hasWorkspaceService = m.workspaceService() != nullptr;
    in.ownCameraAvailable = m.ownCameraAvailable();
    in.ownCameraOperationHeld =
        m.workspaceService() && m.workspaceService()->activeCameraRequest().has_value();
    return HomeCameraSection::clientCameraShare(in);
}

TEST_F(AppModelTwoModelsCameraInVethNamespace,
       BsShareButtonOffersItsCameraWhichAAllowsAndBsStopEndsTheStream) {
    requireNamespace();
    makeModels();
    onA([](AppModel& m) { m.cameraExtensionManager()->activate(); });
    ASSERT_TRUE(within(std::chrono::seconds(60), [&] {
        return onA([](AppModel& m) { return m.cameraCanUseVirtual(); });
    })) << onA([](AppModel& m) { return m.cameraExtensionSnapshot().message; });
    OutputReader reader(cameraFolder / std::string(platform::virtualCameraVideoSocketName), true, true);
    ASSERT_TRUE(reader.connected());
    pairModels();

    // B has a camera and A can take one: B's page offers it, and its press asks A.
    auto share = onB([](AppModel& m) { return cameraShareOf(m); });
    ASSERT_TRUE(share && share->action == ClientCameraShare::Action::share);
    onB([](AppModel& m) { AppCameraPort(m.featureContext({})).shareOwnCamera(); });
    ASSERT_TRUE(until([&] {
        const auto card = approvalOfA();
        return card && card->kind == BackgroundApprovalKind::camera;
    }));
    share = onB([](AppModel& m) { return cameraShareOf(m); });
    ASSERT_TRUE(share);
    EXPECT_FALSE(share->action) << "nothing to press while A decides";
    EXPECT_EQ(share->status, Strings::cameraShareOwnWaiting());
    onB([](AppModel& m) {
        AppCameraPort(m.featureContext({})).shareOwnCamera(); // a second press while the first is current
        EXPECT_EQ(m.notice(), Strings::noticeCameraShareBusy());
    });

    // A's Allow: B's camera reaches A's virtual camera, and B's page can stop it.
    const auto card = approvalOfA();
    onA([&](AppModel& m) {
        m.chooseCameraPurpose(false);
        EXPECT_EQ(m.decideBackgroundApproval(*card, true), Gate::applied);
    });
    std::optional<OutputReader::Picture> seen;
    EXPECT_TRUE(within(std::chrono::seconds(60), [&] {
        seen = reader.last();
        return seen && seen->nv12 && seen->width == 1280 && seen->height == 720 && !isPlaceholder(*seen);
    }));
    EXPECT_TRUE(within(std::chrono::seconds(30), [&] {
        share = onB([](AppModel& m) { return cameraShareOf(m); });
        return share && share->action == ClientCameraShare::Action::stop &&
               share->status == Strings::cameraShareOwnActive();
    })) << "B reads A's active state";

    // B's Stop sharing ends the stream at A, which shows its placeholder again.
    onB([](AppModel& m) {
        AppCameraPort(m.featureContext({})).stopCamera(std::nullopt);
        EXPECT_NE(m.notice(), Strings::noticeCameraOperationInactive());
    });
    EXPECT_TRUE(within(std::chrono::seconds(20), [&] {
        return onB([](AppModel& m) { return m.cameraSnapshot().phase; }) ==
               CameraPhase::stopped;
    }));
    EXPECT_TRUE(within(std::chrono::seconds(20), [&] {
        return onA([](AppModel& m) { return m.cameraSnapshot().phase; }) ==
               CameraPhase::stopped;
    }));
    EXPECT_TRUE(within(std::chrono::seconds(30), [&] {
        seen = reader.last();
        return seen && isPlaceholder(*seen);
    }));

    // Both ends let the operation go, so B can share again and A is asked anew.
    EXPECT_TRUE(within(std::chrono::seconds(20), [&] {
        share = onB([](AppModel& m) { return cameraShareOf(m); });
        return !serviceA->activeCameraRequest() && share &&
               share->action == ClientCameraShare::Action::share;
    }));
    EXPECT_EQ(share->status, Strings::cameraShareOwnEnded());
    onB([](AppModel& m) { AppCameraPort(m.featureContext({})).shareOwnCamera(); });
    EXPECT_TRUE(until([&] {
        const auto again = approvalOfA();
        return again && again->kind == BackgroundApprovalKind::camera && !(again == card);
    }));
    reader.close();
}

// Without A's virtual camera B's page offers nothing, and a press all the same is
// refused at B with a notice, nothing sent.
TEST_F(AppModelTwoModelsInVethNamespace, BsCameraIsNotOfferedToAHostThatCannotTakeIt) {
    requireNamespace();
    cameraCaptureB = std::make_shared<platform::SyntheticCameraBackend>(30.0);
    makeModels();
    pairModels();
    onB([](AppModel& m) {
        EXPECT_TRUE(m.ownCameraAvailable());
        EXPECT_FALSE(cameraShareOf(m));
        AppCameraPort(m.featureContext({})).shareOwnCamera();
        EXPECT_EQ(m.notice(), Strings::noticeCameraShareUnavailable());
        EXPECT_EQ(m.cameraSnapshot().phase, CameraPhase::idle);
    });
    for (const auto& row : logB->events()) {
        EXPECT_FALSE(row.flow == "camera" && row.eventName == "request") << "B sent a request";
    }
    EXPECT_TRUE(rows("camera", "request").empty());
}

// ---- Files between the two models ----

namespace fs = std::filesystem;

// The system's chooser as the user answers it: at once, with the files given.
class AnsweringChooser final : public FileChooser {
public:
    explicit AnsweringChooser(std::vector<fs::path> files) : files_(std::move(files)) {}
    void chooseFiles(const std::string&, Answer answer) override {
        {
            std::lock_guard guard(mutex_);
            ++shown_;
        }
        answer(files_);
    }
    int shown() const {
        std::lock_guard guard(mutex_);
        return shown_;
    }

private:
    const std::vector<fs::path> files_;
    mutable std::mutex mutex_;
    int shown_ = 0;
};

// The file manager as the reveal reaches it: the URIs of each call.
class RecordingFileManager {
public:
    bool reveal(const std::vector<fs::path>& items) {
        std::vector<std::string> uris;
        for (const auto& item : items) {
            uris.push_back(platform::fileURI(item));
        }
        std::lock_guard guard(mutex_);
        calls_.push_back(std::move(uris));
        return true;
    }
    std::vector<std::vector<std::string>> calls() const {
        std::lock_guard guard(mutex_);
        return calls_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::vector<std::string>> calls_;
};

std::string sha256Of(const fs::path& file) {
    return hexEncodeLower(platform::sha256(platform::readFile(file)));
}

class AppModelTwoModelsFilesInVethNamespace : public AppModelTwoModelsInVethNamespace {
protected:
    void useChooser(std::vector<fs::path> files) {
        chooser = std::make_shared<AnsweringChooser>(std::move(files));
        adjustEnvironment = [chooser = chooser, fileManager = fileManager](AppEnvironment& e) {
            e.fileChooser = chooser;
            e.revealFiles = [fileManager](const std::vector<fs::path>& items, AppEnvironment::ShownCallback) {
                return fileManager->reveal(items);
            };
            e.showFolder = [](const fs::path&, AppEnvironment::ShownCallback) { return false; };
        };
    }
    FileSnapshot filesOf(const std::shared_ptr<platform::ManualSerialExecutor>& on,
                                   const std::shared_ptr<AppModel>& of) {
        return on->run([&] { return of->featureSnapshot().files; });
    }
    bool bCanSendFiles() {
        return onB([](AppModel& m) { return m.featureSnapshot().capabilities.canSendFiles; });
    }
    // The port holds B's service as a registered place does; it goes before the models.
    void TearDown() override {
        portB.reset();
        AppModelTwoModelsInVethNamespace::TearDown();
    }
    // B's files port, kept while the test runs (the chooser's answer comes back to it).
    AppFilesPort& filesOfB(AppModel& m) {
        if (!portB) {
            portB = std::make_shared<AppFilesPort>(m.featureContext({}));
        }
        return *portB;
    }

    std::shared_ptr<AnsweringChooser> chooser;
    std::shared_ptr<RecordingFileManager> fileManager = std::make_shared<RecordingFileManager>();
    std::shared_ptr<AppFilesPort> portB;
};

TEST_F(AppModelTwoModelsFilesInVethNamespace, ThreeFilesChosenOnBArriveVerifiedOnAAndAreRevealedThere) {
    requireNamespace();
    const auto sources = folder.path() / "b" / "sources";
    fs::create_directories(sources);
    std::vector<fs::path> files{sources / "notes.txt", sources / "scan 2 (final).pdf", sources / "empty.bin"};
    std::ofstream(files[0]) << "three lines\nof notes\n";
    {
        std::ofstream out(files[1], std::ios::binary);
        for (std::uint32_t index = 0; index < 300'000; ++index) {
            out.put(static_cast<char>((index * 7919U) % 251U));
        }
    }
    std::ofstream(files[2]).close();
    useChooser(files);
    makeModels();
    pairModels();
    ASSERT_TRUE(until([&] { return bCanSendFiles(); }));

    // B chooses three files; A is asked with the offer they make.
    onB([&](AppModel& m) { filesOfB(m).chooseAndSendFiles(); });
    ASSERT_TRUE(until([&] {
        const auto card = approvalOfA();
        return card && card->kind == BackgroundApprovalKind::files;
    }));
    EXPECT_EQ(chooser->shown(), 1);
    const auto card = approvalOfA();
    ASSERT_TRUE(card->fileOffer);
    EXPECT_EQ(card->fileCount, 3);
    ASSERT_EQ(card->fileOffer->items.size(), 3u);
    for (std::size_t index = 0; index < files.size(); ++index) {
        EXPECT_EQ(card->fileOffer->items[index].fileName, files[index].filename().string());
        EXPECT_EQ(card->fileOffer->items[index].sha256, sha256Of(files[index]));
    }
    onA([&](AppModel& m) { EXPECT_EQ(m.decideBackgroundApproval(*card, true), Gate::applied); });

    // A saves and verifies all three; B sees its offer through.
    ASSERT_TRUE(until([&] { return filesOf(executor, model).phase == FilePhase::completed; }))
        << "A: " << toString(filesOf(executor, model).phase)
        << ", B: " << toString(filesOf(executorB, modelB).phase);
    const auto received = filesOf(executor, model);
    ASSERT_EQ(received.kind.kind, FileMessageKind::Case::receivedAndVerified);
    ASSERT_EQ(received.kind.files.size(), 3u);
    ASSERT_TRUE(received.operationID);
    EXPECT_EQ(received.operationID, card->fileOffer->operationID);
    const auto root = onA([](AppModel& m) { return m.fileReceiveRoot(); });
    for (std::size_t index = 0; index < files.size(); ++index) {
        const auto& file = received.kind.files[index];
        EXPECT_EQ(file.url().parent_path(), fs::weakly_canonical(root));
        EXPECT_EQ(file.url().filename(), files[index].filename());
        EXPECT_EQ(file.byteLength(), static_cast<std::int64_t>(fs::file_size(files[index])));
        EXPECT_EQ(sha256Of(file.url()), sha256Of(files[index]));
    }
    EXPECT_TRUE(until([&] { return filesOf(executorB, modelB).phase == FilePhase::completed; }));
    onB([](AppModel& m) {
        EXPECT_FALSE(m.fileSelectionWarning());
        EXPECT_FALSE(m.notice()) << *m.notice();
    });

    // A's reveal hands the three files to the file manager, as file URIs.
    onA([&](AppModel& m) {
        std::make_shared<AppFilesPort>(m.featureContext({}))
            ->revealReceivedFiles(*received.operationID, received.kind.files);
    });
    std::vector<std::string> uris;
    for (const auto& file : received.kind.files) {
        uris.push_back(platform::fileURI(file.url()));
        EXPECT_TRUE(uris.back().starts_with("file:///")) << uris.back();
    }
    EXPECT_EQ(fileManager->calls(), std::vector<std::vector<std::string>>{uris});
    onA([](AppModel& m) { EXPECT_FALSE(m.notice()) << *m.notice(); });
}

// Hashing a selection of the largest size a transfer may have takes seconds: it
// must run on the pool while B's executor goes on with its other jobs.
TEST_F(AppModelTwoModelsFilesInVethNamespace, AJobOnBsExecutorRunsWhileALargeSelectionIsBeingPrepared) {
    requireNamespace();
    struct Events {
        std::mutex mutex;
        std::vector<std::string> lines;
        bool armed = false;
        void add(std::string line) {
            std::lock_guard guard(mutex);
            lines.push_back(std::move(line));
        }
        bool has(std::string_view line) {
            std::lock_guard guard(mutex);
            return std::find(lines.begin(), lines.end(), line) != lines.end();
        }
    };
    auto events = std::make_shared<Events>();
    // B's first background job once armed is the preparation: its start and end are recorded.
    dispatchGlobalB = [events](platform::QualityOfService qos, platform::DispatchWork work) {
        bool tracked = false;
        {
            std::lock_guard guard(events->mutex);
            tracked = std::exchange(events->armed, false);
        }
        platform::dispatchGlobal(qos, [events, tracked, work = std::move(work)]() mutable {
            if (tracked) {
                events->add("preparation started");
            }
            work();
            if (tracked) {
                events->add("preparation ended");
            }
        });
    };
    const auto large = folder.path() / "b" / "large.bin";
    fs::create_directories(large.parent_path());
    useChooser({large});
    makeModels();
    pairModels();
    ASSERT_TRUE(until([&] { return bCanSendFiles(); }));
    // The largest selection the connection allows (1 GiB between two models), sparse:
    // the preparation still reads and hashes every byte of it.
    const auto size = serviceB->maximumFileTransferBytes();
    EXPECT_EQ(size, std::int64_t{1} << 30);
    {
        const int descriptor = ::open(large.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(descriptor, 0);
        ASSERT_EQ(::ftruncate(descriptor, size), 0);
        ::close(descriptor);
    }

    {
        std::lock_guard guard(events->mutex);
        events->armed = true;
    }
    onB([&](AppModel& m) { filesOfB(m).chooseAndSendFiles(); });
    executorB->runUntilIdle(); // the chooser's answer: the preparation starts
    ASSERT_TRUE(eventually([&] { return events->has("preparation started"); }));
    bool preparingWhenRun = false;
    executorB->async([&] {
        events->add("executor job");
        preparingWhenRun = modelB->isPreparingFiles();
    });
    executorB->runUntilIdle();
    EXPECT_TRUE(preparingWhenRun);

    // Cancelled, it ends without an offer and says so.
    onB([&](AppModel& m) { filesOfB(m).cancelFilePreparation(); });
    ASSERT_TRUE(until([&] {
        return events->has("preparation ended") &&
               !onB([](AppModel& m) { return m.isPreparingFiles(); });
    }));
    {
        std::lock_guard guard(events->mutex);
        EXPECT_EQ(events->lines,
                  (std::vector<std::string>{"preparation started", "executor job", "preparation ended"}));
    }
    onB([](AppModel& m) { EXPECT_EQ(m.notice(), Strings::fileCancelledTitle()); });
    EXPECT_EQ(filesOf(executor, model).phase, FilePhase::idle);
    EXPECT_FALSE(approvalOfA());
}

// ---- The clipboard between the two models ----

std::string runShell(const std::string& command) {
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (const auto count = std::fread(buffer, 1, sizeof buffer, pipe)) {
            output.append(buffer, count);
        }
        ::pclose(pipe);
    }
    return output;
}

// A's pasteboard is the X server's CLIPBOARD selection; B's a board of its own,
// so that what B copies cannot be confused with what another program put on A.
TEST_F(AppModelTwoModelsInVethNamespace, TextOnAsSelectionIsSentAndCopiedIntoBsPasteboard) {
    requireNamespace();
    ASSERT_NE(std::getenv("DISPLAY"), nullptr);
    makeModels();
    const auto boardB = std::make_shared<platform::MemoryPasteboard>();
    serviceB->setGeneralPasteboard(boardB);
    pairModels();
    const auto clipboardOf = [](const std::shared_ptr<platform::ManualSerialExecutor>& on,
                                const std::shared_ptr<AppModel>& of) {
        return on->run([&] { return of->featureSnapshot().clipboard; });
    };

    // The selection is watched from when the service first needs it; a round trip
    // makes sure the server knows before xclip takes the selection.
    serviceA->generalPasteboard()->types();
    const auto before = onA([](AppModel& m) { return m.clipboardPasteboardChangeCount(); });
    runShell("printf 'from xclip on A' | xclip -i -selection clipboard -loops 20 >/dev/null 2>&1");
    ASSERT_TRUE(eventually([&] {
        executor->advance(1.0); // A's 1 s tick
        return onA([](AppModel& m) { return m.clipboardPasteboardChangeCount(); }) != before;
    }));
    onA([](AppModel& m) {
        EXPECT_TRUE(m.canSendClipboardContent());
        AppClipboardPort(m.featureContext({})).sendClipboardContent();
        EXPECT_FALSE(m.notice());
    });
    ASSERT_TRUE(until([&] {
        const auto clipboard = clipboardOf(executorB, modelB);
        return clipboard.phase == ClipboardPhase::offered &&
               clipboard.acceptedText == "from xclip on A";
    }));
    EXPECT_FALSE(boardB->readString());

    onB([](AppModel& m) {
        AppClipboardPort(m.featureContext({})).copyOfferedClipboard();
        EXPECT_FALSE(m.notice()) << *m.notice();
    });
    EXPECT_EQ(boardB->readString(), "from xclip on A");
    EXPECT_TRUE(until([&] {
        return clipboardOf(executorB, modelB).phase == ClipboardPhase::applied &&
               clipboardOf(executor, model).phase == ClipboardPhase::applied;
    }));
}

} // namespace
} // namespace app_model_two_models_tests
} // namespace quandrel::testing
