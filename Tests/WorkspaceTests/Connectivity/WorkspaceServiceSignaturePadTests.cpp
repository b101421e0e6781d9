#include "Platform/Json/Json.hpp"
#include "WorkspaceTests/ScreenTestSupport.hpp"
#include "WorkspaceTests/Connectivity/WorkspaceServiceTestSupport.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <variant>

namespace quandrel {

// Puts a stand-in region stream and an injector over fake input into the service.
struct SignaturePadServiceTestAccess {
    static void install(WorkspaceService& service,
                        std::unique_ptr<SignaturePadRuntime> runtime,
                        SignaturePadSystem system) {
        auto& room = service.room<SignaturePadRoom>();
        room.runtime_ = std::move(runtime);
        room.injector_ = std::make_unique<SignaturePadInputInjector>(system.input, system.windows,
                                                                               system.pointerLocation);
        room.system_ = std::move(system);
    }
    static std::optional<SignaturePadOfferFrame> offer(WorkspaceService& service) {
        std::lock_guard guard(service.lock_);
        return service.room<SignaturePadRoom>().offer_;
    }
};

namespace testing {
namespace {

using Access = WorkspaceServiceTestAccess;
using PadAccess = SignaturePadServiceTestAccess;
using Phase = SignaturePadPhase;
using Kind = SignaturePadRejectionKind;
using Notice = WorkspaceNoticeKind;
using WireError = WorkspaceWireError;

const WorkspacePeer tablet{"tablet-1", "Ana's Tablet", WorkspacePlatform::iPadOS};
constexpr std::int32_t targetProcess = 4242;

// The region stream without a display host: records its starts and stops.
class FakeRegionStream final : public SignaturePadRuntime {
public:
    FakeRegionStream() : SignaturePadRuntime({}) {}

    struct Start {
        std::string advertisedHost;
        std::string receiverAddress;
        std::int64_t targetFPS = 0;
        SignaturePadRegion region;
    };

    VirtualDisplayStreamHostStartResult
    start(const std::string& sessionID, const std::string&, const std::string& clientDeviceID,
          const std::string& requestID, const std::string& advertisedHost,
          const SignaturePadRegion& region, std::int64_t targetFPS,
          const std::string& receiverAddress) override {
        std::lock_guard guard(mutex_);
        starts_.push_back({advertisedHost, receiverAddress, targetFPS, region});
        VirtualDisplayStreamHostStartResult result;
        result.operation.sessionID = sessionID;
        result.operation.receiverDeviceID = clientDeviceID;
        result.operation.requestID = requestID;
        result.operation.streamID = "region-stream";
        result.operation.startedAtNs = static_cast<std::int64_t>(starts_.size());
        result.display.width = static_cast<std::uint32_t>(region.pixelWidth);
        result.display.height = static_cast<std::uint32_t>(region.pixelHeight);
        result.port = 45'001;
        return result;
    }
    void stop() override {
        std::lock_guard guard(mutex_);
        ++stops_;
        if (failingStops_) {
            throw std::runtime_error("region stream still open");
        }
    }
    DisplayStreamOperationPhase previewPhase() const override {
        return DisplayStreamOperationPhase::serving;
    }

