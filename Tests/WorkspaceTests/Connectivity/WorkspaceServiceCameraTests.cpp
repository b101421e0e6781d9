// The camera feature of the service, receiver role: requests and decisions,
// reception and publication, and the screen broadcast kept over a lost control
// connection. Tests that reach the camera receiver (which refuses loopback peers)
// run the control connection between the two veth addresses of a namespace of
// their own (*InVethNamespace*); the rest drive the receiver's callbacks directly.
// The main path ends in the real camera process, read from its output socket.
// Time and the watchdog's scheduling are fakes the tests move by hand.

#include "WorkspaceTests/CameraMediaTestSupport.hpp"
#include "Platform/Json/Json.hpp"
#include "Core/Camera/CameraStreamBinaryFrameCodec.hpp"
#include "Core/Camera/CameraStreamBinaryTcpWriter.hpp"
#include "Core/Protocol/FrameTransport.hpp"
#include "Workspace/Camera/CameraControl.hpp"
#include "WorkspaceTests/ScreenTestSupport.hpp"
#include "TestSupport/CameraExtensionProcessSupport.hpp"
#include "WorkspaceTests/VirtualCameraFakeServer.hpp"
#include "WorkspaceTests/Connectivity/WorkspaceServiceTestSupport.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace quandrel::testing {
namespace workspace_service_camera_tests {
namespace {

using Access = WorkspaceServiceTestAccess;
using Phase = CameraPhase;

const WorkspacePeer tablet{"phone-1", "Ana's Tablet", WorkspacePlatform::iPadOS};
const WorkspacePeer laptop{"phone-1", "Ana's Laptop", WorkspacePlatform::macOS};
constexpr std::uint16_t mediaPort = 48227;

void requireVethNamespace() {
    const char* netns = std::getenv("QUANDREL_TEST_NETNS");
    ASSERT_TRUE(netns != nullptr && std::string(netns) == "veth") << "run through scripts/run-in-veth-netns";
}

CameraReceiverReadiness ready(bool all = true) {
    CameraReceiverReadiness r;
    r.extensionEmbedded = all;
    r.systemExtensionApproved = true;
    r.appGroupAvailable = true;
    r.networkReceiverReady = true;
    r.sinkStreamReady = true;
    return r;
}

// An output that records what it is asked; it takes frames unless told otherwise.
struct RecordingOutput final : CameraFramePublishing {
    void begin(std::string_view operationID, std::string_view streamID) override {
        std::lock_guard guard(lock);
        calls.push_back("begin " + std::string(operationID) + " " + std::string(streamID));
    }
    bool publish(const CameraDecodedFrame& frame, std::string_view, std::string_view) override {
        std::lock_guard guard(lock);
        ++offered;
        sizes.insert({frame.width, frame.height});
        return takes;
    }
    void end(const std::optional<std::string>& operationID,
             const std::optional<std::string>& streamID) override {
        std::lock_guard guard(lock);
        calls.push_back("end " + operationID.value_or("-") + " " + streamID.value_or("-"));
    }
    int offeredCount() {
        std::lock_guard guard(lock);
        return offered;
    }
    std::vector<std::string> callList() {
        std::lock_guard guard(lock);
        return calls;
    }
    std::mutex lock;
    std::vector<std::string> calls;
    std::set<std::pair<std::int64_t, std::int64_t>> sizes;
    int offered = 0;
    bool takes = true;
};

// Jobs the service scheduled, run by hand.
struct ManualScheduler {
    struct Job {
        double delay = 0;
        std::function<void()> run;
        std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
    };
    std::mutex lock;
    std::vector<Job> jobs;

    ScheduledJob schedule(double delay, std::function<void()> run) {
        std::lock_guard guard(lock);
        jobs.push_back({delay, std::move(run)});
        return {[cancelled = jobs.back().cancelled] { *cancelled = true; }};
    }
    // Runs the newest job that is not cancelled; false when there is none.
    bool runPending() {
        std::function<void()> run;
        {
            std::lock_guard guard(lock);
            for (auto it = jobs.rbegin(); it != jobs.rend(); ++it) {
                if (!*it->cancelled) {
                    *it->cancelled = true; // runs once
                    run = it->run;
                    break;
                }
            }
        }
        if (!run) {
            return false;
        }
        run();
        return true;
    }
    std::size_t pending() {
        std::lock_guard guard(lock);
        return std::size_t(
            std::count_if(jobs.begin(), jobs.end(), [](const Job& j) { return !*j.cancelled; }));
    }
};

class ServiceCamera : public WorkspaceServiceFixture {
protected:
    void SetUp() override {
        WorkspaceServiceFixture::SetUp();
        build(ready(), output);
    }

    void build(CameraReceiverReadiness readiness,
               std::shared_ptr<CameraFramePublishing> sink) {
        coordinator = std::make_shared<DesktopWorkspaceCoordinator>(
            "mac-local", nullptr, [clock = clockState] { return clock->value; });
        DeviceIdentity identity{"mac-local", std::string(43, 'k') + "=", clock.value};
        WorkspaceServiceDependencies dependencies;
        dependencies.random = randomState;
        dependencies.dnsSd = dnsSd;
        dependencies.now = [clock = clockState] { return clock->value; };
        dependencies.diagnostics = log;
        dependencies.uptime = [uptime = uptimeState] { return uptime->load(); };
        dependencies.schedule = [scheduler = schedulerState](double delay, std::function<void()> job) {
            return scheduler->schedule(delay, std::move(job));
        };
        camera = std::make_shared<platform::SyntheticCameraBackend>(0);
        dependencies.cameraCapture = camera;
        dependencies.cameraSinkPublisherLookup = [this] { return lookupResult; };
        service = WorkspaceService::make(
            identity, "Studio", coordinator, trustRegistry, 30, localWords, readiness,
            std::move(sink), {}, channelConfiguration("mac-local", 0x22), history, std::move(dependencies));
        service->setEventHandlers({},
                                  [this](const WorkspaceNoticeKind& notice) {
                                      std::lock_guard guard(cameraLock);
                                      notices.push_back(notice.kind);
                                  },
                                  {}, {}, {}, {}, {},
                                  [this](const CameraSnapshot& snapshot) {
                                      std::lock_guard guard(cameraLock);
                                      cameras.push_back(snapshot);
                                  },
                                  {});
    }

    void hostWorkspace(const WorkspacePeer& peer = tablet) {
        ASSERT_TRUE(
            coordinator
                ->receiveIncomingRequest(peer, hostEndpoint("mac-local"), "request-1", false, std::nullopt)
                .applied());
        ASSERT_TRUE(coordinator->approveIncomingRequest("request-1").applied());
    }
    // A connection to the peer as the active one, the peer offering these words.
    void connect(const std::string& peerHost = "127.0.0.1",
                 std::vector<std::string> peerWords = {"camera.video.source"}) {
        link = std::make_unique<PeerLink>(peer, peerHost);
        Access::makeActive(*service, link->connection, ActiveConnectionLifecycle::ready);
        Access::setPendingPeerCapabilities(*service, std::move(peerWords));
    }
    WorkspaceCameraRequest request(CameraSourceKind kind = CameraSourceKind::camera,
                                   std::string operation = "camera-op-1") const {
        const auto workspace = coordinator->current();
        WorkspaceCameraRequest r;
        r.type = "workspace.camera.request";
        r.protocolVersion = "0.1";
        r.requestId = *workspace.requestID;
        r.hostDeviceId = *workspace.hostDeviceID;
        r.clientDeviceId = *workspace.clientDeviceID;
        r.sessionId = *workspace.sessionID;
        r.connectionInstanceId = *workspace.connectionInstanceID;
        r.cameraOperationId = std::move(operation);
        r.sourceDeviceId = r.clientDeviceId;
        r.receiverDeviceId = r.hostDeviceId;
        r.requestedWidth = 1280;
        r.requestedHeight = 720;
        r.targetFPS = 30;
        r.videoCodec = "video/h264-annexb";
        r.requestedAtNs = 1;
        r.sourceKind = kind;
        return r;
    }
    CameraStreamStart startOf(const WorkspaceCameraRequest& r, const std::string& streamID) const {
        CameraStreamStart s;
        s.type = "camera.stream.start";
        s.protocolVersion = "0.1";
        s.requestId = r.requestId;
        s.hostDeviceId = r.hostDeviceId;
        s.clientDeviceId = r.clientDeviceId;
        s.sessionId = r.sessionId;
        s.connectionInstanceId = r.connectionInstanceId;
        s.cameraOperationId = r.cameraOperationId;
        s.cameraStreamId = streamID;
        s.codec = "video/h264-annexb";
        s.width = 1280;
        s.height = 720;
        s.fpsTarget = 30;
        s.timescale = 1'000'000'000;
        s.transport = "tcp.length-prefixed-binary-camera-stream";
        s.mediaPort = mediaPort;
        s.startedAtNs = 1;
        s.sourceKind = r.sourceKind;
        return s;
    }
    // The frames the peer received, parsed, oldest first.
    std::vector<platform::Json> peerFrames() {
        std::vector<platform::Json> frames;
        for (const auto& payload : link->peerEvents->payloads.values()) {
            frames.push_back(platform::parseJsonObject(payload.text));
        }
        return frames;
    }
    std::vector<platform::Json> peerFramesOf(std::string_view type) {
        std::vector<platform::Json> found;
        for (const auto& frame : peerFrames()) {
            if (frame.at("type") == type) {
                found.push_back(frame);
            }
        }
        return found;
    }
    CameraSnapshot lastCamera() {
        std::lock_guard guard(cameraLock);
        return cameras.empty() ? CameraSnapshot::idle() : cameras.back();
    }
    std::size_t cameraCount() {
        std::lock_guard guard(cameraLock);
        return cameras.size();
    }
    // ffmpeg's access units: the stream's packets.
    std::vector<Bytes> units(int frames = 4) {
        return h264AccessUnits(makeH264Stream(folder.path() / "s.h264", "1280x720", frames));
    }
    EncodedH264AnnexBFrame encoded(const Bytes& unit, std::size_t index) {
        EncodedH264AnnexBFrame f;
        f.payload = unit;
        f.presentationTimestampNs = 1 + std::int64_t(index) * 33'333'333;
        f.durationNs = 33'333'333;
        f.isKeyframe = index == 0;
        return f;
    }

