// The signature pad's port with a scripted window system and displays, on the
// manual executor: the checks before a start, the wait for the target to come to
// the front, the start on the pool, and the model's signing region on screen.

#include "AppModelPeerSupport.hpp"
#include "App/Model/SignaturePad/AppSignaturePadPort.hpp"
#include "App/Text/Strings.hpp"
#include "WorkspaceTests/Connectivity/WorkspaceServiceTestAccess.hpp"

namespace quandrel::testing {
namespace app_model_signature_pad_tests {
namespace {

using Access = AppModelTestAccess;

// Applications as the test scripts them; the model asks from its executor.
class ScriptedWindows final : public platform::WindowSystem {
public:
    std::optional<std::vector<platform::WindowListEntry>> onScreenWindows() override { return std::nullopt; }
    bool isTrusted() override { return true; }
    std::optional<std::vector<platform::WindowFrame>> windowsOfProcess(std::int32_t) override {
        return std::nullopt;
    }
    bool moveWindow(std::uint32_t, platform::Point) override { return false; }
    std::optional<platform::Rect> primaryVisibleFrame() override { return std::nullopt; }

    std::optional<platform::FrontmostApplication> frontmostApplication() override {
        std::lock_guard guard(mutex);
        ++checks;
        if (frontAfterChecks && checks >= *frontAfterChecks) {
            return platform::FrontmostApplication{target, std::nullopt};
        }
        return platform::FrontmostApplication{1, std::nullopt}; // some other application
    }
    bool hasManagedWindow(std::int32_t processID) override {
        std::lock_guard guard(mutex);
        return processID == target;
    }
    bool activateApplication(std::int32_t processID) override {
        std::lock_guard guard(mutex);
        activations.push_back(processID);
        return true;
    }