    void setFailingStops(bool failing) {
        std::lock_guard guard(mutex_);
        failingStops_ = failing;
    }
    std::vector<Start> starts() const {
        std::lock_guard guard(mutex_);
        return starts_;
    }
    int stops() const {
        std::lock_guard guard(mutex_);
        return stops_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Start> starts_;
    int stops_ = 0;
    bool failingStops_ = false;
};

// Only the frontmost application matters here.
class FrontmostWindows final : public platform::WindowSystem {
public:
    std::optional<std::vector<platform::WindowListEntry>> onScreenWindows() override { return std::nullopt; }
    bool isTrusted() override { return true; }
    std::optional<std::vector<platform::WindowFrame>> windowsOfProcess(std::int32_t) override {
        return std::nullopt;
    }
    bool moveWindow(std::uint32_t, platform::Point) override { return false; }
    std::optional<platform::Rect> primaryVisibleFrame() override { return std::nullopt; }
    std::optional<platform::FrontmostApplication> frontmostApplication() override {
        std::lock_guard guard(mutex_);
        return frontmost_;
    }
    void set(std::optional<platform::FrontmostApplication> frontmost) {
        std::lock_guard guard(mutex_);
        frontmost_ = std::move(frontmost);
    }

private:
    std::mutex mutex_;
    std::optional<platform::FrontmostApplication> frontmost_ =
        platform::FrontmostApplication{targetProcess, "org.example.Editor"};
};

SignaturePadInputSample sample(std::uint64_t sequence, std::string eventType, double u = 0.5,
                               double v = 0.5) {
    return {sequence, 1, std::move(eventType), "stylus", u, v, std::nullopt, 1'000};
}

class ServiceSignaturePad : public WorkspaceServiceFixture {
protected:
    void SetUp() override {
        WorkspaceServiceFixture::SetUp();
        makeService();
        service->setEventHandlers({}, [this](const Notice& notice) { notices.push_back(notice); }, {}, {}, {},
                                  {}, {}, {}, {});
        auto owned = std::make_unique<FakeRegionStream>();
        stream = owned.get();
        SignaturePadSystem system;
        system.screenCaptureAllowed = [this] {
            std::lock_guard guard(mutex);
            return captureAllowed;
        };
        system.displays = displays;
        system.input = input;
        system.windows = windows;
        system.pointerLocation = [this]() -> std::optional<platform::Point> {
            std::lock_guard guard(mutex);
            return pointer;
        };
        PadAccess::install(*service, std::move(owned), std::move(system));
    }

    // This Mac hosts the tablet's workspace over a real secure channel.
    void hostWorkspace(std::vector<std::string> peerWords = {"signature.pad.client"},
                       const std::string& peerHost = "127.0.0.1") {
        ASSERT_TRUE(
            coordinator
                ->receiveIncomingRequest(tablet, hostEndpoint("mac-local"), "request-1", false, std::nullopt)
                .applied());
        ASSERT_TRUE(coordinator->approveIncomingRequest("request-1").applied());
        service->featureCoordinator().begin(coordinator->current(), peerWords);
        Access::setPendingPeerCapabilities(*service, peerWords);
        link = std::make_unique<PeerLink>(*peer, peerHost);
        Access::makeActive(*service, link->connection, ActiveConnectionLifecycle::ready);
    }
    SignaturePadTransition start(platform::Rect rect = {{100, 200}, {400, 100}},
                                           std::uint32_t displayID = 1,
                                           std::optional<std::int32_t> target = std::nullopt) {
        return service->startSignaturePad(rect, displayID, target);
    }
    // Started and confirmed by the tablet.
    SignaturePadOfferFrame ready() {
        EXPECT_TRUE(start().applied);
        const auto offer = *PadAccess::offer(*service);
        service->room<SignaturePadRoom>().receiveState(
            SignaturePadStateFrame(offer, "ready", "Preview shown.", std::nullopt, 0, 1));
        return offer;
    }
    SignaturePadSnapshot pad() const {
        return service->featureCoordinator().snapshot().signaturePad;
    }
    // The frames the tablet received so far; a marker first shows everything before it arrived.
    std::vector<platform::Json> peerFrames() {
        link->connection->send(ControlStopFrame(
            OperationOwner(coordinator->current(), "marker"), "none", "x", "marker"));
        ++markers;
        std::vector<platform::Json> frames;
        EXPECT_TRUE(eventually([&] {
            std::size_t seen = 0;
            for (const auto& payload : link->peerEvents->payloads.values()) {
                seen += platform::parseJsonObject(payload.text).at("type") == "workspace.control.stop";
            }
            return seen == markers;
        }));
        for (const auto& payload : link->peerEvents->payloads.values()) {
            auto json = platform::parseJsonObject(payload.text);
            if (json.at("type") != "workspace.control.stop") {
                frames.push_back(std::move(json));
            }
        }
        return frames;
    }
    std::vector<std::string> types(const std::vector<platform::Json>& frames) {
        std::vector<std::string> found;
        for (const auto& frame : frames) {
            found.push_back(frame.at("type").get<std::string>());
        }
        return found;
    }
    std::size_t padRows() const {
        std::size_t count = 0;
        for (const auto& row : log->events()) {
            count += row.flow == "signature_pad";
        }
        return count;
    }
    void setPointer(std::optional<platform::Point> at) {
        std::lock_guard guard(mutex);
        pointer = at;
    }

    std::mutex mutex;
    bool captureAllowed = true;
    std::optional<platform::Point> pointer;
    std::shared_ptr<FixedDisplays> displays =
        std::make_shared<FixedDisplays>(std::vector{displayAt(1, -1920, -1080, 3840, 2160, true)});
    std::shared_ptr<RecordingInputBackend> input = std::make_shared<RecordingInputBackend>(true);
    std::shared_ptr<FrontmostWindows> windows = std::make_shared<FrontmostWindows>();
    FakeRegionStream* stream = nullptr;
    std::vector<Notice> notices;
    std::unique_ptr<HostListener> peer =
        std::make_unique<HostListener>(channelConfiguration("tablet-1", 0x33));
    std::unique_ptr<PeerLink> link;
    std::size_t markers = 0;
};

// ---- Start ----

TEST_F(ServiceSignaturePad, StartLocksTheRegionOffersItRoundedAndWaitsForTheTablet) {
    hostWorkspace();
    const auto started = start({{100.5, -20.5}, {300.4, 120.5}});
    ASSERT_TRUE(started.applied) << started.message;
    EXPECT_EQ(started.message, "Waiting for the mobile device to confirm the signing region.");
    EXPECT_FALSE(started.rejectionKind);
    EXPECT_EQ(started.snapshot.phase, Phase::waitingClientConfirmation);

    const auto starts = stream->starts();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].advertisedHost, "127.0.0.1");
    EXPECT_EQ(starts[0].receiverAddress, "127.0.0.1"); // only the signing tablet is served
    EXPECT_EQ(starts[0].targetFPS, 30);
    EXPECT_EQ(service->activeSignaturePadRegion(), starts[0].region);