    std::vector<std::string> localWords = {"workspace.client"};
    std::shared_ptr<platform::SyntheticCameraBackend> camera;
    std::vector<WorkspaceNoticeKind::Case> notices;
    std::shared_ptr<std::atomic<double>> uptimeState = std::make_shared<std::atomic<double>>(1000.0);
    std::shared_ptr<ManualScheduler> schedulerState = std::make_shared<ManualScheduler>();
    ManualScheduler& scheduler = *schedulerState;
    std::shared_ptr<RecordingOutput> output = std::make_shared<RecordingOutput>();
    std::shared_ptr<CameraFramePublishing> lookupResult = output;
    HostListener peer{channelConfiguration("phone-1", 0x33)};
    std::unique_ptr<PeerLink> link;
    std::mutex cameraLock;
    std::vector<CameraSnapshot> cameras;
};

// ---- Requests and decisions ----

TEST_F(ServiceCamera, ARecordedRequestIsShownAndASecondOneIsBusyWithNothingTouched) {
    hostWorkspace();
    connect();
    service->receiveCameraRequest(request(CameraSourceKind::screen));
    EXPECT_EQ(lastCamera(),
              (CameraSnapshot{Phase::requested, "camera-op-1", std::nullopt,
                                        "Ana's Tablet wants to share its screen as this computer's Camera.",
                                        CameraSourceKind::screen, std::nullopt}));
    const auto row = rows("camera", "request_received").at(0);
    EXPECT_EQ(row.message, "awaiting_host_decision");
    EXPECT_EQ(row.details.at("source_kind"), "screen");
    EXPECT_EQ(row.details.at("encoded_width"), "1280");
    EXPECT_TRUE(peerFrames().empty()); // nothing sent yet
    EXPECT_EQ(service->activeCameraRequest(), request(CameraSourceKind::screen));

    const auto before = cameraCount();
    service->receiveCameraRequest(request(CameraSourceKind::camera, "camera-op-2"));
    ASSERT_TRUE(link->peerEvents->payloads.waitForCount(1));
    const auto busy = peerFramesOf("workspace.camera.decision").at(0);
    EXPECT_EQ(busy.at("reason"), "busy");
    EXPECT_EQ(busy.at("allowed"), false);
    EXPECT_EQ(busy.at("camera_operation_id"), "camera-op-2");
    EXPECT_FALSE(busy.contains("camera_stream_id"));
    EXPECT_EQ(cameraCount(), before);
    EXPECT_EQ(service->activeCameraRequest()->cameraOperationId, "camera-op-1");

    // Stopped and waiting for the peer's acknowledgement: still busy.
    Access::setCameraOperation(*service, request(CameraSourceKind::screen), "camera-stream-1", output, false);
    service->setCameraSnapshot(
        {Phase::stopped, "camera-op-1", "camera-stream-1", "x", CameraSourceKind::camera, std::nullopt});
    service->receiveCameraRequest(request(CameraSourceKind::camera, "camera-op-3"));
    ASSERT_TRUE(link->peerEvents->payloads.waitForCount(2));
    EXPECT_EQ(peerFramesOf("workspace.camera.decision").at(1).at("reason"), "busy");
    EXPECT_EQ(service->activeCameraRequest()->cameraOperationId, "camera-op-1");
}

TEST_F(ServiceCamera, RefusalsBeforeRecording) {
    hostWorkspace();
    connect("127.0.0.1", {});
    EXPECT_EQ(thrownError<CameraControlError>([&] { service->receiveCameraRequest(request()); }),
              CameraControlError::missingCapability());
    auto stale = request();
    stale.sessionId = "session-other";
    Access::setPendingPeerCapabilities(*service, {"camera.video.source"});
    EXPECT_EQ(thrownError<CameraControlError>([&] { service->receiveCameraRequest(stale); }),
              CameraControlError::staleOwner());
    // A screen share in any phase but stopped makes the answer busy.
    const auto reservation = service->reserveHostScreenStart(coordinator->current());
    ASSERT_TRUE(std::holds_alternative<ScreenStartReservation>(reservation));
    service->receiveCameraRequest(request());
    ASSERT_TRUE(link->peerEvents->payloads.waitForCount(1));
    EXPECT_EQ(peerFramesOf("workspace.camera.decision").at(0).at("reason"), "busy");
    EXPECT_FALSE(service->activeCameraRequest());
    EXPECT_EQ(peerFrames().size(), 1u); // the stale request sent nothing
    EXPECT_EQ(cameraCount(), 0u);
}

TEST_F(ServiceCamera, WithoutTheVirtualCameraOnlyADirectSourcePeerIsServed) {
    build(ready(false), nullptr);
    EXPECT_FALSE(service->cameraCanPublishVirtual());
    hostWorkspace();
    connect();
    service->receiveCameraRequest(request());
    ASSERT_TRUE(link->peerEvents->payloads.waitForCount(1));
    EXPECT_EQ(peerFramesOf("workspace.camera.decision").at(0).at("reason"), "unsupported");
    EXPECT_EQ(rows("camera", "request_received").at(0).details.at("reason_code"),
              "camera_receiver_not_ready");
    EXPECT_FALSE(service->activeCameraRequest());

    Access::setPendingPeerCapabilities(*service, {"camera.video.source", "camera.direct.source.v1"});
    EXPECT_TRUE(service->cameraSupportsDirectSource());
    service->receiveCameraRequest(request());
    EXPECT_EQ(lastCamera().phase, Phase::requested);
    // The virtual camera is not ready: approving without a window sends nothing.
    EXPECT_FALSE(service->decideCamera(true, nullptr));
    EXPECT_EQ(peerFrames().size(), 1u);
    EXPECT_EQ(lastCamera().phase, Phase::requested);
}

TEST_F(ServiceCamera, DecisionsAreRefusedWithoutTheirConditionsAndADenialIsSentOnce) {
    hostWorkspace();
    connect();
    EXPECT_FALSE(service->decideCamera(false, nullptr)); // nothing recorded
    service->receiveCameraRequest(request(CameraSourceKind::screen));
    // A window for a peer that cannot send to one.
    EXPECT_FALSE(service->decideCamera(true, std::make_shared<RecordingOutput>()));
    EXPECT_EQ(lastCamera().phase, Phase::requested);
    EXPECT_TRUE(rows("camera", "output_selected").empty());

    EXPECT_TRUE(service->decideCamera(false, nullptr));
    ASSERT_TRUE(link->peerEvents->payloads.waitForCount(1));
    EXPECT_EQ(peerFramesOf("workspace.camera.decision").at(0).at("reason"), "denied");
    EXPECT_EQ(lastCamera(),
              (CameraSnapshot{Phase::denied, "camera-op-1", std::nullopt,
                                        "Camera access was denied; the Workspace remains connected.",
                                        CameraSourceKind::camera, std::nullopt}));
    EXPECT_FALSE(service->activeCameraRequest());
    EXPECT_FALSE(service->decideCamera(false, nullptr));
    EXPECT_FALSE(service->decideCamera(true, nullptr));
    EXPECT_EQ(peerFrames().size(), 1u);
}

TEST_F(ServiceCamera, ReadinessAppliesOnlyOutsideAWorkspaceAndOnlyWithASinkToPublishTo) {
    build(ready(false), nullptr);
    const auto before = service->hostCapabilities();
    EXPECT_EQ(std::count(before.begin(), before.end(), "camera.virtual.receive"), 0);
    hostWorkspace();
    EXPECT_FALSE(service->updateCameraReceiverReadiness(ready()));
    EXPECT_FALSE(service->cameraCanPublishVirtual());
    const auto workspace = coordinator->current();
    ASSERT_TRUE(coordinator->endWorkspace(*workspace.sessionID, *workspace.connectionInstanceID).applied());
    lookupResult = nullptr;
    EXPECT_FALSE(service->updateCameraReceiverReadiness(ready())); // the sink stream is not there
    lookupResult = output;
    EXPECT_TRUE(service->updateCameraReceiverReadiness(ready()));
    EXPECT_TRUE(service->cameraCanPublishVirtual());
    const auto words = service->hostCapabilities();
    EXPECT_NE(std::find(words.begin(), words.end(), "camera.virtual.receive"), words.end());
    EXPECT_NE(std::find(words.begin(), words.end(), "camera.direct.receive.v1"), words.end());
    EXPECT_TRUE(service->updateCameraReceiverReadiness(ready(false)));
    EXPECT_FALSE(service->cameraCanPublishVirtual());
}

// The application folder the build or an install laid out (QUANDREL_TEST_APPLICATION_FOLDER,
// set by the *ApplicationFolder* entries), never one the test makes: its manager
// finds the extension, starts it from there, reports it ready, and the service then
// advertises the virtual camera.
class ServiceCameraApplicationFolder : public ServiceCamera {
protected:
    void SetUp() override {
        ServiceCamera::SetUp();
        const char* location = std::getenv("QUANDREL_TEST_APPLICATION_FOLDER");
        ASSERT_TRUE(location != nullptr && location[0] == '/') << "run through its ctest entry";
        application = location;
        const auto runtime = folder.path() / "runtime";
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
        environment.set("XDG_RUNTIME_DIR", runtime.c_str());
        socketFolder = CameraSinkPublisher::defaultSocketFolder();
    }
    void TearDown() override {
        manager.reset();
        ServiceCamera::TearDown();
        EXPECT_TRUE(endCameraExtension(socketFolder)) << "the camera process ended";
    }