    std::mutex mutex;
    std::int32_t target = 4242;
    std::optional<int> frontAfterChecks; // none: never
    int checks = 0;
    std::vector<std::int32_t> activations;
};

class ListedDisplays final : public platform::CaptureDisplaySource {
public:
    std::vector<platform::CaptureDisplay> displays() override {
        std::lock_guard guard(mutex);
        return list;
    }
    std::mutex mutex;
    std::vector<platform::CaptureDisplay> list;
};

struct Rights {
    std::mutex mutex;
    std::vector<bool> captureAnswers; // one per probe, then true
    bool accessibility = true;
};

DesktopWorkspaceSnapshot workspace(DesktopWorkspaceRole role) {
    DesktopWorkspaceSnapshot snapshot;
    snapshot.status = DesktopWorkspaceStatus::active;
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

ScreenSnapshot screen(ScreenPhase phase) {
    ScreenSnapshot snapshot;
    snapshot.phase = phase;
    return snapshot;
}

const platform::Rect region{{100, 50}, {300, 120}};

class AppModelSignaturePad : public AppModelWithPeer {
protected:
    void SetUp() override {
        AppModelWithPeer::SetUp();
        adjustEnvironment = [this](AppEnvironment& e) {
            e.windowSystem = windows;
            e.displays = displays;
            e.facts.screenCaptureAllowed = [rights = rights] {
                std::lock_guard guard(rights->mutex);
                if (rights->captureAnswers.empty()) {
                    return true;
                }
                const bool answer = rights->captureAnswers.front();
                rights->captureAnswers.erase(rights->captureAnswers.begin());
                return answer;
            };
            e.facts.accessibilityAllowed = [rights = rights] {
                std::lock_guard guard(rights->mutex);
                return rights->accessibility;
            };
        };
        makeModel();
        jobs->drop(); // no listener
        executor->runUntilIdle();
    }
    // The port holds the service as a registered place does; it goes before the model.
    void TearDown() override {
        port.reset();
        AppModelWithPeer::TearDown();
    }
    // The port as the home holds it, built from the model's feature context.
    AppSignaturePadPort& pad() {
        if (!port) {
            port = std::make_shared<AppSignaturePadPort>(model->featureContext({}));
        }
        return *port;
    }
    void start(std::optional<std::int32_t> processID) {
        on([&] { pad().startSignaturePad(region, 7, processID); });
    }
    std::optional<std::string> notice() {
        return on([&] { return model->notice(); });
    }
    int checks() {
        std::lock_guard guard(windows->mutex);
        return windows->checks;
    }
    std::vector<std::int32_t> activations() {
        std::lock_guard guard(windows->mutex);
        return windows->activations;
    }

    std::shared_ptr<ScriptedWindows> windows = std::make_shared<ScriptedWindows>();
    std::shared_ptr<ListedDisplays> displays = std::make_shared<ListedDisplays>();
    std::shared_ptr<Rights> rights = std::make_shared<Rights>();
    std::shared_ptr<AppSignaturePadPort> port;
};

TEST_F(AppModelSignaturePad, ATargetFrontmostOnTheTwentiethCheckIsStartedOnThePool) {
    {
        std::lock_guard guard(windows->mutex);
        windows->frontAfterChecks = 20;
    }
    start(4242);
    EXPECT_EQ(activations(), std::vector<std::int32_t>{4242});
    executor->advance(0.975); // 19 pauses
    EXPECT_EQ(checks(), 20);
    EXPECT_FALSE(notice().has_value());
    ASSERT_EQ(jobs->count(), 1u); // the start, never on the executor
    jobs->runAll();
    executor->runUntilIdle();
    // This service has no workspace: its refusal is what the model shows.
    EXPECT_EQ(notice(), Strings::signaturePadRejectNoClient());
    executor->advance(2.0);
    EXPECT_EQ(checks(), 20);
}

TEST_F(AppModelSignaturePad, ATargetNeverFrontmostIsGivenUpAfterTheTwentiethPauseWithoutCallingTheService) {
    start(4242);
    executor->advance(0.975);
    EXPECT_EQ(checks(), 20);
    EXPECT_FALSE(notice().has_value()); // the twentieth pause is still running
    executor->advance(0.05);
    EXPECT_EQ(notice(), Strings::signaturePadRejectNoForegroundTargetApp());
    executor->advance(2.0);
    EXPECT_EQ(checks(), 20);
    EXPECT_EQ(jobs->count(), 0u);
}

TEST_F(AppModelSignaturePad, APauseForTheTargetHoldsNeitherThePortNorTheServicePastTheModel) {
    start(4242);
    EXPECT_EQ(checks(), 1);
    port.reset();
    release(); // the pause is still pending: the service must go with the model
    executor->advance(2.0);
    EXPECT_EQ(checks(), 1); // the pauses end with the port
}

TEST_F(AppModelSignaturePad, EachMissingRightOrTargetShowsItsNoticeAndActivatesNothing) {
    struct Case {
        std::string name;
        std::vector<bool> capture;
        bool accessibility;
        std::optional<std::int32_t> processID;
        std::optional<std::string> notice; // none: the start goes on
    };
    const std::vector<Case> cases = {
        {"capture refused twice", {false, false}, true, 4242, Strings::noticeScreenRecordingRequired()},
        {"accessibility missing", {}, false, 4242, Strings::noticeSignatureAccessibilityRequired()},
        {"no target", {}, true, std::nullopt, Strings::signaturePadRejectNoForegroundTargetApp()},
        {"target not running", {}, true, 5151, Strings::signaturePadRejectNoForegroundTargetApp()},
        {"capture given on the second probe", {false, true}, true, 4242, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard guard(rights->mutex);
            rights->captureAnswers = c.capture;
            rights->accessibility = c.accessibility;
        }
        {
            std::lock_guard guard(windows->mutex);
            windows->activations.clear();
        }
        on([&] { Access::publishNotice(*model, std::nullopt); });
        start(c.processID);
        EXPECT_EQ(notice(), c.notice);
        EXPECT_EQ(activations().size(), c.notice ? 0u : 1u);
    }
    executor->advance(2.0); // the last start gives up
}

TEST_F(AppModelSignaturePad, AStartIsOfferedOnlyToAnActiveHostWithAStoppedScreenAndNoOffer) {
    using Phase = ScreenPhase;
    struct Case {
        std::string name;
        DesktopWorkspaceRole role;
        bool capability;
        std::optional<Phase> screenPhase;
        bool offer;
        bool expected;
    };
    const auto host = DesktopWorkspaceRole::host;
    const std::vector<Case> cases = {
        {"ready", host, true, Phase::stopped, false, true},
        {"screen shared", host, true, Phase::active, false, false},
        {"no screen snapshot", host, true, std::nullopt, false, false},
        {"offer running", host, true, Phase::stopped, true, false},
        {"this Mac is the client", DesktopWorkspaceRole::client, true, Phase::stopped, false, false},
        {"no signature client", host, false, Phase::stopped, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool can = on([&] {
            Access::setWorkspace(*model, workspace(c.role));
            Access::setScreen(*model, c.screenPhase ? std::optional(screen(*c.screenPhase)) : std::nullopt);
            auto features = FeatureSnapshot::inactive();
            features.capabilities.canHostSignaturePad = c.capability;
            if (c.offer) {
                features.signaturePad.offer = SignaturePadOfferFrame{};
            }
            Access::setFeatures(*model, features);
            return pad().canStartSignaturePad();
        });
        EXPECT_EQ(can, c.expected);
    }
}

TEST_F(AppModelSignaturePad, TheTargetFrameIsTheRegionWhileItsDisplayIsListed) {
    EXPECT_FALSE(on([&] { return model->signatureTargetFrameInRootCoordinates(); }));
    SignaturePadRegion active(7, region, region, {{0, 0}, {1440, 900}}, 1.0, 300, 120);
    WorkspaceServiceTestAccess::setSignaturePadRegion(*service(), active);
    platform::CaptureDisplay listed;
    listed.displayID = 7;
    listed.bounds = {{0, 0}, {1440, 900}};
    {
        std::lock_guard guard(displays->mutex);
        displays->list = {listed};
    }
    // Top-left root coordinates on both sides: (100, 50, 300, 120) stays itself.
    EXPECT_EQ(on([&] { return model->signatureTargetFrameInRootCoordinates(); }), region);
    {
        std::lock_guard guard(displays->mutex);
        displays->list.front().displayID = 8; // the display was disconnected
    }
    EXPECT_FALSE(on([&] { return model->signatureTargetFrameInRootCoordinates(); }));
    WorkspaceServiceTestAccess::setSignaturePadRegion(*service(), std::nullopt);
}

TEST_F(AppModelSignaturePad, AStopActsOnlyOnTheCurrentOfferAndOwner) {
    on([&] {
        Access::setWorkspace(*model, workspace(DesktopWorkspaceRole::host));
        pad().stopSignaturePad("user_stop", std::nullopt); // no offer
    });
    EXPECT_EQ(jobs->count(), 0u);
    SignaturePadOfferFrame offer;
    offer.signatureOperationID = "signature-1";
    on([&] {
        auto features = FeatureSnapshot::inactive();
        features.signaturePad.phase = SignaturePadPhase::signing;
        features.signaturePad.offer = offer;
        Access::setFeatures(*model, features);
        BackgroundExactOwner stale{"r1",           "mac-local",   "tablet-1",  "session-1",
                                      "connection-1", "signature-0", std::nullopt};
        pad().stopSignaturePad("user_stop", stale);
    });
    EXPECT_EQ(jobs->count(), 0u);
    on([&] { pad().stopSignaturePad("user_stop", std::nullopt); });
    ASSERT_EQ(jobs->count(), 1u);
    jobs->runAll();
    executor->runUntilIdle();
    on([&] {
        // The service's own snapshot (it runs none) replaces the published one; no notice.
        EXPECT_FALSE(model->featureSnapshot().signaturePad.offer.has_value());
        EXPECT_FALSE(model->notice().has_value());
    });
}

} // namespace
} // namespace app_model_signature_pad_tests
} // namespace quandrel::testing