    const auto frames = peerFrames();
    ASSERT_EQ(types(frames),
              (std::vector<std::string>{"workspace.signature.pad.offer", "workspace.signature.pad.state"}));
    const auto offer = SignaturePadOfferFrame::fromJson(frames[0]);
    EXPECT_EQ(started.snapshot.offer, offer);
    EXPECT_EQ(offer.signatureOperationID, "region-stream:1");
    EXPECT_EQ(offer.regionTargetID, "mac-primary-region-stream:1");
    EXPECT_EQ(offer.requestID, "request-1");
    EXPECT_EQ(offer.hostDeviceID, "mac-local");
    EXPECT_EQ(offer.clientDeviceID, "tablet-1");
    EXPECT_EQ(
        (std::vector<std::int64_t>{offer.regionX, offer.regionY, offer.regionWidth, offer.regionHeight}),
        (std::vector<std::int64_t>{101, -21, 300, 121}));
    EXPECT_EQ(offer.orientation, "landscape");
    EXPECT_EQ(offer.coordinateSpace, "mac_global_points");
    EXPECT_EQ(offer.sourceWidth, 300);
    EXPECT_EQ(offer.sourceHeight, 121);
    EXPECT_EQ(offer.mediaHost, "127.0.0.1");
    EXPECT_EQ(offer.mediaPort, 45'001);
    EXPECT_EQ(offer.codec, "video/h264-annexb");
    EXPECT_EQ(offer.transport, "tcp.length-prefixed-binary-display-stream");
    EXPECT_EQ(offer.previewMode, "dedicated_region_stream");
    EXPECT_FALSE(offer.parentScreenOperationID);
    const auto state = SignaturePadStateFrame::fromJson(frames[1]);
    EXPECT_EQ(state.state, "waiting_client_confirmation");
    EXPECT_EQ(state.message, "The Host locked the signing region; confirm it on the mobile device.");
    EXPECT_EQ(state.lastAcceptedSequence, 0u);
    EXPECT_FALSE(state.reason);
    EXPECT_EQ(state.signatureOperationID, offer.signatureOperationID);
}

TEST_F(ServiceSignaturePad, OrientationIsDecidedBeforeRounding) {
    hostWorkspace();
    const struct {
        platform::Size size;
        std::int64_t width;
        std::int64_t height;
        std::string orientation;
    } cases[] = {
        {{200, 201}, 200, 201, "portrait"},
        {{150, 150}, 150, 150, "landscape"},
        {{200.4, 200.45}, 200, 200, "portrait"},
    };
    for (const auto& item : cases) {
        ASSERT_TRUE(start({{0, 0}, item.size}).applied);
        const auto offer = *PadAccess::offer(*service);
        EXPECT_EQ(offer.regionWidth, item.width);
        EXPECT_EQ(offer.regionHeight, item.height);
        EXPECT_EQ(offer.orientation, item.orientation) << item.size.width << "x" << item.size.height;
        ASSERT_TRUE(service->stopSignaturePad("user_stop", offer).applied);
    }
}

TEST_F(ServiceSignaturePad, RefusalsComeInOrderAndChangeNothing) {
    hostWorkspace({});
    const auto expectRefused = [&](Kind kind, std::string_view text,
                                   std::optional<std::int32_t> target = std::nullopt) {
        const auto before = pad();
        const auto refused = start({{100, 200}, {400, 100}}, 1, target);
        EXPECT_FALSE(refused.applied);
        EXPECT_EQ(refused.rejectionKind, kind) << text;
        EXPECT_EQ(refused.message, text);
        EXPECT_EQ(refused.snapshot, before);
        EXPECT_EQ(pad(), before);
    };
    expectRefused(Kind::noSignaturePadClient, "The current Workspace has no Signature Pad capable Client.");
    service->featureCoordinator().begin(coordinator->current(), {"signature.pad.client"});

    // An offer still shown counts as a running operation.
    SignaturePadOfferFrame shown;
    shown.signatureOperationID = "old";
    service->featureCoordinator().signaturePadStarted(shown);
    expectRefused(Kind::noSignaturePadClient, "The current Workspace has no Signature Pad capable Client.");
    service->featureCoordinator().reset();
    service->featureCoordinator().begin(coordinator->current(), {"signature.pad.client"});

    // Both rights missing: the capture one is named.
    {
        std::lock_guard guard(mutex);
        captureAllowed = false;
    }
    input->setTrusted(false);
    expectRefused(Kind::screenRecordingPermissionRequired,
                  "Screen recording permission is required to capture the signing region.");
    {
        std::lock_guard guard(mutex);
        captureAllowed = true;
    }
    // The desktop is asked first (where it can ask, as a Wayland desktop's dialog does).
    const int asked = input->trustRequests();
    expectRefused(Kind::accessibilityPermissionRequired,
                  "Accessibility permission is required to inject strokes into the target app.");
    EXPECT_GT(input->trustRequests(), asked);
    input->setTrusted(true);

    windows->set(std::nullopt);
    expectRefused(Kind::noForegroundTargetApp, "No foreground app was found to receive the signature.");

    // A running share comes first, even without rights.
    ASSERT_TRUE(std::holds_alternative<ScreenStartReservation>(
        service->reserveHostScreenStart(coordinator->current())));
    input->setTrusted(false);
    expectRefused(Kind::screenShareMustStopFirst, "Screen sharing must stop before Signature Pad can start.");

    EXPECT_TRUE(stream->starts().empty());
    EXPECT_EQ(stream->stops(), 0);
    EXPECT_EQ(padRows(), 0u);
    EXPECT_TRUE(notices.empty());
    EXPECT_TRUE(peerFrames().empty());
}

TEST_F(ServiceSignaturePad, AGivenTargetNeedsNoFrontmostApplication) {
    hostWorkspace();
    windows->set(std::nullopt);
    ASSERT_TRUE(start({{100, 200}, {400, 100}}, 1, targetProcess).applied);
}

TEST_F(ServiceSignaturePad, WithoutAConnectionThereIsNoMediaRoute) {
    hostWorkspace();
    Access::makeActive(*service, nullptr, ActiveConnectionLifecycle::ready);
    const auto refused = start();
    EXPECT_EQ(refused.rejectionKind, Kind::noLocalMediaRoute);
    EXPECT_EQ(refused.message, "The current Workspace connection has no usable local media route.");
    EXPECT_TRUE(stream->starts().empty());
}

TEST_F(ServiceSignaturePad, ASelectionOnAnOfflineDisplayFailsTheStartWithANotice) {
    hostWorkspace();
    const auto failed = start({{100, 200}, {400, 100}}, 9);
    EXPECT_FALSE(failed.applied);
    EXPECT_EQ(failed.rejectionKind, Kind::startFailed);
    EXPECT_EQ(failed.message, "The selected Signature Pad display is unavailable.");
    EXPECT_EQ(failed.snapshot.phase, Phase::failed);
    EXPECT_EQ(failed.snapshot.message,
              "Signature Pad could not start: The selected Signature Pad display is unavailable.");
    EXPECT_EQ(notices, std::vector{Notice::signaturePadStartFailed(
                           "The selected Signature Pad display is unavailable.")});
    EXPECT_EQ(rows("signature_pad", "start_failed").size(), 1u);
    EXPECT_EQ(stream->stops(), 1); // undone, although nothing had started
    EXPECT_FALSE(PadAccess::offer(*service));
    EXPECT_TRUE(peerFrames().empty());
}

// ---- Stop ----

TEST_F(ServiceSignaturePad, EachStopReasonEndsInItsPhaseAndOnlyOnce) {
    hostWorkspace();
    const struct {
        std::string reason;
        Phase phase;
        std::string message;
    } cases[] = {
        {"user_done", Phase::completed, "Stroke delivery finished; check and save the original document."},
        {"user_stop", Phase::cancelled, "Signature Pad stopped; temporary data was cleared."},
        {"injection_failed", Phase::failed, "Signature Pad stopped; temporary data was cleared."},
    };
    for (const auto& item : cases) {
        ASSERT_TRUE(start().applied);
        const auto offer = *PadAccess::offer(*service);
        auto older = offer;
        older.signatureOperationID = "older";
        const auto refusedOlder = service->stopSignaturePad(item.reason, older);
        EXPECT_EQ(refusedOlder.message, "The signing stop belongs to an older operation.");
        EXPECT_EQ(refusedOlder.rejectionKind, Kind::noActiveSignaturePad);

        const auto stopped = service->stopSignaturePad(item.reason, offer);
        EXPECT_TRUE(stopped.applied);
        EXPECT_EQ(stopped.message, "Signature Pad stopped.");
        EXPECT_EQ(stopped.snapshot.phase, item.phase) << item.reason;
        EXPECT_EQ(stopped.snapshot.message, item.message);
        EXPECT_FALSE(stopped.snapshot.offer);
        EXPECT_FALSE(service->activeSignaturePadRegion());

        const auto again = service->stopSignaturePad("user_stop", std::nullopt);
        EXPECT_FALSE(again.applied);
        EXPECT_EQ(again.message, "There is no active Signature Pad operation.");
        const auto frames = peerFrames();
        const auto stop = SignaturePadStopFrame::fromJson(frames.back());
        EXPECT_EQ(stop.reason, item.reason);
        EXPECT_EQ(stop.stoppedByDeviceID, "mac-local");
        EXPECT_EQ(stop.signatureOperationID, offer.signatureOperationID);
    }
    EXPECT_EQ(types(peerFrames()).size(), 9u); // offer, state and one stop each
    const auto cleanup = rows("signature_pad", "cleanup_started");
    ASSERT_EQ(cleanup.size(), 3u);
    EXPECT_EQ(cleanup[0].details.at("reason_code"), "preview_serving");
    EXPECT_EQ(cleanup[0].correlationId, "region-stream:1");
    EXPECT_EQ(rows("signature_pad", "cleanup_completed").size(), 3u);
}

TEST_F(ServiceSignaturePad, AReselectionAnswersAfterCleanupAndAgainWhenAsked) {
    hostWorkspace();
    ASSERT_TRUE(start().applied);
    const auto offer = *PadAccess::offer(*service);
    const SignaturePadStopFrame request(offer, "tablet-1", "reselect_region");
    service->room<SignaturePadRoom>().receiveStop(request);
    EXPECT_EQ(stream->stops(), 1);
    EXPECT_EQ(pad().phase, Phase::selectingRegion);
    EXPECT_EQ(pad().message, "The mobile device rejected the preview; select the signing region again.");
    auto frames = peerFrames();
    ASSERT_EQ(frames.size(), 3u); // offer, state, and the receipt only after the clean-up
    EXPECT_EQ(SignaturePadStopFrame::fromJson(frames[2]),
              SignaturePadStopFrame(offer, "mac-local", "reselect_region"));

    // The same request again gets the receipt again and changes nothing else.
    service->room<SignaturePadRoom>().receiveStop(request);
    frames = peerFrames();
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[3], frames[2]);
    EXPECT_EQ(stream->stops(), 1);
    EXPECT_EQ(pad().phase, Phase::selectingRegion);
}

TEST_F(ServiceSignaturePad, AStreamThatCannotStopKeepsTheOwnerAndTheFirstReason) {
    hostWorkspace();
    const auto offer = ready();
    stream->setFailingStops(true);
    const auto failed = service->stopSignaturePad("user_stop", std::nullopt);
    EXPECT_FALSE(failed.applied);
    EXPECT_EQ(failed.rejectionKind, Kind::cleanupFailed);
    EXPECT_EQ(failed.message,
              "Preview cleanup failed; input remains closed and the exact owner is retained.");
    EXPECT_EQ(failed.snapshot.phase, Phase::stopping);
    EXPECT_EQ(notices, std::vector{Notice::of(Notice::Case::signaturePadCleanupFailed)});
    EXPECT_EQ(PadAccess::offer(*service), offer);

    // Client frames are dropped meanwhile.
    service->room<SignaturePadRoom>().receiveState(
        SignaturePadStateFrame(offer, "ready", "Again.", std::nullopt, 0, 1));
    EXPECT_EQ(pad().phase, Phase::stopping);

    const auto retried = service->stopSignaturePad("user_done", true, std::nullopt);
    EXPECT_EQ(retried.rejectionKind, Kind::cleanupFailed);
    stream->setFailingStops(false);
    EXPECT_TRUE(service->stopSignaturePad("user_done", true, std::nullopt).applied);
    EXPECT_EQ(pad().phase, Phase::cancelled); // by the first reason

    const auto frames = peerFrames();
    std::vector<std::string> reasons;
    for (const auto& frame : frames) {
        if (frame.at("type") == "workspace.signature.pad.stop") {
            reasons.push_back(frame.at("reason").get<std::string>());
        }
    }
    EXPECT_EQ(reasons, (std::vector<std::string>{"user_stop", "user_stop", "user_stop"}));
    EXPECT_EQ(rows("signature_pad", "cleanup_failed").size(), 2u);
}

// ---- Client frames ----

TEST_F(ServiceSignaturePad, TabletStatesSetThePhaseOrEndTheOperation) {
    hostWorkspace();
    const auto offer = ready();
    EXPECT_EQ(pad().phase, Phase::ready);
    EXPECT_EQ(pad().message, "Preview shown.");
    ASSERT_EQ(rows("signature_pad", "state").size(), 1u);
    EXPECT_EQ(rows("signature_pad", "state")[0].message, "ready");

    // One character off is another operation: logged, nothing else.
    auto stale = offer;
    stale.signatureOperationID.back() = '9';
    EXPECT_NO_THROW(service->room<SignaturePadRoom>().receiveState(
        SignaturePadStateFrame(stale, "signing", "Other.", std::nullopt, 0, 1)));
    EXPECT_EQ(pad().phase, Phase::ready);
    const auto staleRows = rows("signature_pad", "stale_frame");
    ASSERT_EQ(staleRows.size(), 1u);
    EXPECT_EQ(staleRows[0].details.at("frame_type"), "workspace.signature.pad.state");
    EXPECT_EQ(types(peerFrames()).size(), 2u) << "nothing is answered";

    service->room<SignaturePadRoom>().receiveState(
        SignaturePadStateFrame(offer, "completed", "Done.", std::nullopt, 3, 1));
    EXPECT_EQ(pad().phase, Phase::completed);
    EXPECT_EQ(SignaturePadStopFrame::fromJson(peerFrames().back()).reason, "completed");

    const auto second = ready();
    service->room<SignaturePadRoom>().receiveState(
        SignaturePadStateFrame(second, "failed", "No pen.", "permission_revoked", 0, 1));
    EXPECT_EQ(pad().phase, Phase::cancelled);
    EXPECT_EQ(SignaturePadStopFrame::fromJson(peerFrames().back()).reason, "permission_revoked");
}

TEST_F(ServiceSignaturePad, InputBeforeConfirmationIsRefusedAndTheOperationGoesOn) {
    hostWorkspace();
    ASSERT_TRUE(start().applied);
    const auto offer = *PadAccess::offer(*service);
    EXPECT_EQ(wireErrorOf([&] {
                  service->room<SignaturePadRoom>().receiveInputBatch(SignaturePadInputBatchFrame(
                      offer, {sample(1, "pointer_down")}, std::nullopt, std::nullopt, std::nullopt));
              }),
              WireError::stale("Signature Pad input arrived before Client confirmation."));
    EXPECT_EQ(pad().phase, Phase::waitingClientConfirmation);
    EXPECT_TRUE(input->take().empty());
}

TEST_F(ServiceSignaturePad, LiveStrokesAreInjectedAtTheMappedPointsAndAcknowledged) {
    hostWorkspace();
    const auto offer = ready();
    service->room<SignaturePadRoom>().receiveInputBatch(SignaturePadInputBatchFrame(
        offer,
        {sample(1, "pointer_down", 0, 0), sample(2, "pointer_move", 0.5, 0.5), sample(3, "pointer_up", 1, 1)},
        std::nullopt, std::nullopt, std::nullopt));
    EXPECT_EQ(input->take(), (std::vector{pointerAt(PostedInput::Kind::down, 100, 200),
                                          pointerAt(PostedInput::Kind::dragged, 300, 250),
                                          pointerAt(PostedInput::Kind::up, 500, 300)}));
    EXPECT_EQ(pad().phase, Phase::signing);
    EXPECT_EQ(pad().message, "Mobile strokes are being injected into the signing field.");
    const auto stroke = rows("signature_pad", "stroke_started");
    ASSERT_EQ(stroke.size(), 1u);
    EXPECT_EQ(stroke[0].details.at("pointer_down_count"), "1");
    EXPECT_EQ(stroke[0].details.at("last_accepted_sequence"), "3");

    // No pen down: no new stroke row, but still the answer.
    service->room<SignaturePadRoom>().receiveInputBatch(
        SignaturePadInputBatchFrame(offer, {sample(4, "cancel")}, std::nullopt, std::nullopt, std::nullopt));
    EXPECT_EQ(rows("signature_pad", "stroke_started").size(), 1u);
    const auto frames = peerFrames();
    ASSERT_EQ(frames.size(), 4u);
    for (const auto& [index, last] : {std::pair{2, 3u}, std::pair{3, 4u}}) {
        const auto answer = SignaturePadStateFrame::fromJson(frames[index]);
        EXPECT_EQ(answer.state, "signing");
        EXPECT_EQ(answer.message, "The Host received the strokes.");
        EXPECT_EQ(answer.lastAcceptedSequence, last);
    }
}

TEST_F(ServiceSignaturePad, AUserStopLandingRightAfterABatchIsInjectedEndsTheOperationCleanly) {
    hostWorkspace();
    const auto offer = ready();
    // The stroke's row is written between the injection and the batch's state: the
    // user's stop lands exactly there.
    std::optional<SignaturePadTransition> stopped;
    log->setObserver([&](const DiagnosticLogEvent& row) {
        if (row.eventName == "stroke_started" && !stopped) {
            stopped = service->stopSignaturePad("user_stop", offer);
        }
    });
    service->room<SignaturePadRoom>().receiveInputBatch(
        SignaturePadInputBatchFrame(offer, {sample(1, "pointer_down", 0, 0), sample(2, "pointer_up", 1, 1)},
                                    std::nullopt, std::nullopt, std::nullopt));
    log->setObserver({});
    ASSERT_TRUE(stopped && stopped->applied);
    EXPECT_EQ(pad().phase, Phase::cancelled);
    EXPECT_FALSE(pad().offer);
    EXPECT_TRUE(notices.empty()) << "a stop by the user is no failure of the foreground";
    EXPECT_TRUE(rows("signature_pad", "input_batch").empty());
    // No acknowledgement of the batch after the stop.
    EXPECT_EQ(types(peerFrames()),
              (std::vector<std::string>{"workspace.signature.pad.offer", "workspace.signature.pad.state",
                                        "workspace.signature.pad.stop"}));
}

TEST_F(ServiceSignaturePad, AFailedAdmittedBatchStopsTheOperationWithInjectionFailed) {
    using Batch = SignaturePadInputBatchFrame;
    const auto draft = [](const SignaturePadOfferFrame& offer, std::uint64_t sequence, std::string applyID,
                          bool final = false) {
        return Batch(offer, {sample(sequence, "cancel")}, SignaturePadDeliveryMode::draft, std::move(applyID),
                     final);
    };
    const auto live = [](const SignaturePadOfferFrame& offer, std::uint64_t sequence) {
        return Batch(offer, {sample(sequence, "cancel")}, std::nullopt, std::nullopt, std::nullopt);
    };
    const struct {
        std::string name;
        std::vector<std::string> peerWords;
        std::function<std::vector<Batch>(const SignaturePadOfferFrame&)> batches;
        std::function<void()> before;
    } cases[] = {
        {"draft not negotiated",
         {"signature.pad.client"},
         [&](const auto& o) { return std::vector{draft(o, 1, "a")}; },
         {}},
        {"live then draft",
         {"signature.pad.client", "signature.pad.draft_replay.v1"},
         [&](const auto& o) {
             return std::vector{live(o, 1), draft(o, 2, "a")};
         },
         {}},
        {"another apply id",
         {"signature.pad.client", "signature.pad.draft_replay.v1"},
         [&](const auto& o) {
             return std::vector{draft(o, 1, "a"), draft(o, 2, "b")};
         },
         {}},
        {"after the final batch",
         {"signature.pad.client", "signature.pad.draft_replay.v1"},
         [&](const auto& o) {
             return std::vector{draft(o, 1, "a", true), draft(o, 2, "a")};
         },
         {}},
        {"display changed",
         {"signature.pad.client"},
         [&](const auto& o) { return std::vector{live(o, 1)}; },
         [&] { displays->set({displayAt(1, -1920, -1080, 3840, 2000, true)}); }},
        {"another frontmost application",
         {"signature.pad.client"},
         [&](const auto& o) { return std::vector{live(o, 1)}; },
         [&] {
             windows->set(platform::FrontmostApplication{77, std::nullopt});
         }},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        // A fresh service, log and tablet for each case.
        link.reset();
        peer = std::make_unique<HostListener>(channelConfiguration("tablet-1", 0x33));
        log = std::make_shared<DiagnosticLog>(folder.path() / item.name / "quandrel-apple.jsonl");
        notices.clear();
        markers = 0;
        displays->set({displayAt(1, -1920, -1080, 3840, 2160, true)});
        windows->set(platform::FrontmostApplication{targetProcess, std::nullopt});
        SetUp();
        hostWorkspace(item.peerWords);
        const auto offer = ready();
        if (item.before) {
            item.before();
        }
        for (const auto& batch : item.batches(offer)) {
            EXPECT_NO_THROW(service->room<SignaturePadRoom>().receiveInputBatch(batch));
        }
        EXPECT_EQ(pad().phase, Phase::failed);
        EXPECT_EQ(SignaturePadStopFrame::fromJson(peerFrames().back()).reason, "injection_failed");
        EXPECT_EQ(notices, std::vector{Notice::of(Notice::Case::signaturePadStoppedForegroundChanged)});
        const auto failed = rows("signature_pad", "input_batch");
        ASSERT_EQ(failed.size(), 1u);
        EXPECT_EQ(failed[0].level, "ERROR");
        EXPECT_EQ(failed[0].message, "injection_failed");
        EXPECT_EQ(stream->stops(), 1);
    }
}

TEST_F(ServiceSignaturePad, MovingThePointerDuringADraftStopsTheOperation) {
    hostWorkspace({"signature.pad.client", "signature.pad.draft_replay.v1"});
    const auto offer = ready();
    setPointer(platform::Point{306, 250}); // 6 points from the pen
    service->room<SignaturePadRoom>().receiveInputBatch(
        SignaturePadInputBatchFrame(offer, {sample(1, "pointer_down"), sample(2, "pointer_move", 0.5, 0.6)},
                                    SignaturePadDeliveryMode::draft, "apply-1", false));
    EXPECT_EQ(pad().phase, Phase::failed);
    EXPECT_EQ(rows("signature_pad", "pointer_interference").size(), 1u);
    EXPECT_EQ(rows("signature_pad", "pointer_interference")[0].details.at("reason_code"),
              "physical_pointer_interference");
    EXPECT_EQ(input->take().back(), pointerAt(PostedInput::Kind::up, 306, 250)); // where the pointer is now
}

TEST_F(ServiceSignaturePad, DraftProgressIsLoggedForTheFirstSixteenEveryTwoHundredFiftySixthAndTheFinal) {
    hostWorkspace({"signature.pad.client", "signature.pad.draft_replay.v1"});
    const auto offer = ready();
    std::uint64_t sequence = 0;
    const auto send = [&](std::size_t count, bool final) {
        std::vector<SignaturePadInputSample> samples;
        for (std::size_t i = 0; i < count; ++i) {
            samples.push_back(sample(++sequence, "cancel"));
        }
        service->room<SignaturePadRoom>().receiveInputBatch(
            SignaturePadInputBatchFrame(offer, samples, SignaturePadDeliveryMode::draft, "apply-1", final));
    };
    for (int i = 0; i < 16; ++i) {
        send(1, false);
    }
    while (sequence < 512) {
        send(16, false);
    }
    send(1, true);
    ASSERT_EQ(pad().phase, Phase::signing);
    std::vector<std::string> logged;
    for (const auto& row : rows("signature_pad", "draft_batch_injected")) {
        logged.push_back(row.details.at("last_accepted_sequence_count"));
    }
    EXPECT_EQ(logged, (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12",
                                                "13", "14", "15", "16", "256", "512", "513"}));
}

TEST_F(ServiceSignaturePad, ATabletStopIsNotEchoedAndAStaleOneOnlyLogged) {
    hostWorkspace();
    const auto offer = ready();
    auto stale = offer;
    stale.connectionInstanceID += "x";
    service->room<SignaturePadRoom>().receiveStop(
        SignaturePadStopFrame(stale, "tablet-1", "user_cancel"));
    EXPECT_EQ(pad().phase, Phase::ready);
    EXPECT_EQ(rows("signature_pad", "stale_frame").size(), 1u);

    service->room<SignaturePadRoom>().receiveStop(
        SignaturePadStopFrame(offer, "tablet-1", "user_cancel"));
    EXPECT_EQ(pad().phase, Phase::cancelled);
    EXPECT_EQ(types(peerFrames()),
              (std::vector<std::string>{"workspace.signature.pad.offer", "workspace.signature.pad.state"}));
}

TEST_F(ServiceSignaturePad, RegionRequestsAreOnlyEverRefused) {
    hostWorkspace();
    const auto workspace = coordinator->current();
    SignaturePadRegionRequestFrame request;
    request.requestID = *workspace.requestID;
    request.hostDeviceID = *workspace.hostDeviceID;
    request.clientDeviceID = *workspace.clientDeviceID;
    request.sessionID = *workspace.sessionID;
    request.connectionInstanceID = *workspace.connectionInstanceID;
    request.signatureOperationID = "pad-request";
    request.regionTargetID = "target";
    request.screenOperationID = "screen-op-1";
    request.screenStreamID = "stream-1";
    request.sourceWidth = 1920;
    request.sourceHeight = 1080;
    request.regionU = 0.1;
    request.regionV = 0.1;
    request.regionWidth = 0.5;
    request.regionHeight = 0.5;
    request.frameSequence = 1;
    request.orientation = "landscape";

    service->room<SignaturePadRoom>().receiveRegionRequest(request);
    // The running share it names.
    const ScreenOfferFrame share(*workspace.lease(), "screen-op-1", "stream-1",
                                           ScreenMode::mirror, std::nullopt, 60, std::nullopt,
                                           "198.18.0.1", 40'001);
    const auto reservation = service->reserveHostScreenStart(workspace);
    ASSERT_TRUE(service->screenCoordinator()
                    .completeHostStart(std::get<ScreenStartReservation>(reservation).id, share)
                    .applied());
    ASSERT_TRUE(service->screenCoordinator()
                    .confirmFirstRenderedFrame(ScreenStateFrame(share, "active", "Rendered."))
                    .applied());
    service->room<SignaturePadRoom>().receiveRegionRequest(request);
    auto foreign = request;
    foreign.sessionID = "workspace-other";
    EXPECT_EQ(wireErrorOf([&] { service->room<SignaturePadRoom>().receiveRegionRequest(foreign); }),
              WireError::stale("Signature Pad request belongs to another Workspace."));

    const auto refused = rows("signature_pad", "region_request_rejected");
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_EQ(refused[0].details.at("reason_code"), "stale_screen_owner");
    EXPECT_EQ(refused[1].details.at("reason_code"), "desktop_start_required");
    EXPECT_EQ(refused[1].correlationId, "pad-request");
    EXPECT_TRUE(stream->starts().empty());
    EXPECT_TRUE(peerFrames().empty());
}

} // namespace
} // namespace testing
} // namespace quandrel