    ScopedEnvironment environment;
    std::filesystem::path application;
    std::filesystem::path socketFolder;
    std::shared_ptr<CameraExtensionManager> manager;
};

TEST_F(ServiceCameraApplicationFolder, TheManagerStartsTheEmbeddedExtensionAndTheVirtualCameraIsAdvertised) {
    build(ready(false), nullptr);
    auto camera = CameraReceiverEnvironment::standard();
    camera.bundle.location = application; // standard() reads this test program's own folder
    camera.applicationsRoot = application.parent_path();
    ASSERT_TRUE(CameraReceiverReadiness::isEmbedded(camera.bundle))
        << CameraReceiverReadiness::embeddedExtensionExecutableURL(camera.bundle);
    manager = CameraExtensionManager::make(
        camera, std::make_shared<CameraExtensionProcessSystem>(
                    CameraReceiverReadiness::embeddedExtensionURL(camera.bundle), socketFolder));
    std::mutex snapshotLock;
    std::optional<CameraExtensionSnapshot> latest;
    manager->setSnapshotHandler([&](const CameraExtensionSnapshot& s) {
        std::lock_guard guard(snapshotLock);
        latest = s;
    });
    const auto current = [&] {
        std::lock_guard guard(snapshotLock);
        return latest;
    };
    manager->refresh();
    ASSERT_TRUE(eventually([&] { return current()->phase == CameraExtensionPhase::needsActivation; },
                           std::chrono::milliseconds(20000)))
        << current()->message;
    EXPECT_TRUE(current()->readiness.extensionEmbedded);
    manager->activate();
    ASSERT_TRUE(eventually([&] { return current()->readiness.isReady(); }, std::chrono::milliseconds(30000)))
        << current()->message;
    EXPECT_EQ(current()->phase, CameraExtensionPhase::enabled);

    // The process answering is the one in the application folder, of the folder's build.
    const auto properties = cameraExtensionProperties(socketFolder);
    ASSERT_TRUE(properties);
    EXPECT_EQ(properties->bundleVersion, manager->embeddedExtensionBuild().value_or("none"));
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/" + std::to_string(properties->processID) + "/exe", error);
    EXPECT_EQ(executable, std::filesystem::canonical(
                              CameraReceiverReadiness::embeddedExtensionExecutableURL(camera.bundle)));
    // Without v4l2loopback the device is told apart, and the receiver stays ready.
    if (!std::filesystem::exists("/sys/module/v4l2loopback")) {
        EXPECT_EQ(current()->outputDevice, camera.loopbackModuleAvailable()
                                               ? CameraOutputDevice::moduleMissing
                                               : CameraOutputDevice::moduleUnavailable);
    }

    lookupResult = std::make_shared<CameraSinkPublisher>(socketFolder);
    ASSERT_TRUE(service->updateCameraReceiverReadiness(current()->readiness));
    const auto words = service->hostCapabilities();
    EXPECT_NE(std::find(words.begin(), words.end(), "camera.virtual.receive"), words.end());
    EXPECT_TRUE(service->cameraCanPublishVirtual());
}

// Approval over loopback: the receiver refuses a loopback peer, which is the
// ordinary failure path; every preparation still announces a fresh stream.
TEST_F(ServiceCamera, EveryPreparationAnnouncesANewStreamAndARefusedReceiverFailsTheOperation) {
    hostWorkspace();
    connect();
    std::set<std::string> streams;
    for (const char* operation : {"camera-op-1", "camera-op-2"}) {
        service->receiveCameraRequest(request(CameraSourceKind::camera, operation));
        EXPECT_FALSE(service->decideCamera(true, nullptr));
        std::lock_guard guard(cameraLock);
        ASSERT_GE(cameras.size(), 3u);
        const auto starting = cameras[cameras.size() - 2];
        EXPECT_EQ(starting.phase, Phase::starting);
        EXPECT_EQ(starting.message, "Preparing the exact Camera receiver before allowing the source.");
        ASSERT_TRUE(starting.streamID);
        EXPECT_EQ(starting.streamID->rfind("camera-stream-", 0), 0u);
        streams.insert(*starting.streamID);
        EXPECT_EQ(cameras.back().phase, Phase::failed);
    }
    EXPECT_EQ(streams.size(), 2u);
    EXPECT_EQ(rows("camera", "output_selected").at(0).details.at("output_destination"), "virtual");
    ASSERT_TRUE(link->peerEvents->payloads.waitForCount(2));
    EXPECT_EQ(peerFramesOf("workspace.camera.state").at(0).at("state"), "failed");
    EXPECT_EQ(peerFramesOf("workspace.camera.state").at(0).at("reason"), "receiver_error");
    EXPECT_FALSE(service->activeCameraRequest());
    EXPECT_FALSE(Access::cameraOutput(*service));
    EXPECT_EQ(output->callList().back().rfind("end camera-op-2 camera-stream-", 0), 0u);
}

// ---- Reception and publication (the receiver's callbacks, driven directly) ----

class ServiceCameraReception : public ServiceCamera {
protected:
    void SetUp() override {
        ServiceCamera::SetUp();
        hostWorkspace();
        connect();
        current = request();
        Access::setCameraOperation(*service, current, "camera-stream-1", output, false);
        service->setCameraSnapshot(
            {Phase::starting, "camera-op-1", "camera-stream-1", "x", CameraSourceKind::camera, std::nullopt});
        start = startOf(current, "camera-stream-1");
        stream = units();
        ASSERT_EQ(stream.size(), 4u) << "ffmpeg with libx264 must be installed (scripts/install-deps)";
    }
    void deliver(std::size_t index, const Bytes& payload) {
        service->room<CameraRoom>().receiverDidReceive(
            CameraStreamPacketFactory::make(start, index + 1, encoded(payload, index)), payload);
    }
    WorkspaceCameraRequest current;
    CameraStreamStart start;
    std::vector<Bytes> stream;
};

TEST_F(ServiceCameraReception, OnlyFramesTheSinkTookMakeTheOperationActiveOnce) {
    deliver(0, stream[0]); // before the start frame: no decoder
    EXPECT_EQ(output->offeredCount(), 0);
    service->room<CameraRoom>().receiverDidStart(start);
    EXPECT_TRUE(Access::hasCameraDecoder(*service));

    // Parameter sets alone give no picture: nothing published, no geometry row.
    Bytes parameterSets;
    for (const auto& unit : h264NalUnits(stream[0])) {
        if (nalType(unit) == 7 || nalType(unit) == 8) {
            const auto joined = annexB({unit});
            parameterSets.insert(parameterSets.end(), joined.begin(), joined.end());
        }
    }
    deliver(0, parameterSets);
    EXPECT_EQ(output->offeredCount(), 0);
    EXPECT_TRUE(rows("camera", "content_geometry_sample").empty());

    output->takes = false; // a full queue
    deliver(1, stream[0]);
    EXPECT_EQ(output->offeredCount(), 1);
    EXPECT_EQ(lastCamera().phase, Phase::starting);
    output->takes = true;
    deliver(2, stream[1]);
    deliver(3, stream[2]);
    EXPECT_EQ(output->offeredCount(), 3);
    EXPECT_EQ(lastCamera(), (CameraSnapshot{Phase::active, "camera-op-1", "camera-stream-1",
                                                      "The approved picture is available on this computer.",
                                                      CameraSourceKind::camera, std::nullopt}));
    ASSERT_TRUE(link->peerEvents->payloads.waitForCount(1));
    const auto states = peerFramesOf("workspace.camera.state");
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].at("state"), "active");
    EXPECT_EQ(states[0].at("reason"), "first_frame_published");
    EXPECT_EQ(states[0].at("camera_stream_id"), "camera-stream-1");
    const auto geometry = rows("camera", "content_geometry_sample");
    ASSERT_EQ(geometry.size(), 1u); // the same geometry on every frame
    EXPECT_EQ(geometry[0].message, "full_canvas");
    EXPECT_EQ(geometry[0].details.at("encoded_width"), "1280");
    // The log keeps no value of a key that names content, these numbers included.
    EXPECT_EQ(geometry[0].details.at("content_width"), "[redacted]");
    EXPECT_EQ(geometry[0].details.at("geometry_present"), "0");
    EXPECT_EQ(output->sizes, (std::set<std::pair<std::int64_t, std::int64_t>>{{1280, 720}}));
}

TEST_F(ServiceCameraReception, AChangingGeometryIsLoggedAtMostOnceASecond) {
    service->room<CameraRoom>().receiverDidStart(start);
    const auto withRect = [&](std::size_t index, int x) {
        auto frame = encoded(stream[index], index);
        frame.contentRect = CameraContentRect{x, 0, 640, 720, std::nullopt};
        service->room<CameraRoom>().receiverDidReceive(
            CameraStreamPacketFactory::make(start, index + 1, frame), stream[index]);
    };
    withRect(0, 0);
    withRect(1, 100); // another geometry within the second
    withRect(2, 0);
    EXPECT_EQ(rows("camera", "content_geometry_sample").size(), 1u);
    *uptimeState = 1001.0;
    withRect(3, 100);
    const auto geometry = rows("camera", "content_geometry_sample");
    ASSERT_EQ(geometry.size(), 2u);
    EXPECT_EQ(geometry[1].message, "source_bounds");
    EXPECT_EQ(geometry[1].details.at("geometry_present"), "1");
}

TEST_F(ServiceCameraReception, APausedStopKeepsTheOperationAndAnyOtherStops) {
    service->room<CameraRoom>().receiverDidStart(start);
    CameraStreamStop stop;
    stop.cameraStreamId = "camera-stream-other";
    stop.reason = "paused";
    service->room<CameraRoom>().receiverDidStop(stop); // another stream: nothing
    EXPECT_EQ(lastCamera().phase, Phase::starting);
    stop.cameraStreamId = "camera-stream-1";
    service->room<CameraRoom>().receiverDidStop(stop);
    EXPECT_EQ(lastCamera(),
              (CameraSnapshot{Phase::paused, "camera-op-1", "camera-stream-1",
                                        "Camera is paused; Resume will allocate a fresh stream.",
                                        CameraSourceKind::camera, std::nullopt}));
    EXPECT_EQ(service->activeCameraRequest(), current);
    EXPECT_FALSE(Access::hasCameraDecoder(*service));
    EXPECT_EQ(Access::cameraOutput(*service), output); // kept for a resume
    EXPECT_EQ(output->callList().back(), "end camera-op-1 camera-stream-1");

    stop.reason = "user_stop";
    service->room<CameraRoom>().receiverDidStop(stop);
    EXPECT_EQ(lastCamera().phase, Phase::stopped);
    EXPECT_EQ(lastCamera().message, "Camera stopped; the Workspace remains connected.");
    EXPECT_EQ(service->activeCameraRequest(), current);
    EXPECT_TRUE(peerFrames().empty()); // nothing is sent for a stop frame
}

TEST_F(ServiceCameraReception, AReplacedStreamsFailureIsIgnoredAndOneWithoutConnectionStillReleases) {
    service->room<CameraRoom>().receiverDidStart(start);
    const auto error = std::make_exception_ptr(CameraReceiverError::connectionEndedBeforeStop());
    // An earlier stream's failure.
    service->room<CameraRoom>().receiverDidFail(error, current, "camera-stream-0");
    EXPECT_EQ(lastCamera().phase, Phase::starting);
    EXPECT_TRUE(Access::hasCameraDecoder(*service));
    EXPECT_TRUE(rows("camera", "receiver").empty());

    Access::makeActive(*service, nullptr, ActiveConnectionLifecycle::terminal);
    service->room<CameraRoom>().receiverDidFail(error, current, "camera-stream-1");
    EXPECT_EQ(lastCamera(),
              (CameraSnapshot{Phase::failed, "camera-op-1", "camera-stream-1",
                                        "Camera receiver stopped safely. Try the exact operation again.",
                                        CameraSourceKind::camera, std::nullopt}));
    EXPECT_FALSE(service->activeCameraRequest());
    EXPECT_FALSE(Access::hasCameraDecoder(*service));
    EXPECT_FALSE(Access::cameraOutput(*service));
    EXPECT_EQ(output->callList().back(), "end camera-op-1 camera-stream-1");
    const auto row = rows("camera", "receiver").at(0);
    EXPECT_EQ(row.message, "failed");
    EXPECT_EQ(row.details.at("error_debug"), "connectionEndedBeforeStop");
}

TEST_F(ServiceCameraReception, AResumedStreamReusesThePicturesTheCameraLetGoOfAndNoOtherOnes) {
    // The real sink publisher, into a camera that keeps each picture until told.
    const auto sockets = folder.path() / "camera";
    VirtualCameraFakeServer server(sockets,
                                   {std::string(CameraSinkPublisher::deviceUID), {{8, 0}}, 8});
    auto publisher = std::make_shared<CameraSinkPublisher>(sockets);
    const auto enqueued = [&] {
        std::map<std::uint64_t, VirtualCameraFakeServer::Received> bySequence;
        for (const auto& r : server.received()) {
            if (r.message.kind == platform::VirtualCameraMessageKind::enqueue) {
                bySequence[r.message.sample->sequence] = r;
            }
        }
        return bySequence;
    };
    const auto unchanged = [](const VirtualCameraFakeServer::Received& r) {
        return VirtualCameraFakeServer::contentHash(*r.memfd) == r.contentHash;
    };
    const auto streamAll = [&](const CameraStreamStart& s) {
        for (std::size_t k = 0; k < stream.size(); ++k) {
            service->room<CameraRoom>().receiverDidReceive(
                CameraStreamPacketFactory::make(s, k + 1, encoded(stream[k], k)), stream[k]);
        }
    };
    Access::setCameraOperation(*service, current, "camera-stream-1", publisher, false);
    publisher->begin("camera-op-1", "camera-stream-1");
    service->room<CameraRoom>().receiverDidStart(start);
    streamAll(start);
    ASSERT_TRUE(eventually([&] { return enqueued().size() == 4; }));
    server.consume(1, 2); // the camera lets go of the first two; it still reads 3 and 4
    const auto pictures = Access::cameraPictureBuffers(*service);
    ASSERT_TRUE(pictures);
    const auto made = pictures->madeCount();

    CameraStreamStop stop;
    stop.cameraStreamId = "camera-stream-1";
    stop.reason = "paused";
    service->room<CameraRoom>().receiverDidStop(stop);
    EXPECT_EQ(Access::cameraPictureBuffers(*service), pictures); // kept with the operation
    EXPECT_EQ(pictures->idleCount(), 2u);

    // The resume's fresh stream writes into the two released pictures first.
    Access::setCameraOperation(*service, current, "camera-stream-2", publisher, false);
    publisher->begin("camera-op-1", "camera-stream-2");
    const auto resumed = startOf(current, "camera-stream-2");
    service->room<CameraRoom>().receiverDidStart(resumed);
    streamAll(resumed);
    ASSERT_TRUE(eventually([&] { return enqueued().size() == 8; }));
    EXPECT_EQ(pictures->madeCount(), made + 2);
    const auto all = enqueued();
    const auto file = [&](std::uint64_t sequence) {
        struct stat info {};
        ::fstat(*all.at(sequence).memfd, &info);
        return info.st_ino;
    };
    const std::set<ino_t> resumedFiles{file(5), file(6), file(7), file(8)};
    EXPECT_EQ(resumedFiles.count(file(1)) + resumedFiles.count(file(2)), 2u);
    for (std::uint64_t sequence : {3, 4}) {
        EXPECT_EQ(resumedFiles.count(file(sequence)), 0u) << sequence;
        EXPECT_TRUE(unchanged(all.at(sequence))) << sequence;
    }

    // An operation that ends lets its idle pictures go.
    service->room<CameraRoom>().releaseMedia(false);
    EXPECT_FALSE(Access::cameraPictureBuffers(*service));
}

TEST_F(ServiceCameraReception, TheDirectWindowsPresentationMakesItActive) {
    Access::setCameraOperation(*service, current, "camera-stream-1", output, true);
    output->takes = false; // a window never reports a take
    service->room<CameraRoom>().receiverDidStart(start);
    deliver(0, stream[0]);
    EXPECT_EQ(lastCamera().phase, Phase::starting);
    service->directCameraFramePresented("camera-op-1", "camera-stream-other");
    EXPECT_EQ(lastCamera().phase, Phase::starting);
    service->directCameraFramePresented("camera-op-1", "camera-stream-1");
    EXPECT_EQ(lastCamera().phase, Phase::active);
    EXPECT_TRUE(service->cameraUsesDirectOutput());
}

// ---- Commands, stop and the peer's state (receiver role) ----

WorkspaceCameraState stateOf(const WorkspaceCameraRequest& r, std::optional<std::string> streamID,
                             std::string state, std::string reason) {
    WorkspaceCameraState s;
    s.type = "workspace.camera.state";
    s.protocolVersion = "0.1";
    s.requestId = r.requestId;
    s.hostDeviceId = r.hostDeviceId;
    s.clientDeviceId = r.clientDeviceId;
    s.sessionId = r.sessionId;
    s.connectionInstanceId = r.connectionInstanceId;
    s.cameraOperationId = r.cameraOperationId;
    s.cameraStreamId = std::move(streamID);
    s.state = std::move(state);
    s.reason = std::move(reason);
    s.timestampNs = 1;
    return s;
}

class ServiceCameraCommands : public ServiceCamera {
protected:
    void SetUp() override {
        ServiceCamera::SetUp();
        hostWorkspace();
        connect();
        current = request();
        Access::setCameraOperation(*service, current, "camera-stream-1", output, false);
        setPhase(Phase::starting);
    }
    void setPhase(Phase phase) {
        service->setCameraSnapshot(
            {phase, "camera-op-1", "camera-stream-1", "x", CameraSourceKind::camera, std::nullopt});
    }
    WorkspaceCameraRequest current;
};

TEST_F(ServiceCameraCommands, PauseIsSentOnlyWhileTheStreamStartsOrRuns) {
    for (const auto phase : {Phase::requested, Phase::paused, Phase::stopped, Phase::failed}) {
        setPhase(phase);
        EXPECT_FALSE(service->pauseCamera()) << toString(phase);
    }
    setPhase(Phase::active);
    ASSERT_TRUE(service->pauseCamera());
    ASSERT_TRUE(link->peerEvents->payloads.waitForCount(1));
    const auto command = WorkspaceCameraCommand::fromJson(peerFrames().at(0)); // the refusals sent nothing
    EXPECT_EQ(command.command, "pause");
    EXPECT_EQ(command.cameraOperationId, "camera-op-1");
    EXPECT_EQ(command.cameraStreamId, "camera-stream-1");
    EXPECT_EQ(lastCamera().phase, Phase::active); // until the source ends its stream
    EXPECT_EQ(Access::cameraOutput(*service), output);
}

TEST_F(ServiceCameraCommands, ResumeSendsThePausedStreamThenPreparesAFreshOneAndNeedsTheScreenStopped) {
    EXPECT_FALSE(service->resumeCamera()); // starting, not paused
    setPhase(Phase::paused);
    Access::setCameraOperation(*service, current, "camera-stream-1", nullptr, false);
    EXPECT_FALSE(service->resumeCamera()); // the paused operation's output is gone
    Access::setCameraOperation(*service, current, "camera-stream-1", output, false);
    // Over loopback the fresh receiver is refused, which fails the operation; the
    // command and the fresh stream are what this shows (the namespace test streams).
    service->resumeCamera();
    ASSERT_TRUE(link->peerEvents->payloads.waitForCount(1));
    const auto command = WorkspaceCameraCommand::fromJson(peerFrames().at(0));
    EXPECT_EQ(command.command, "resume");
    EXPECT_EQ(command.cameraStreamId, "camera-stream-1");
    bool freshStream = false;
    {
        std::lock_guard guard(cameraLock);
        for (const auto& snapshot : cameras) {
            freshStream = freshStream || (snapshot.phase == Phase::starting && snapshot.streamID &&
                                          *snapshot.streamID != "camera-stream-1");
        }
    }
    EXPECT_TRUE(freshStream);

    // A screen share in any phase but stopped: nothing is sent.
    ASSERT_TRUE(link->peerEvents->payloads.waitForCount(2)); // the refused receiver's "failed"
    const auto sent = peerFrames().size();
    Access::setCameraRequest(*service, std::nullopt);
    const auto reservation = service->reserveHostScreenStart(coordinator->current());
    ASSERT_TRUE(std::holds_alternative<ScreenStartReservation>(reservation));
    Access::setCameraOperation(*service, current, "camera-stream-1", output, false);
    setPhase(Phase::paused);
    EXPECT_FALSE(service->resumeCamera());
    EXPECT_EQ(lastCamera().phase, Phase::paused);
    EXPECT_EQ(peerFrames().size(), sent);
}

TEST_F(ServiceCameraCommands, AHostStopKeepsTheOperationBusyUntilThePeersStoppedState) {
    setPhase(Phase::active);
    ASSERT_TRUE(service->stopCamera("user_stop"));
    ASSERT_TRUE(link->peerEvents->payloads.waitForCount(1));
    const auto stop = peerFrames().at(0);
    EXPECT_EQ(stop.at("command"), "stop");
    EXPECT_FALSE(stop.contains("reason"));
    EXPECT_EQ(lastCamera().message, "Camera stopped; waiting for the source acknowledgement.");
    EXPECT_EQ(lastCamera(), (CameraSnapshot{Phase::stopped, "camera-op-1", "camera-stream-1",
                                                      "Camera stopped; waiting for the source acknowledgement.",
                                                      CameraSourceKind::camera, std::nullopt}));
    EXPECT_EQ(output->callList().back(), "end camera-op-1 camera-stream-1");
    EXPECT_EQ(Access::cameraOutput(*service), output); // the operation is kept

    service->receiveCameraRequest(request(CameraSourceKind::camera, "camera-op-2"));
    ASSERT_TRUE(link->peerEvents->payloads.waitForCount(2));
    EXPECT_EQ(peerFramesOf("workspace.camera.decision").at(0).at("reason"), "busy");

    const auto before = cameraCount();
    service->room<CameraRoom>().receiveState(
        stateOf(current, std::nullopt, "stopped", "user_stop"));
    {
        std::lock_guard guard(cameraLock);
        ASSERT_EQ(cameras.size(), before + 2);
        EXPECT_EQ(cameras[before], CameraSnapshot::idle());
        EXPECT_EQ(cameras[before + 1],
                  (CameraSnapshot{Phase::stopped, "camera-op-1", std::nullopt, "user_stop",
                                            CameraSourceKind::camera, "user_stop"}));
    }
    EXPECT_FALSE(service->activeCameraRequest());
    EXPECT_FALSE(Access::cameraOutput(*service));
    const auto row = rows("camera", "state").at(0);
    EXPECT_EQ(row.message, "stopped");
    EXPECT_EQ(row.details.at("reason"), "user_stop");
    EXPECT_FALSE(service->stopCamera("user_stop")); // nothing left to stop

    service->receiveCameraRequest(request(CameraSourceKind::camera, "camera-op-3"));
    EXPECT_EQ(lastCamera().phase, Phase::requested);
}

TEST_F(ServiceCameraCommands, PeerStatesMirrorExceptAPrematureActiveOrALateStart) {
    struct Case {
        const char* name;
        Phase before;
        const char* state;
        Phase after;
        const char* row;
    };
    const Case cases[] = {
        {"active before the first frame", Phase::starting, "active", Phase::starting, "premature_active_ignored"},
        {"starting after a local failure", Phase::failed, "starting", Phase::failed, "starting"},
        {"paused", Phase::active, "paused", Phase::paused, "paused"},
        {"active once active", Phase::active, "active", Phase::active, "active"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setPhase(c.before);
        const auto before = cameraCount();
        service->room<CameraRoom>().receiveState(
            stateOf(current, "camera-stream-1", c.state, "source_reason"));
        EXPECT_EQ(lastCamera().phase, c.after);
        const bool mirrored = std::string_view(c.row) == c.state && c.before != Phase::failed;
        EXPECT_EQ(cameraCount(), before + (mirrored ? 1 : 0));
        if (mirrored) {
            EXPECT_EQ(lastCamera().reasonCode, "source_reason");
            EXPECT_EQ(lastCamera().message, "source_reason");
        }
        const auto stateRows = rows("camera", "state");
        ASSERT_FALSE(stateRows.empty());
        EXPECT_EQ(stateRows.back().message, c.row);
        EXPECT_EQ(service->activeCameraRequest(), current);
    }

    // Another owner, another stream, or no operation at all: refused, nothing changed.
    const auto before = cameraCount();
    auto other = current;
    other.sessionId = "session-other";
    EXPECT_EQ(thrownError<CameraControlError>([&] {
                  service->room<CameraRoom>().receiveState(
                      stateOf(other, "camera-stream-1", "paused", "r"));
              }),
              CameraControlError::staleOwner());
    EXPECT_EQ(thrownError<CameraControlError>([&] {
                  service->room<CameraRoom>().receiveState(
                      stateOf(current, "camera-stream-0", "active", "r"));
              }),
              CameraControlError::staleOwner());
    Access::setCameraRequest(*service, std::nullopt);
    EXPECT_EQ(thrownError<CameraControlError>([&] {
                  service->room<CameraRoom>().receiveState(
                      stateOf(current, std::nullopt, "stopped", "r"));
              }),
              CameraControlError::staleOwner());
    EXPECT_EQ(cameraCount(), before);
}

TEST_F(ServiceCameraCommands, ClosingTheDirectWindowStopsOrEndsARetainedBroadcast) {
    service->stopDirectCamera("camera-op-1", "camera-stream-1"); // not a direct output: nothing
    EXPECT_EQ(lastCamera().phase, Phase::starting);

    // A stop that cannot be carried out (no connection) fails the operation.
    Access::setCameraOperation(*service, current, "camera-stream-1", output, true);
    Access::makeActive(*service, nullptr, ActiveConnectionLifecycle::terminal);
    service->stopDirectCamera("camera-op-1", "camera-stream-other"); // another stream: nothing
    EXPECT_EQ(lastCamera().phase, Phase::starting);
    service->stopDirectCamera("camera-op-1", "camera-stream-1");
    EXPECT_EQ(lastCamera().phase, Phase::failed);
    EXPECT_EQ(lastCamera().message, "Camera receiver stopped safely. Try the exact operation again.");
    EXPECT_FALSE(service->activeCameraRequest());
    EXPECT_EQ(rows("camera", "receiver").at(0).details.at("error_debug"), "unavailable");

    // A retained broadcast's window ends the workspace; no stop command.
    Access::makeActive(*service, link->connection, ActiveConnectionLifecycle::ready);
    auto screen = request(CameraSourceKind::screen);
    Access::setCameraOperation(*service, screen, "camera-stream-2", output, true);
    Access::setRetainedScreenBroadcast(*service, screen, "camera-stream-2");
    service->stopDirectCamera("camera-op-1", "camera-stream-2");
    EXPECT_NE(coordinator->current().status, DesktopWorkspaceStatus::active);
    EXPECT_TRUE(peerFramesOf("workspace.camera.command").empty());
}

// ---- Source role: this machine's camera for a host (over loopback) ----

const WorkspacePeer windowsHost{"pc-host", "Office PC", WorkspacePlatform::windows};

class ServiceCameraSource : public ServiceCamera {
protected:
    void SetUp() override {
        WorkspaceServiceFixture::SetUp();
        localWords = {"workspace.client", "camera.video.source"};
        build(ready(), output);
    }
    void clientWorkspace(std::vector<std::string> hostWords = {"workspace.host", "camera.virtual.receive"}) {
        ASSERT_TRUE(coordinator
                        ->beginOutgoingRequest(windowsHost, hostEndpoint("pc-host", std::move(hostWords)), false,
                                               std::nullopt, "request-9")
                        .applied());
        ASSERT_TRUE(coordinator->observeHostApproval("request-9", "workspace-9", "connection-9").applied());
        ASSERT_EQ(coordinator->current().status, DesktopWorkspaceStatus::active);
    }
    WorkspaceCameraDecision decisionOf(const WorkspaceCameraRequest& r, bool allowed,
                                       std::optional<std::string> streamID) const {
        WorkspaceCameraDecision d;
        d.type = "workspace.camera.decision";
        d.protocolVersion = "0.1";
        d.requestId = r.requestId;
        d.hostDeviceId = r.hostDeviceId;
        d.clientDeviceId = r.clientDeviceId;
        d.sessionId = r.sessionId;
        d.connectionInstanceId = r.connectionInstanceId;
        d.cameraOperationId = r.cameraOperationId;
        d.allowed = allowed;
        d.cameraStreamId = std::move(streamID);
        d.reason = allowed ? "allowed" : "denied";
        d.decidedAtNs = 1;
        return d;
    }
    WorkspaceCameraCommand commandOf(const WorkspaceCameraRequest& r, std::string streamID,
                                     std::string command) const {
        WorkspaceCameraCommand c;
        c.type = "workspace.camera.command";
        c.protocolVersion = "0.1";
        c.requestId = r.requestId;
        c.hostDeviceId = r.hostDeviceId;
        c.clientDeviceId = r.clientDeviceId;
        c.sessionId = r.sessionId;
        c.connectionInstanceId = r.connectionInstanceId;
        c.cameraOperationId = r.cameraOperationId;
        c.cameraStreamId = std::move(streamID);
        c.command = std::move(command);
        c.requestedAtNs = 1;
        return c;
    }
};

TEST_F(ServiceCameraSource, ARequestNeedsTheClientRoleBothCapabilitiesAndAConnection) {
    using E = CameraControlError;
    struct Case {
        const char* name;
        std::function<void()> setUp;
        E expected;
    };
    const std::vector<Case> cases{
        {"as the host", [&] { hostWorkspace(); }, E::wrongRole()},
        {"host without the virtual camera", [&] { clientWorkspace({"workspace.host"}); },
         E::missingCapability()},
        {"no connection", [&] { clientWorkspace(); }, E::inactiveWorkspace()},
        {"no workspace", [] {}, E::inactiveWorkspace()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        build(ready(), output);
        c.setUp();
        EXPECT_EQ(thrownError<E>([&] { service->requestCamera(1280, 720, 30); }), c.expected);
        EXPECT_FALSE(service->activeCameraRequest());
        EXPECT_EQ(cameraCount(), 0u);
    }
}

TEST_F(ServiceCameraSource, ARequestIsSentOnceAndADenialForgetsIt) {
    clientWorkspace();
    connect();
    const auto sent = service->requestCamera(1280, 720, 30);
    EXPECT_EQ(sent.cameraOperationId.rfind("camera-", 0), 0u);
    EXPECT_EQ(sent.sourceDeviceId, sent.clientDeviceId);
    EXPECT_EQ(sent.receiverDeviceId, "pc-host");
    ASSERT_TRUE(link->peerEvents->payloads.waitForCount(1));
    EXPECT_EQ(WorkspaceCameraRequest::fromJson(peerFrames().at(0)), sent);
    EXPECT_EQ(lastCamera(), (CameraSnapshot{Phase::requested, sent.cameraOperationId, std::nullopt,
                                                      "Waiting for the Windows Host to allow Camera.",
                                                      CameraSourceKind::camera, std::nullopt}));
    EXPECT_EQ(rows("camera", "request").at(0).message, "sent");
    EXPECT_EQ(thrownError<CameraControlError>([&] { service->requestCamera(1920, 1080, 30); }),
              CameraControlError::operationAlreadyOwned());

    // Decisions for another operation, or an approval without a stream: refused, nothing changed.
    auto other = sent;
    other.cameraOperationId = "camera-other";
    const auto before = cameraCount();
    EXPECT_EQ(thrownError<CameraControlError>([&] {
                  service->room<CameraRoom>().receiveDecision(
                      decisionOf(other, false, std::nullopt));
              }),
              CameraControlError::staleOwner());
    // An approval without a stream: the contract refuses it before the owner check.
    EXPECT_ANY_THROW(
        service->room<CameraRoom>().receiveDecision(decisionOf(sent, true, std::nullopt)));
    EXPECT_EQ(cameraCount(), before);
    EXPECT_EQ(service->activeCameraRequest(), sent);

    service->room<CameraRoom>().receiveDecision(decisionOf(sent, false, std::nullopt));
    EXPECT_EQ(lastCamera(), (CameraSnapshot{Phase::denied, sent.cameraOperationId, std::nullopt,
                                                      "The Windows Host did not allow this Camera request.",
                                                      CameraSourceKind::camera, std::nullopt}));
    EXPECT_FALSE(service->activeCameraRequest());
    EXPECT_EQ(rows("camera", "decision").at(0).message, "denied");
    EXPECT_EQ(peerFrames().size(), 1u);
    EXPECT_EQ(thrownError<CameraControlError>([&] {
                  service->room<CameraRoom>().receiveDecision(
                      decisionOf(sent, false, std::nullopt));
              }),
              CameraControlError::staleOwner());
}

// The host is told the operation is over, so it lets its receiver go and a later
// request of either end is answered (a host of this application waits for that word).
TEST_F(ServiceCameraSource, ACameraThatCannotStartFailsTheOperationAndTellsTheHost) {
    camera->status = platform::CameraAuthorizationStatus::denied;
    clientWorkspace();
    connect();
    const auto sent = service->requestCamera(1280, 720, 30);
    service->room<CameraRoom>().receiveDecision(decisionOf(sent, true, "camera-stream-a"));
    EXPECT_EQ(lastCamera(),
              (CameraSnapshot{Phase::failed, sent.cameraOperationId, "camera-stream-a",
                                        "Camera could not start. Check Camera permission and try again.",
                                        CameraSourceKind::camera, std::nullopt}));
    {
        std::lock_guard guard(cameraLock);
        EXPECT_EQ(notices, std::vector{WorkspaceNoticeKind::Case::cameraStartFailed});
    }
    EXPECT_EQ(rows("camera", "source_start").at(0).message, "failed");
    EXPECT_TRUE(rows("camera", "decision").empty());
    ASSERT_TRUE(eventually([&] { return !peerFramesOf("workspace.camera.state").empty(); },
                           std::chrono::milliseconds(20000)));
    const auto states = peerFramesOf("workspace.camera.state");
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].at("state"), "failed");
    EXPECT_EQ(states[0].at("reason"), "source_start_failed");
    EXPECT_EQ(states[0].at("camera_operation_id"), sent.cameraOperationId);
    EXPECT_FALSE(service->activeCameraRequest());
    // Nothing current: the host's commands are refused.
    EXPECT_EQ(thrownError<CameraControlError>([&] {
                  service->room<CameraRoom>().receiveCommand(
                      commandOf(sent, "camera-stream-a", "pause"));
              }),
              CameraControlError::staleOwner());
}

// ---- End to end in the namespace ----

// A scripted sink server as the virtual camera's sink end, for the tests that count
// what reached the sink; the main path runs against the real camera process below.
struct CameraSinkEnd {
    explicit CameraSinkEnd(const std::filesystem::path& folder)
        : server(folder, {std::string(CameraSinkPublisher::deviceUID), {{7, 1}, {8, 0}}, 8}),
          publisher(std::make_shared<CameraSinkPublisher>(folder)) {}

    // Pictures the sink received, with their size; each one is then consumed.
    std::vector<std::pair<std::int64_t, std::int64_t>> pictures() {
        std::vector<std::pair<std::int64_t, std::int64_t>> found;
        for (const auto& r : server.received()) {
            if (r.message.kind == platform::VirtualCameraMessageKind::enqueue && r.memfdSize > 0 &&
                r.message.sample) {
                found.emplace_back(r.message.sample->format.width, r.message.sample->format.height);
            }
        }
        if (found.size() > consumed) {
            server.consume(consumed + 1, found.size() - consumed);
            consumed = found.size();
        }
        return found;
    }

    VirtualCameraFakeServer server;
    std::shared_ptr<CameraSinkPublisher> publisher;
    std::size_t consumed = 0;
};

class ServiceCameraInVethNamespace : public ServiceCamera {
protected:
    void SetUp() override {
        WorkspaceServiceFixture::SetUp();
        requireVethNamespace();
        attachSink();
        if (HasFatalFailure()) {
            return;
        }
        lookupResult = publisher;
        build(ready(), publisher);
    }
    // The sink end the service publishes to, and its publisher.
    virtual void attachSink() {
        sink = std::make_unique<CameraSinkEnd>(folder.path() / "camera-sockets");
        publisher = sink->publisher;
    }
    // Request, approval and the allowed decision at the peer; the stream's start.
    CameraStreamStart allowed(CameraSourceKind kind) {
        connect("198.18.0.2", {"camera.video.source"});
        route(link->connection); // its close reaches the service
        service->receiveCameraRequest(request(kind));
        EXPECT_TRUE(service->decideCamera(true, nullptr));
        EXPECT_TRUE(link->peerEvents->payloads.waitForCount(1, std::chrono::milliseconds(20000)));
        const auto decision =
            WorkspaceCameraDecision::fromJson(peerFramesOf("workspace.camera.decision").at(0));
        EXPECT_TRUE(decision.allowed);
        EXPECT_EQ(decision.reason, "allowed");
        return startOf(request(kind), decision.cameraStreamId.value_or(""));
    }
    bool eventuallyTrue(const std::function<bool()>& condition) {
        return eventually(condition, std::chrono::milliseconds(20000));
    }
    std::unique_ptr<CameraSinkEnd> sink;
    std::shared_ptr<CameraSinkPublisher> publisher;
};

// The real camera process as the sink end, started from its executable with
// private runtime and data folders: the service's publisher feeds its sink socket
// and an output reader takes the pictures from its output socket, as a program
// using the camera would. The process is ended by its id whatever the outcome.
class ServiceCameraProcessInVethNamespace : public ServiceCameraInVethNamespace {
protected:
    void attachSink() override {
        const auto runtime = folder.path() / "runtime";
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
        environment.set("XDG_RUNTIME_DIR", runtime.c_str()); // XDG_DATA_HOME: the fixture's folder
        camera = std::make_unique<CameraExtensionRun>(QUANDREL_CAMERA_EXTENSION_EXECUTABLE);
        ASSERT_EQ(camera->spawnStatus(), 0) << std::strerror(camera->spawnStatus());
        ASSERT_TRUE(camera->properties()) << "the camera process never answered properties";
        publisher = std::make_shared<CameraSinkPublisher>(camera->folder());
    }
    void TearDown() override {
        ServiceCameraInVethNamespace::TearDown(); // the service and its sink connection first
        if (camera) {
            EXPECT_TRUE(camera->end()) << "the camera process ended on SIGTERM";
        }
    }

    // ffmpeg's own NV12 decode of the stream `units(frames)` made, one picture each.
    std::vector<Bytes> referencePictures(int frames) {
        const auto reference = folder.path() / "reference.nv12";
        runCommand("ffmpeg -v error -y -i '" + (folder.path() / "s.h264").string() +
                   "' -pix_fmt nv12 -f rawvideo '" + reference.string() + "' 2>&1");
        const Bytes all = platform::readFile(reference);
        std::vector<Bytes> pictures;
        for (std::size_t k = 0; (k + 1) * pictureBytes <= all.size() && k < std::size_t(frames); ++k) {
            pictures.emplace_back(all.begin() + std::ptrdiff_t(k * pictureBytes),
                                  all.begin() + std::ptrdiff_t((k + 1) * pictureBytes));
        }
        return pictures;
    }
    // The index of the reference picture the reader's picture equals byte for byte.
    static std::optional<std::size_t> matching(const std::optional<OutputReader::Picture>& picture,
                                               const std::vector<Bytes>& references) {
        if (!picture || !picture->nv12 || picture->nv12->size() != pictureBytes) {
            return std::nullopt;
        }
        for (std::size_t k = 0; k < references.size(); ++k) {
            if (std::memcmp(picture->nv12->data(), references[k].data(), pictureBytes) == 0) {
                return k;
            }
        }
        return std::nullopt;
    }
    // The camera's placeholder: luma 0x20 and chroma 0x80 everywhere.
    static bool isPlaceholder(const std::optional<OutputReader::Picture>& picture) {
        if (!picture || !picture->nv12 || picture->nv12->size() != pictureBytes) {
            return false;
        }
        const auto& bytes = *picture->nv12;
        const std::size_t luma = 1280 * 720;
        return std::all_of(bytes.begin(), bytes.begin() + std::ptrdiff_t(luma),
                           [](std::uint8_t b) { return b == 0x20; }) &&
               std::all_of(bytes.begin() + std::ptrdiff_t(luma), bytes.end(),
                           [](std::uint8_t b) { return b == 0x80; });
    }
    static double meanLuma(const OutputReader::Picture& picture) {
        double sum = 0;
        for (std::size_t k = 0; k < 1280 * 720; ++k) {
            sum += (*picture.nv12)[k];
        }
        return sum / (1280.0 * 720.0);
    }

    static constexpr std::size_t pictureBytes = 1280 * 720 * 3 / 2;
    ScopedEnvironment environment;
    std::unique_ptr<CameraExtensionRun> camera;
};

TEST_F(ServiceCameraProcessInVethNamespace, AnAllowedPeersStreamIsDecodedAndReachesTheCameraOutput) {
    OutputReader reader(camera->videoSocket(), true, true);
    ASSERT_TRUE(reader.connected());
    ASSERT_TRUE(eventuallyTrue([&] { return isPlaceholder(reader.last()); }))
        << "before any stream the camera shows its placeholder";

    hostWorkspace();
    const auto start = allowed(CameraSourceKind::camera);
    // Recorded once the decision is sent, so it may trail the peer's receipt.
    ASSERT_TRUE(eventuallyTrue([&] { return !rows("camera", "receiver_ready").empty(); }));
    EXPECT_EQ(rows("camera", "receiver_ready").at(0).details.at("media_port"), "48227");
    const auto packets = units(30);
    ASSERT_EQ(packets.size(), 30u);
    const auto references = referencePictures(30);
    ASSERT_EQ(references.size(), 30u);

    std::optional<std::size_t> matched;
    std::optional<OutputReader::Picture> seen;
    {
        CameraStreamBinaryTcpWriter writer("198.18.0.2", mediaPort, start, 10.0);
        // Sent at a camera's pace, from its key frame again after the last picture,
        // until the reader has taken one of the stream's pictures.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (std::size_t k = 0; !matched && std::chrono::steady_clock::now() < deadline; ++k) {
            auto frame = encoded(packets[k % packets.size()], k);
            frame.isKeyframe = k % packets.size() == 0;
            writer.send(frame);
            std::this_thread::sleep_for(std::chrono::milliseconds(33));
            seen = reader.last();
            matched = matching(seen, references);
        }
        ASSERT_TRUE(matched) << "the reader never took a picture of the stream";
        EXPECT_FALSE(isPlaceholder(seen));
        EXPECT_GT(std::abs(meanLuma(*seen) - 0x20), 40.0); // the placeholder's is 0x20
        EXPECT_EQ(seen->width, 1280);
        EXPECT_EQ(seen->height, 720);
        ASSERT_TRUE(eventuallyTrue([&] { return lastCamera().phase == Phase::active; }));
        writer.stop("user_stop");
    }
    ASSERT_TRUE(eventuallyTrue([&] { return lastCamera().phase == Phase::stopped; }));
    EXPECT_TRUE(eventuallyTrue([&] { return isPlaceholder(reader.last()); }))
        << "the end of the stream releases the camera's sink";
    EXPECT_EQ(peerFramesOf("workspace.camera.state").size(), 1u); // "active" once
    EXPECT_EQ(service->activeCameraRequest()->cameraOperationId,
              "camera-op-1"); // until the peer acknowledges
    reader.close();
}

TEST_F(ServiceCameraInVethNamespace,
       AScreenBroadcastOutlivesTheControlConnectionUntilItsStopEndsTheWorkspace) {
    hostWorkspace(tablet);
    const auto start = allowed(CameraSourceKind::screen);
    const auto packets = units(8);
    CameraStreamBinaryTcpWriter writer("198.18.0.2", mediaPort, start, 10.0);
    writer.send(encoded(packets[0], 0));
    ASSERT_TRUE(eventuallyTrue([&] { return lastCamera().phase == Phase::active; }));

    link->connection->cancel(); // the control connection is lost
    ASSERT_TRUE(eventuallyTrue(
        [&] { return coordinator->current().status == DesktopWorkspaceStatus::recovering; }));
    EXPECT_TRUE(service->isRetainingScreenBroadcast());
    EXPECT_EQ(rows("camera", "broadcast_receiver_preserved_on_control_loss").size(), 1u);
    EXPECT_EQ(lastCamera().phase, Phase::active); // the features stopped, the broadcast kept
    EXPECT_FALSE(service->room<CameraRoom>().retainScreenBroadcastOnControlLoss(
        coordinator->current())); // not again

    // Packets keep reaching the virtual camera while the workspace recovers.
    writer.send(encoded(packets[1], 1));
    ASSERT_TRUE(eventuallyTrue([&] { return sink->pictures().size() == 2; }));
    EXPECT_EQ(rows("camera", "broadcast_receiver_continued").size(), 1u);
    writer.send(encoded(packets[2], 2));
    ASSERT_TRUE(eventuallyTrue([&] { return sink->pictures().size() == 3; }));
    EXPECT_EQ(rows("camera", "broadcast_receiver_continued").size(), 1u);

    writer.stop("user_stop");
    ASSERT_TRUE(
        eventuallyTrue([&] { return coordinator->current().status == DesktopWorkspaceStatus::idle; }));
    EXPECT_TRUE(service->didEndRetainedScreenBroadcastForRecovery());
    EXPECT_FALSE(service->isRetainingScreenBroadcast());
    EXPECT_EQ(rows("camera", "broadcast_receiver_terminal").at(0).message, "user_stop");
    EXPECT_EQ(rows("camera", "broadcast_receiver_retention_ended").size(), 1u);
    bool ended = false;
    {
        std::lock_guard guard(cameraLock);
        for (const auto& snapshot : cameras) {
            ended = ended ||
                    (snapshot.message == "Screen broadcast ended." &&
                     snapshot.sourceKind == CameraSourceKind::screen && snapshot.phase == Phase::stopped);
        }
    }
    EXPECT_TRUE(ended);
}

TEST_F(ServiceCameraInVethNamespace, SilenceOfExactlySixtySecondsKeepsTheBroadcastAndMoreFailsIt) {
    hostWorkspace(tablet);
    const auto start = allowed(CameraSourceKind::screen);
    const auto packets = units(2);
    CameraStreamBinaryTcpWriter writer("198.18.0.2", mediaPort, start, 10.0);
    writer.send(encoded(packets[0], 0));
    ASSERT_TRUE(eventuallyTrue([&] { return lastCamera().phase == Phase::active; }));
    EXPECT_TRUE(
        service->room<CameraRoom>().retainScreenBroadcastOnControlLoss(coordinator->current()));
    ASSERT_EQ(scheduler.pending(), 1u);
    EXPECT_EQ(scheduler.jobs.back().delay, 5.0);

    *uptimeState = 1060.0; // exactly 60 s since it was retained
    ASSERT_TRUE(scheduler.runPending());
    EXPECT_TRUE(service->isRetainingScreenBroadcast());
    EXPECT_EQ(scheduler.pending(), 1u); // rescheduled

    *uptimeState = 1060.001;
    ASSERT_TRUE(scheduler.runPending());
    EXPECT_FALSE(service->isRetainingScreenBroadcast());
    EXPECT_EQ(scheduler.pending(), 0u);
    EXPECT_EQ(rows("camera", "broadcast_receiver_inactive").at(0).details.at("reason_code"),
              "media_inactivity_timeout");
    EXPECT_EQ(lastCamera().phase, Phase::failed);
    // The workspace is still active here: it is not ended for the broadcast.
    EXPECT_EQ(coordinator->current().status, DesktopWorkspaceStatus::active);
    EXPECT_FALSE(service->didEndRetainedScreenBroadcastForRecovery());
}

TEST_F(ServiceCameraInVethNamespace, OnlyALiveScreenBroadcastOfATabletIsRetained) {
    hostWorkspace(laptop);
    const auto start = allowed(CameraSourceKind::screen);
    // No packet yet: not retained.
    EXPECT_FALSE(
        service->room<CameraRoom>().retainScreenBroadcastOnControlLoss(coordinator->current()));
    const auto packets = units(2);
    CameraStreamBinaryTcpWriter writer("198.18.0.2", mediaPort, start, 10.0);
    writer.send(encoded(packets[0], 0));
    ASSERT_TRUE(eventuallyTrue([&] { return lastCamera().phase == Phase::active; }));
    EXPECT_FALSE(service->room<CameraRoom>().retainScreenBroadcastOnControlLoss(
        coordinator->current())); // not a tablet
    auto asTablet = coordinator->current();
    asTablet.peer = tablet;
    EXPECT_TRUE(service->room<CameraRoom>().retainScreenBroadcastOnControlLoss(asTablet));
    EXPECT_TRUE(service->isRetainingScreenBroadcast());
    EXPECT_FALSE(service->room<CameraRoom>().retainScreenBroadcastOnControlLoss(
        asTablet)); // a second loss keeps nothing more
    service->room<CameraRoom>().clearRetainedScreenBroadcast();
    EXPECT_FALSE(service->isRetainingScreenBroadcast());
    EXPECT_EQ(scheduler.pending(), 0u); // the watchdog went with it
}

TEST_F(ServiceCameraInVethNamespace, ACameraStreamIsTornDownOnControlLoss) {
    hostWorkspace(tablet);
    const auto start = allowed(CameraSourceKind::camera);
    const auto packets = units(2);
    CameraStreamBinaryTcpWriter writer("198.18.0.2", mediaPort, start, 10.0);
    writer.send(encoded(packets[0], 0));
    ASSERT_TRUE(eventuallyTrue([&] { return lastCamera().phase == Phase::active; }));
    link->connection->cancel();
    ASSERT_TRUE(eventuallyTrue([&] { return lastCamera().phase == Phase::idle; }));
    EXPECT_FALSE(service->isRetainingScreenBroadcast());
    EXPECT_FALSE(service->activeCameraRequest());
}

TEST_F(ServiceCameraInVethNamespace, AResumeAnnouncesAFreshStreamOfTheSameOperation) {
    hostWorkspace();
    const auto start = allowed(CameraSourceKind::camera);
    const auto packets = units(2);
    {
        CameraStreamBinaryTcpWriter writer("198.18.0.2", mediaPort, start, 10.0);
        writer.send(encoded(packets[0], 0));
        ASSERT_TRUE(eventuallyTrue([&] { return lastCamera().phase == Phase::active; }));
        ASSERT_TRUE(service->pauseCamera());
        writer.stop("paused"); // the source's answer to the command
    }
    ASSERT_TRUE(eventuallyTrue([&] { return lastCamera().phase == Phase::paused; }));
    ASSERT_TRUE(service->resumeCamera());
    ASSERT_TRUE(eventuallyTrue([&] { return peerFramesOf("workspace.camera.decision").size() == 2; }));
    const auto commands = peerFramesOf("workspace.camera.command");
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].at("command"), "pause");
    EXPECT_EQ(commands[1].at("command"), "resume");
    EXPECT_EQ(commands[1].at("camera_stream_id"), start.cameraStreamId);
    const auto fresh = WorkspaceCameraDecision::fromJson(peerFramesOf("workspace.camera.decision").at(1));
    ASSERT_TRUE(fresh.allowed && fresh.cameraStreamId);
    EXPECT_NE(*fresh.cameraStreamId, start.cameraStreamId);
    EXPECT_EQ(fresh.cameraOperationId, "camera-op-1");

    CameraStreamBinaryTcpWriter writer("198.18.0.2", mediaPort, startOf(request(), *fresh.cameraStreamId), 10.0);
    writer.send(encoded(packets[0], 0));
    ASSERT_TRUE(eventuallyTrue([&] {
        return lastCamera().phase == Phase::active && lastCamera().streamID == fresh.cameraStreamId;
    }));
}

// ---- Source role in the namespace: the host's media reader on port 48227 ----

// The host's end of the media port: accepts one stream and keeps its frames.
class HostMediaReader {
public:
    explicit HostMediaReader(int listener) : listener_(listener) {
        thread_ = std::thread([this, listener] {
            platform::UniqueFd connection(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
            {
                std::lock_guard guard(lock_);
                fd_ = connection.get();
            }
            const FrameCodec codec;
            for (;;) {
                try {
                    auto frame = CameraStreamBinaryFrameDecoder().decode(
                        codec.encodePayload(readFramedPayload(codec, connection.get())));
                    std::lock_guard guard(lock_);
                    frames_.push_back(std::move(frame));
                } catch (const std::exception&) {
                    break;
                }
            }
            std::lock_guard guard(lock_);
            if (reset_ && connection.get() >= 0) {
                const linger abort{1, 0};
                ::setsockopt(connection.get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
            }
            connection = platform::UniqueFd();
            fd_ = -1;
            ended_ = true;
        });
    }
    ~HostMediaReader() {
        bool connected = false;
        {
            std::lock_guard guard(lock_);
            connected = fd_ >= 0 || ended_;
        }
        if (!connected) {
            ::shutdown(listener_, SHUT_RD); // wakes the accept
        }
        closeWithReset();
        thread_.join();
    }
    std::optional<std::string> startedStream() {
        std::lock_guard guard(lock_);
        for (const auto& f : frames_) {
            if (const auto* start = std::get_if<CameraStreamStart>(&f)) {
                return start->cameraStreamId;
            }
        }
        return std::nullopt;
    }
    std::size_t packets() {
        std::lock_guard guard(lock_);
        return std::size_t(std::count_if(frames_.begin(), frames_.end(), [](const auto& f) {
            return std::holds_alternative<CameraStreamBinaryPacketFrame>(f);
        }));
    }
    std::optional<std::string> stopReason() {
        std::lock_guard guard(lock_);
        for (const auto& f : frames_) {
            if (const auto* stop = std::get_if<CameraStreamStop>(&f)) {
                return stop->reason;
            }
        }
        return std::nullopt;
    }
    // The host goes away at once: its reading stops and the connection is reset.
    void closeWithReset() {
        std::lock_guard guard(lock_);
        reset_ = true;
        if (fd_ >= 0) {
            ::shutdown(fd_, SHUT_RD);
        }
    }

private:
    int listener_;
    std::mutex lock_;
    std::thread thread_;
    int fd_ = -1;
    bool reset_ = false;
    bool ended_ = false;
    std::vector<CameraStreamBinaryDecodedFrame> frames_;
};

class ServiceCameraSourceInVethNamespace : public ServiceCameraSource {
protected:
    void SetUp() override {
        ServiceCameraSource::SetUp();
        requireVethNamespace();
        listener = platform::UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        const int one = 1;
        ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(mediaPort);
        ::inet_pton(AF_INET, "198.18.0.2", &address.sin_addr);
        ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0)
            << std::strerror(errno);
        ASSERT_EQ(::listen(listener.get(), 4), 0);
        clientWorkspace();
        connect("198.18.0.2", {});
        route(link->connection); // the host's frames reach the service through its dispatcher
    }
    void fromHost(const auto& frame) { link->peerConnection->send(frame); }
    // Approves the request with this stream; true once the source streams packets to the reader.
    bool streams(HostMediaReader& reader, const WorkspaceCameraRequest& sent, const std::string& streamID) {
        fromHost(decisionOf(sent, true, streamID));
        if (!eventually([&] { return lastCamera().phase == Phase::starting && lastCamera().streamID == streamID; },
                        std::chrono::milliseconds(20000))) {
            return false;
        }
        return eventually(
            [&] {
                camera->deliver();
                return reader.startedStream() == streamID && reader.packets() >= 2;
            },
            std::chrono::milliseconds(20000));
    }
    CameraNetworkSourcePhase sourcePhase() { return service->cameraSource()->snapshot().phase; }
    // A stop at either end is acknowledged to the host with a terminal state, and the
    // operation is over here: a host of this application keeps a stopped operation
    // until that word, so without it neither end would take another camera request.
    void expectStopAcknowledged(const WorkspaceCameraRequest& sent) {
        ASSERT_TRUE(eventuallyTrue([&] { return !peerFramesOf("workspace.camera.state").empty(); }));
        const auto states = peerFramesOf("workspace.camera.state");
        ASSERT_EQ(states.size(), 1u);
        EXPECT_EQ(states[0].at("state"), "stopped");
        EXPECT_EQ(states[0].at("reason"), "user_stop");
        EXPECT_EQ(states[0].at("camera_operation_id"), sent.cameraOperationId);
        EXPECT_FALSE(states[0].contains("camera_stream_id"));
        EXPECT_FALSE(service->activeCameraRequest());
        EXPECT_EQ(rows("camera", "source_state").at(0).message, "stopped");
        // A host that answers with a terminal state of its own finds nothing to end.
        const auto before = lastCamera();
        EXPECT_EQ(thrownError<CameraControlError>([&] {
                      service->room<CameraRoom>().receiveState(
                          stateOf(sent, std::nullopt, "stopped", "user_stop"));
                  }),
                  CameraControlError::staleOwner());
        EXPECT_EQ(lastCamera(), before);
        // And the next share is asked at once.
        const auto next = service->requestCamera(1280, 720, 30);
        EXPECT_NE(next.cameraOperationId, sent.cameraOperationId);
    }
    bool eventuallyTrue(const std::function<bool()>& condition) {
        return eventually(condition, std::chrono::milliseconds(20000));
    }
    platform::UniqueFd listener;
};

TEST_F(ServiceCameraSourceInVethNamespace, TheCameraStreamsPausesAndResumesWithTheHostsFreshStream) {
    const auto sent = service->requestCamera(1280, 720, 30);
    {
        HostMediaReader reader(listener.get());
        ASSERT_TRUE(streams(reader, sent, "camera-stream-a"));
        EXPECT_EQ(lastCamera().message, "Camera capture started; waiting for the first frame.");
        const auto running = rows("camera", "source_start").at(0);
        EXPECT_EQ(running.message, "running");
        EXPECT_EQ(running.details.at("windows_host"), "198.18.0.2");
        EXPECT_EQ(running.details.at("media_port"), "48227");
        EXPECT_EQ(rows("camera", "decision").at(0).message, "allowed");

        fromHost(commandOf(sent, "camera-stream-a", "pause"));
        ASSERT_TRUE(eventuallyTrue([&] { return lastCamera().phase == Phase::paused; }));
        EXPECT_EQ(lastCamera().message, "Camera is paused by the Windows Host.");
        ASSERT_TRUE(eventuallyTrue([&] { return reader.stopReason() == "paused"; }));
        EXPECT_EQ(sourcePhase(), CameraNetworkSourcePhase::paused);
    }
    fromHost(commandOf(sent, "camera-stream-a", "resume"));
    ASSERT_TRUE(eventuallyTrue([&] { return lastCamera().message ==
                                            "Camera Resume requested; waiting for the fresh Host stream decision."; }));
    EXPECT_EQ(sourcePhase(), CameraNetworkSourcePhase::paused); // the session is not called
    {
        HostMediaReader reader(listener.get());
        ASSERT_TRUE(streams(reader, sent, "camera-stream-b"));
        EXPECT_EQ(service->activeCameraRequest(), sent);

        fromHost(commandOf(sent, "camera-stream-b", "stop"));
        ASSERT_TRUE(eventuallyTrue([&] { return lastCamera().phase == Phase::stopped; }));
        EXPECT_EQ(lastCamera().message, "Camera stopped; the Workspace remains connected.");
        ASSERT_TRUE(eventuallyTrue([&] { return reader.stopReason() == "user_stop"; }));
    }
    // The stop's row is written just after the phase it shows.
    ASSERT_TRUE(eventuallyTrue([&] { return rows("camera", "command").size() == 3u; }));
    const auto commands = rows("camera", "command");
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(commands[2].message, "stop");
    expectStopAcknowledged(sent);
}

// A dropped media connection leaves the source session failed; the next approval
// still starts the camera.
TEST_F(ServiceCameraSourceInVethNamespace, AFailedSourceIsResetBeforeTheNextApprovalStarts) {
    const auto first = service->requestCamera(1280, 720, 30);
    {
        HostMediaReader reader(listener.get());
        ASSERT_TRUE(streams(reader, first, "camera-stream-a"));
        reader.closeWithReset(); // the host closes the media connection mid-stream
        ASSERT_TRUE(eventuallyTrue([&] {
            camera->deliver();
            return sourcePhase() == CameraNetworkSourcePhase::failed;
        }));
    }
    fromHost(stateOf(first, std::nullopt, "failed", "receiver_error"));
    ASSERT_TRUE(eventuallyTrue([&] { return !service->activeCameraRequest(); }));

    const auto second = service->requestCamera(1280, 720, 30);
    HostMediaReader reader(listener.get());
    ASSERT_TRUE(streams(reader, second, "camera-stream-c"));
    EXPECT_EQ(lastCamera(), (CameraSnapshot{Phase::starting, second.cameraOperationId, "camera-stream-c",
                                                      "Camera capture started; waiting for the first frame.",
                                                      CameraSourceKind::camera, std::nullopt}));
    EXPECT_TRUE(rows("camera", "source_start").size() == 2u &&
                rows("camera", "source_start").at(1).message == "running");
    std::lock_guard guard(cameraLock);
    EXPECT_EQ(std::count(notices.begin(), notices.end(), WorkspaceNoticeKind::Case::cameraStartFailed), 0);
}

TEST_F(ServiceCameraSourceInVethNamespace, TheUsersStopEndsTheStreamAndTellsTheHostItIsOver) {
    const auto sent = service->requestCamera(1280, 720, 30);
    HostMediaReader reader(listener.get());
    ASSERT_TRUE(streams(reader, sent, "camera-stream-a"));
    ASSERT_TRUE(service->stopCamera("user_stop"));
    EXPECT_EQ(lastCamera(), (CameraSnapshot{Phase::stopped, sent.cameraOperationId, "camera-stream-a",
                                                      "Camera stopped; waiting for Windows acknowledgement.",
                                                      CameraSourceKind::camera, std::nullopt}));
    ASSERT_TRUE(eventuallyTrue([&] { return reader.stopReason() == "user_stop"; }));
    EXPECT_FALSE(service->stopCamera("user_stop")); // the source holds no operation any more
    EXPECT_TRUE(peerFramesOf("workspace.camera.command").empty()); // the source role sends no command
    expectStopAcknowledged(sent);
}

} // namespace
} // namespace workspace_service_camera_tests
} // namespace quandrel::testing
