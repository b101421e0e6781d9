#include "Platform/Crypto/Base64.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Text/ByteCountFormatter.hpp"
#include "Core/FileTransfer/FileTransferChunkValidator.hpp"
#include "Core/Display/DisplayStreamBinaryTcpServer.hpp"
#include "CoreTests/Display/DisplayStreamTestSupport.hpp"
#include "CoreTests/Display/EncodedDisplayStreamTestSupport.hpp"
#include "CoreTests/Support/SupportContributionTestSupport.hpp"
#include "Workspace/Features/FileProgressEncoder.hpp"
#include "WorkspaceTests/Connectivity/WorkspaceServiceTestSupport.hpp"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

namespace quandrel {

// Stands in for the feature groups that would start operations, and reaches the
// dispatch the way the receive path does.
struct FeatureDispatchTestAccess {
    using Service = WorkspaceService;

    static void dispatch(Service& service, const FeatureFrame& frame) {
        service.receiveFeatureCore(frame);
    }
    // As the connection hands a sealed payload to the service.
    static void receive(Service& service, ByteView payload,
                        const WorkspaceConnection::Pointer& from) {
        service.receive(Bytes(payload.begin(), payload.end()),
                        WorkspaceConnection::Protection::sealed, from);
    }
    static void setActiveConnection(Service& service, WorkspaceConnection::Pointer connection) {
        std::lock_guard lifecycle(service.screenStartLifecycleLock_);
        std::lock_guard guard(service.lock_);
        service.activeConnection_ = std::move(connection);
        service.activeConnectionLifecycle_ = ActiveConnectionLifecycle::ready;
    }
    static void setOutgoing(Service& service, FileSendOperation send,
                            std::shared_ptr<FileSendCompletionEvidence<OperationOwner>> evidence) {
        std::lock_guard guard(service.lock_);
        service.room<FilesRoom>().outgoing_ = std::move(send);
        service.room<FilesRoom>().analyticsSendEvidence_ = std::move(evidence);
    }
    static void setIncoming(Service& service, FileOfferFrame offer) {
        std::lock_guard guard(service.lock_);
        // Never accepted, so it touches no file.
        service.room<FilesRoom>().incoming_ = std::make_shared<FileReceiveOperation>(
            offer, service.coordinator_->current(), "/nonexistent/receive");
    }
    static void prepareFileSend(Service& service) {
        std::lock_guard guard(service.lock_);
        service.room<FilesRoom>().preparationID_ = platform::Uuid::random();
    }
    static void addClipboardOffer(Service& service, const ClipboardOfferFrame& offer) {
        std::lock_guard guard(service.lock_);
        service.room<ClipboardRoom>().offers_.insert_or_assign(offer.operationID, offer);
    }
    static std::shared_ptr<ClipboardImageReceiveOperation> addImageReceive(Service& service,
                                                                           const std::string& operationID) {
        const Bytes png{0x89, 'P', 'N', 'G'};
        const ClipboardImagePreview preview("image/png", 4, FileTransferChunkValidator::sha256Hex(png),
                                           platform::base64Encode(png), 1, 1);
        const ClipboardImageOperationOwner owner("request-1", "host", "client", "session-1", "connection-1",
                                                 operationID);
        auto receive = std::make_shared<ClipboardImageReceiveOperation>(
            ClipboardImageOfferFrame(owner, "client", "image/png", png, 1, 1, preview));
        std::lock_guard guard(service.lock_);
        service.room<ClipboardRoom>().imageReceives_.insert_or_assign(operationID, receive);
        return receive;
    }
    static void setSignaturePad(Service& service, SignaturePadOfferFrame offer) {
        std::lock_guard guard(service.lock_);
        service.room<SignaturePadRoom>().offer_ = std::move(offer);
        service.room<SignaturePadRoom>().region_ =
            SignaturePadRegion::resolved({{0, 0}, {10, 10}}, 7, {{0, 0}, {100, 100}}, 1.0);
    }
    static void setScreenStart(Service& service, std::uint32_t displayID) {
        std::lock_guard guard(service.room<ScreenRoom>().runtime_->lock_);
        VirtualDisplayHandle display;
        display.displayID = displayID;
        VirtualDisplayStreamHostStartResult start;
        start.display = display;
        service.room<ScreenRoom>().runtime_->current_ = start;
    }
    static void clearScreenStart(Service& service) {
        std::lock_guard guard(service.room<ScreenRoom>().runtime_->lock_);
        service.room<ScreenRoom>().runtime_->current_.reset();
    }
    static void setWindowReturn(Service& service, WindowReturnEnvironment environment) {
        service.room<ScreenRoom>().windowReturn_ =
            std::make_unique<WindowReturnCoordinator>(std::move(environment));
    }
    static void frameDecoded(Service& service, const std::string& operationID,
                             const ScreenOfferFrame& offer,
                             const DisplayStreamDecodedPreviewFrame& frame) {
        service.room<ViewerRoom>().frameDecoded(operationID, offer, frame);
    }
    static void retainBroadcast(Service& service) {
        std::lock_guard guard(service.lock_);
        service.room<CameraRoom>().retainedScreenBroadcast_ =
            std::make_pair(WorkspaceCameraRequest{}, std::string("stream-1"));
    }
    static void retire(Service& service, const OperationOwner& owner) {
        service.room<FilesRoom>().recentTerminals_.insert(owner);
    }
    static void awaitContribution(Service& service, std::string operationID,
                                  Service::SupportContributionContinuation continuation) {
        std::lock_guard guard(service.lock_);
        service.room<SupportRoom>().pending_ =
            std::make_pair(std::move(operationID), std::move(continuation));
    }

    struct Fields {
        std::size_t clipboardOffers = 0;
        std::size_t imageReceives = 0;
        bool outgoing = false;
        bool evidence = false;
        bool incoming = false;
        bool preparing = false;
        bool signaturePad = false;
        bool signatureRegion = false;
        bool retainedBroadcast = false;
    };
    static Fields fields(Service& service) {
        std::lock_guard guard(service.lock_);
        return {service.room<ClipboardRoom>().offers_.size(),
                service.room<ClipboardRoom>().imageReceives_.size(),
                service.room<FilesRoom>().outgoing_.has_value(),
                service.room<FilesRoom>().analyticsSendEvidence_ != nullptr,
                service.room<FilesRoom>().incoming_ != nullptr,
                service.room<FilesRoom>().preparationID_.has_value(),
                service.room<SignaturePadRoom>().offer_.has_value(),
                service.room<SignaturePadRoom>().region_.has_value(),
                service.room<CameraRoom>().retainedScreenBroadcast_.has_value()};
    }
    // Runtimes whose release fails from now on.
    static void failReleases(Service& service) {
        struct FailingScreen final : HostScreenRuntime {
            using HostScreenRuntime::HostScreenRuntime;
            void stop(std::string_view) override { throw std::runtime_error("display still present"); }
        };
        struct FailingSignature final : SignaturePadRuntime {
            using SignaturePadRuntime::SignaturePadRuntime;
            void stop() override { throw std::runtime_error("region stream still open"); }
        };
        service.room<ScreenRoom>().runtime_ = std::make_unique<FailingScreen>(service.environment_);
        service.room<SignaturePadRoom>().runtime_ =
            std::make_unique<FailingSignature>(service.environment_);
    }
    static bool retired(Service& service, const OperationOwner& owner) {
        return service.room<FilesRoom>().recentTerminals_.contains(owner);
    }
};

namespace testing {
namespace {

using Access = FeatureDispatchTestAccess;
using Kind = platform::ConnectionState::Kind;
using WireError = WorkspaceWireError;

const WorkspacePeer phone{"phone-1", "Ana's Phone", WorkspacePlatform::iPadOS};
const WorkspacePeer otherMac{"mac-host", "Studio Host", WorkspacePlatform::macOS};
const std::vector<std::string> allPeerWords = {"clipboard.send", "clipboard.receive", "file.send",
                                               "file.receive",   "input.pointer",     "signature.pad.client"};

// The error the dispatch throws, or none.
std::optional<WireError> refusalOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const WireError& error) {
        return error;
    }
    return std::nullopt;
}

FileTransferItem item(std::string name, std::int64_t size) {
    return {std::move(name), size, std::nullopt, std::string(64, 'a'), std::nullopt};
}

class FeatureDispatch : public WorkspaceServiceFixture {
protected:
    void SetUp() override {
        WorkspaceServiceFixture::SetUp();
        makeService();
        service->setEventHandlers(
            {}, {}, {}, {}, [this](const FeatureSnapshot& s) { published.push_back(s); },
            [this](const std::string& id, bool received) { verified.emplace_back(id, received); }, {},
            [this](const CameraSnapshot& c) { cameras.push_back(c); }, {});
    }

    // An active workspace that this Mac hosts for the phone, with its features begun.
    void hostWorkspace(std::vector<std::string> peerWords = allPeerWords) {
        ASSERT_TRUE(
            coordinator
                ->receiveIncomingRequest(phone, hostEndpoint("mac-local"), "request-1", false, std::nullopt)
                .applied());
        ASSERT_TRUE(coordinator->approveIncomingRequest("request-1").applied());
        service->featureCoordinator().begin(coordinator->current(), peerWords);
    }
    void clientWorkspace() {
        ASSERT_TRUE(
            coordinator->beginOutgoingRequest(otherMac, hostEndpoint(), false, std::nullopt, "request-9")
                .applied());
        ASSERT_TRUE(coordinator->observeHostApproval("request-9", "workspace-9", "connection-9").applied());
        ASSERT_EQ(coordinator->current().status, DesktopWorkspaceStatus::active);
        service->featureCoordinator().begin(coordinator->current(), allPeerWords);
    }
    OperationOwner owner(std::string_view operationID) const {
        return OperationOwner(coordinator->current(), operationID);
    }
    void dispatch(const FeatureFrame& frame) { Access::dispatch(*service, frame); }
    FeatureSnapshot features() const { return service->featureCoordinator().snapshot(); }

    // Control of the Mac's shared screen, allowed for the phone.
    void activeControl(const std::string& operationID = "control-1", const std::string& screen = "screen-1") {
        auto& features = service->featureCoordinator();
        features.screenAvailability(screen, DesktopWorkspaceRole::host);
        features.controlRequested(operationID, screen, true);
        features.controlState(operationID, screen, ControlPhase::active,
                              ControlMessageKind::active);
    }
    ControlInputFrame input(const std::string& operationID = "control-1",
                                      const std::string& screen = "screen-1") const {
        return ControlInputFrame(owner(operationID), screen, 1, "moved", 0.5, 0.5, 10);
    }
    FileOfferFrame fileOffer(const std::string& operationID) const {
        return FileOfferFrame(owner(operationID), "mac-local",
                                        {item("a.txt", 10), item("b.txt", 20)});
    }

    std::vector<FeatureSnapshot> published;
    std::vector<std::pair<std::string, bool>> verified;
    std::vector<CameraSnapshot> cameras;
};

// ---- Busy answers ----

TEST_F(FeatureDispatch, ASecondClipboardOrFileOfferIsAnsweredBusyAndNothingIsPublished) {
    hostWorkspace();
    HostListener peer(channelConfiguration("phone-1", 0x33));
    PeerLink link(peer);
    Access::setActiveConnection(*service, link.connection);

    // This Mac's own text offer waits for the peer's answer.
    const ClipboardOfferFrame mine(owner("clip-mine"), "mac-local", "mine");
    service->featureCoordinator().presentClipboardSent(mine);
    Access::addClipboardOffer(*service, mine);
    dispatch(ClipboardOfferFrame(owner("clip-theirs"), "phone-1", "theirs"));

    // A file send is being prepared.
    Access::prepareFileSend(*service);
    dispatch(fileOffer("files-theirs"));

    ASSERT_TRUE(link.peerEvents->payloads.waitForCount(2));
    const auto answers = link.peerEvents->payloads.values();
    const auto clipboard = platform::parseJsonObject(answers[0].text);
    EXPECT_EQ(clipboard.at("type"), "workspace.clipboard.decision");
    EXPECT_EQ(clipboard.at("operation_id"), "clip-theirs");
    EXPECT_EQ(clipboard.at("accepted"), false);
    EXPECT_EQ(clipboard.at("message"), "Another Clipboard operation is current.");
    EXPECT_FALSE(clipboard.contains("reason_code"));
    EXPECT_EQ(clipboard.at("session_id"), coordinator->current().sessionID.value());
    const auto files = platform::parseJsonObject(answers[1].text);
    EXPECT_EQ(files.at("type"), "workspace.file.decision");
    EXPECT_EQ(files.at("operation_id"), "files-theirs");
    EXPECT_EQ(files.at("accepted"), false);
    EXPECT_EQ(files.at("message"), "Another File operation is current.");
    EXPECT_FALSE(files.contains("reason_code"));

    EXPECT_TRUE(published.empty());
    EXPECT_EQ(features().clipboard.operationID, "clip-mine");
    EXPECT_EQ(features().files.phase, FilePhase::idle);
    EXPECT_EQ(Access::fields(*service).clipboardOffers, 1u);
    EXPECT_TRUE(rows("clipboard", "offer").empty());
}

TEST_F(FeatureDispatch, ABusyAnswerWithoutAnActiveConnectionSendsNothingAndStillPublishesNothing) {
    hostWorkspace();
    const ClipboardOfferFrame mine(owner("clip-mine"), "mac-local", "mine");
    service->featureCoordinator().presentClipboardSent(mine);
    EXPECT_NO_THROW(dispatch(ClipboardOfferFrame(owner("clip-theirs"), "phone-1", "theirs")));
    EXPECT_TRUE(published.empty());
}

// ---- Text clipboard ----

TEST_F(FeatureDispatch, AClipboardOfferIsPresentedWithItsOwnTextLoggedAndPublished) {
    hostWorkspace();
    dispatch(ClipboardOfferFrame(owner("clip-1"), "phone-1", "hello there"));
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published.back().clipboard.phase, ClipboardPhase::offered);
    EXPECT_EQ(published.back().clipboard.previewText, "hello there");
    const auto logged = rows("clipboard", "offer");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged.front().message, "received");
    EXPECT_EQ(logged.front().correlationId, "clip-1");
    EXPECT_EQ(logged.front().sessionId, coordinator->current().sessionID.value());
    EXPECT_TRUE(logged.front().details.contains("diagnostic_run_id"));

    // Without the peer's clipboard send capability nothing is taken.
    makeService("mac-local");
    service->setEventHandlers({}, {}, {}, {}, [this](const auto& s) { published.push_back(s); }, {}, {}, {},
                              {});
    published.clear();
    hostWorkspace({"file.send"});
    const auto refusal =
        refusalOf([&] { dispatch(ClipboardOfferFrame(owner("clip-2"), "phone-1", "x")); });
    EXPECT_EQ(refusal, WireError::malformed("Clipboard receive is not negotiated."));
    EXPECT_TRUE(published.empty());
}

TEST_F(FeatureDispatch, ClipboardAnswersCountOnlyForThisMacsCurrentSentOffer) {
    hostWorkspace();
    const ClipboardOfferFrame mine(owner("clip-mine"), "mac-local", "mine");
    service->featureCoordinator().presentClipboardSent(mine);

    // Another operation, or an offer this Mac no longer keeps: nothing happens.
    dispatch(ClipboardDecisionFrame(owner("clip-other"), true, "ok", std::nullopt));
    dispatch(ClipboardDecisionFrame(owner("clip-mine"), true, "ok", std::nullopt));
    dispatch(ClipboardStateFrame(owner("clip-mine"), "applied", "done", std::nullopt));
    EXPECT_TRUE(published.empty());
    EXPECT_EQ(features().clipboard.phase, ClipboardPhase::sent);

    Access::addClipboardOffer(*service, mine);
    EXPECT_EQ(refusalOf([&] {
                  dispatch(ClipboardStateFrame(owner("clip-mine"), "pending", "", std::nullopt));
              }),
              WireError::malformed("Unsupported Clipboard state."));
    EXPECT_EQ(Access::fields(*service).clipboardOffers, 1u); // refused before any change

    dispatch(ClipboardStateFrame(owner("clip-mine"), "failed", "no", std::nullopt));
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(features().clipboard.phase, ClipboardPhase::declined);
    EXPECT_EQ(Access::fields(*service).clipboardOffers, 0u);

    // A decision after the state: its offer is gone.
    dispatch(ClipboardDecisionFrame(owner("clip-mine"), true, "ok", std::nullopt));
    EXPECT_EQ(published.size(), 1u);
}

TEST_F(FeatureDispatch, AnImageCancelReachesItsHandlerWithNoLockHeld) {
    hostWorkspace();
    const auto receive = Access::addImageReceive(*service, "image-1");
    ClipboardImageCancelFrame cancel;
    cancel.operationID = "image-1";
    auto done = std::async(std::launch::async, [&] { dispatch(cancel); });
    ASSERT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "the dispatch deadlocked";
    done.get();
    EXPECT_TRUE(receive->isTerminated());
    EXPECT_EQ(Access::fields(*service).imageReceives, 0u);
    EXPECT_FALSE(published.empty());
}

// A peer's image offer that meets its content rules is registered and presented.
TEST_F(FeatureDispatch, AnImageOfferIsRegisteredAndPresented) {
    hostWorkspace({"clipboard.image.send"});
    const auto workspace = coordinator->current();
    const ClipboardImageOperationOwner imageOwner(*workspace.requestID, *workspace.hostDeviceID,
                                                  *workspace.clientDeviceID, *workspace.sessionID,
                                                  *workspace.connectionInstanceID, "image-2");
    const Bytes png{0x89, 'P', 'N', 'G'};
    const ClipboardImagePreview preview("image/png", 4, FileTransferChunkValidator::sha256Hex(png),
                                       platform::base64Encode(png), 1, 1);
    const ClipboardImageOfferFrame offer(imageOwner, *workspace.clientDeviceID, "image/png", png, 1, 1, preview);
    ASSERT_NO_THROW(ClipboardImageValidator::validate(offer));
    dispatch(offer);
    EXPECT_EQ(Access::fields(*service).imageReceives, 1u);
    EXPECT_EQ(features().clipboard.phase, ClipboardPhase::offered);
    EXPECT_TRUE(features().clipboard.isImage());
}

// ---- Files ----

TEST_F(FeatureDispatch, AFileOfferChecksTheRetiredOwnerFirstThenTheCapability) {
    hostWorkspace({"clipboard.send"}); // files not negotiated
    Access::retire(*service, owner("files-old"));
    EXPECT_EQ(refusalOf([&] { dispatch(fileOffer("files-old")); }),
              WireError::stale("Retired File operation cannot be reused."));
    EXPECT_EQ(refusalOf([&] { dispatch(fileOffer("files-new")); }),
              WireError::malformed("File receive is not negotiated."));
    EXPECT_TRUE(published.empty());

    makeService();
    service->setEventHandlers({}, {}, {}, {}, [this](const auto& s) { published.push_back(s); }, {}, {}, {},
                              {});
    hostWorkspace();
    dispatch(fileOffer("files-new"));
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published.back().files.phase, FilePhase::offered);
    EXPECT_EQ(rows("files", "offer").size(), 1u);
}

TEST_F(FeatureDispatch, AVerifiedCompletionMustMatchTheSendCountsOnceAndRetiresTheOwner) {
    hostWorkspace();
    const auto offer = fileOffer("files-1");
    auto evidence = std::make_shared<FileSendCompletionEvidence<OperationOwner>>(
        owner("files-1"), offer.manifestSha256, 2, offer.totalBytes);
    // Accepted and every chunk delivered, so the peer's reports decide.
    evidence->accept(owner("files-1"));
    evidence->submittingFinalPayload(owner("files-1"), 2, offer.totalBytes);
    evidence->payloadFinished(owner("files-1"), 2, offer.totalBytes);
    Access::setOutgoing(*service, FileSendOperation{owner("files-1"), offer, {}}, evidence);
    service->featureCoordinator().presentFileSent(offer);
    dispatch(
        FileChecksumFrame(owner("files-1"), offer.manifestSha256, true, offer.totalBytes, "ok"));
    EXPECT_EQ(features().files.phase, FilePhase::checksum);

    // Every mismatch, one at a time, is refused and keeps the send.
    const auto complete = [&](std::string operationID, std::string manifest, std::int64_t count,
                              std::int64_t bytes) {
        return FileCompleteFrame(owner(operationID), std::move(manifest), count, bytes,
                                           {"a.txt", "b.txt"}, "saved");
    };
    for (const auto& wrong : {complete("files-2", offer.manifestSha256, 2, offer.totalBytes),
                              complete("files-1", std::string(64, 'f'), 2, offer.totalBytes),
                              complete("files-1", offer.manifestSha256, 3, offer.totalBytes),
                              complete("files-1", offer.manifestSha256, 2, offer.totalBytes + 1)}) {
        EXPECT_EQ(refusalOf([&] { dispatch(wrong); }),
                  WireError::stale("File completion does not match the verified outgoing operation."));
    }
    EXPECT_TRUE(Access::fields(*service).outgoing);

    const auto right = complete("files-1", offer.manifestSha256, 2, offer.totalBytes);
    dispatch(right);
    EXPECT_EQ(features().files.phase, FilePhase::completed);
    EXPECT_EQ(features().files.savedFileNames, (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(features().statistics.completedFileCount, 2);
    EXPECT_EQ(verified, (std::vector<std::pair<std::string, bool>>{{"files-1", false}}));
    EXPECT_TRUE(Access::retired(*service, owner("files-1")));
    EXPECT_FALSE(Access::fields(*service).outgoing);
    EXPECT_FALSE(Access::fields(*service).evidence);
    EXPECT_EQ(rows("files", "complete").size(), 1u);

    // The same completion again is a late frame of a finished operation: absorbed, logged once.
    const auto before = published.size();
    EXPECT_NO_THROW(dispatch(right));
    EXPECT_NO_THROW(dispatch(right));
    EXPECT_EQ(published.size(), before);
    EXPECT_EQ(features().statistics.completedFileCount, 2);
    EXPECT_EQ(verified.size(), 1u);
    EXPECT_EQ(rows("files", "late_frame").size(), 1u);
}

TEST_F(FeatureDispatch, APeerCancelRetiresTheOperationAndItsLateChunksAreAbsorbed) {
    hostWorkspace();
    const auto offer = fileOffer("files-1");
    Access::setOutgoing(*service, FileSendOperation{owner("files-1"), offer, {}},
                        std::make_shared<FileSendCompletionEvidence<OperationOwner>>(
                            owner("files-1"), offer.manifestSha256,
                            static_cast<std::int64_t>(offer.items.size()), offer.totalBytes));
    service->featureCoordinator().presentFileSent(offer);
    dispatch(FileCancelFrame(owner("files-1"), "user_cancelled"));
    EXPECT_EQ(features().files.phase, FilePhase::cancelled);
    EXPECT_FALSE(Access::fields(*service).outgoing);
    EXPECT_FALSE(Access::fields(*service).evidence);

    const auto before = published.size();
    EXPECT_NO_THROW(dispatch(FileChunkFrame(owner("files-1"), 0, 0, 0, 1, Bytes{1, 2, 3})));
    EXPECT_EQ(published.size(), before);

    // Progress after the end only republishes.
    dispatch(FileProgressFrame(owner("files-2"), 5, 10));
    EXPECT_EQ(published.size(), before + 1);
    EXPECT_EQ(features().files.phase, FilePhase::cancelled);
}

TEST_F(FeatureDispatch, ASendersProgressTextIsReadWithoutAParseExactlyAsTheGeneralReaderReadsIt) {
    hostWorkspace();
    HostListener peer(channelConfiguration("phone-1", 0x33));
    PeerLink link(peer);
    Access::setActiveConnection(*service, link.connection);
    const auto offer = fileOffer("files-1"); // 30 bytes
    service->featureCoordinator().presentFileOffer(offer);
    Access::setIncoming(*service, offer);
    FileProgressEncoder sender(owner("files-1"), offer.totalBytes);
    const auto asTheSenderWritesIt = [&](std::int64_t sent) {
        const auto text = sender.encode(sent);
        return Bytes(text.begin(), text.end());
    };
    const auto asAnyWriterMayWriteIt = [&](const FileProgressFrame& frame) {
        return bytesOf(platform::writeJson(frame.toJson(), platform::JsonWriteOptions::manifest()));
    };
    struct Case {
        const char* name;
        std::function<Bytes()> payload;
        std::optional<std::pair<std::int64_t, double>> shown; // the bytes and percent then shown
    };
    const std::vector<Case> cases{
        {"the sender's text", [&] { return asTheSenderWritesIt(10); }, {{10, 100.0 / 3.0}}},
        {"other text of the same frame",
         [&] { return asAnyWriterMayWriteIt(FileProgressFrame(owner("files-1"), 20, 30)); },
         {{20, 200.0 / 3.0}}},
        {"all of it", [&] { return asTheSenderWritesIt(30); }, {{30, 100.0}}},
        // Written in the sender's form, but past the total: refused as the reader refuses it.
        {"more than the total", [&] { return asTheSenderWritesIt(31); }, std::nullopt},
    };
    for (const auto& c : cases) {
        service->featureCoordinator().filePhase(
            "files-1", FilePhase::accepted,
            FileMessageKind::of(FileMessageKind::Case::acceptedByPeer), 0, {});
        const auto refusals = rows("workspace", "frame").size();
        Access::receive(*service, c.payload(), link.connection);
        if (c.shown) {
            // Taken, but the receiving side shows its own count, never the sender's
            // figure a step ahead of it.
            EXPECT_EQ(features().files.phase, FilePhase::accepted) << c.name;
            EXPECT_EQ(features().files.kind,
                      FileMessageKind::of(FileMessageKind::Case::acceptedByPeer))
                << c.name;
            EXPECT_EQ(rows("workspace", "frame").size(), refusals) << c.name;
        } else {
            EXPECT_EQ(features().files.phase, FilePhase::accepted) << c.name;
            EXPECT_EQ(rows("workspace", "frame").size(), refusals + 1) << c.name;
        }
    }

    // Once the operation ended, its progress only republishes.
    service->featureCoordinator().filePhase(
        "files-1", FilePhase::cancelled,
        FileMessageKind::of(FileMessageKind::Case::cancelledLocally), 40, {});
    Access::receive(*service, asTheSenderWritesIt(15), link.connection);
    EXPECT_EQ(features().files.phase, FilePhase::cancelled);
    EXPECT_DOUBLE_EQ(features().files.percent, 40);

    // From a connection that is not the workspace's, it is refused as any feature frame.
    HostListener stranger(channelConfiguration("phone-1", 0x34));
    PeerLink other(stranger);
    const auto publishedBefore = published.size();
    Access::receive(*service, asTheSenderWritesIt(16), other.connection);
    EXPECT_EQ(published.size(), publishedBefore); // refused: nothing is published
}

TEST_F(FeatureDispatch, AFailedChecksumKeepsThePercentAndProgressIsShownAsSentBytes) {
    hostWorkspace();
    const auto offer = fileOffer("files-1");
    service->featureCoordinator().presentFileSent(offer);
    service->featureCoordinator().filePhase(
        "files-1", FilePhase::accepted,
        FileMessageKind::of(FileMessageKind::Case::acceptedByPeer), 0, {});
    dispatch(FileProgressFrame(owner("files-1"), 1500, 3000));
    EXPECT_EQ(features().files.phase, FilePhase::progress);
    EXPECT_EQ(features().files.kind, FileMessageKind::sending("2 KB"));
    EXPECT_DOUBLE_EQ(features().files.percent, 50);
    dispatch(FileChecksumFrame(owner("files-1"), offer.manifestSha256, false, 0, "bad"));
    EXPECT_EQ(features().files.phase, FilePhase::failed);
    EXPECT_EQ(features().files.kind,
              FileMessageKind::of(FileMessageKind::Case::verificationFailed));
    EXPECT_DOUBLE_EQ(features().files.percent, 50);
}

// ---- Control ----

TEST_F(FeatureDispatch, ControlInputNeedsTheHostAllowedOperationAndARunningScreen) {
    const auto stale = WireError::stale("Control input arrived before Host Allow or after Stop.");
    clientWorkspace();
    EXPECT_EQ(refusalOf([&] { dispatch(input()); }), stale) << "as client";

    makeService();
    service->setEventHandlers({}, {}, {}, {}, [this](const auto& s) { published.push_back(s); }, {}, {}, {},
                              {});
    hostWorkspace();
    EXPECT_EQ(refusalOf([&] { dispatch(input()); }), stale) << "before allow";
    activeControl();
    EXPECT_EQ(refusalOf([&] { dispatch(input("control-2")); }), stale) << "another operation";
    EXPECT_EQ(refusalOf([&] { dispatch(input("control-1", "screen-2")); }), stale) << "another screen";

    EXPECT_EQ(refusalOf([&] { dispatch(input()); }),
              WireError::malformed("Current Screen display is unavailable for Control."));

    // The injector's refusal passes through unchanged, and nothing is published.
    Access::setScreenStart(*service, 42);
    EXPECT_EQ(refusalOf([&] { dispatch(input()); }),
              WireError::malformed("Accessibility permission is required for Control."));

    // While a signature is taken, input is dropped without a word.
    SignaturePadOfferFrame pad;
    pad.signatureOperationID = "signature-1";
    Access::setSignaturePad(*service, pad);
    EXPECT_NO_THROW(dispatch(input()));
    EXPECT_TRUE(published.empty());

    service->featureCoordinator().controlState("control-1", "screen-1", ControlPhase::stopped,
                                               ControlMessageKind::stopped);
    EXPECT_EQ(refusalOf([&] { dispatch(input()); }), stale) << "after stop";
}

TEST_F(FeatureDispatch, ALateActiveStateDoesNotReviveAStoppedControlAndOtherWordsMeanFailure) {
    hostWorkspace();
    activeControl();
    service->featureCoordinator().controlState("control-1", "screen-1", ControlPhase::stopped,
                                               ControlMessageKind::stopped);
    dispatch(
        ControlStateFrame(owner("control-1"), "screen-1", "active", "Host allowed.", std::nullopt));
    EXPECT_EQ(features().control.phase, ControlPhase::stopped);
    EXPECT_TRUE(published.empty());
    const auto ignored = rows("control", "state");
    ASSERT_EQ(ignored.size(), 1u);
    EXPECT_EQ(ignored.front().message, "terminal_active_ignored");
    EXPECT_EQ(ignored.front().details.at("screen_operation_id"), "screen-1");

    activeControl("control-2");
    dispatch(ControlStateFrame(owner("control-2"), "screen-1", "paused", "Paused.", std::nullopt));
    EXPECT_EQ(features().control.phase, ControlPhase::failed);
    EXPECT_EQ(published.size(), 1u);
}

// The host's refusals in its desktop's own dialog keep their cause on this side too.
TEST_F(FeatureDispatch, ADenialInTheHostsDesktopDialogIsToldByItsWords) {
    hostWorkspace();
    const std::vector<std::pair<std::string, ControlMessageKind>> cases = {
        {"Host declined control in its desktop's dialog.", ControlMessageKind::deniedInDesktopDialog},
        {"Host chose another screen than the shared one in its desktop's dialog.",
         ControlMessageKind::deniedOtherScreen},
        {"Host denied control.", ControlMessageKind::denied},
    };
    int n = 0;
    for (const auto& [message, kind] : cases) {
        const std::string id = "control-" + std::to_string(++n);
        activeControl(id);
        dispatch(ControlStateFrame(owner(id), "screen-1", "denied", message, std::nullopt));
        EXPECT_EQ(features().control.phase, ControlPhase::denied) << message;
        EXPECT_EQ(features().control.kind, kind) << message;
    }
}

TEST_F(FeatureDispatch, AControlStopOfTheParentScreenAlsoStopsTheSignaturePad) {
    hostWorkspace();
    activeControl();
    SignaturePadOfferFrame pad;
    pad.signatureOperationID = "signature-1";
    pad.parentScreenOperationID = "screen-1";
    Access::setSignaturePad(*service, pad);
    dispatch(ControlStopFrame(owner("control-1"), "screen-1", "phone-1", "user_stop"));
    EXPECT_FALSE(Access::fields(*service).signaturePad);
    EXPECT_EQ(features().control.phase, ControlPhase::stopped);
    EXPECT_EQ(features().control.kind, ControlMessageKind::stoppedByPeer);
    EXPECT_EQ(rows("control_latency", "host_injection").size(), 1u); // the forced final row
}

TEST(ControlInjectorPlan, KeepsOnlyTheNewestMoveOfEachContactBetweenOtherSamples) {
    const auto sample = [](std::uint64_t id, std::uint32_t contact, std::string phase) {
        ControlInputSample value;
        value.eventID = id;
        value.contactID = contact;
        value.source = "touch";
        value.phase = std::move(phase);
        return value;
    };
    const auto plan = ControlInjector::planMobileBatchForPointerInjection(
        {sample(1, 1, "began"), sample(2, 1, "moved"), sample(4, 2, "moved"), sample(3, 1, "moved"),
         sample(5, 1, "ended"), sample(6, 2, "moved")});
    std::vector<std::uint64_t> planned;
    for (const auto& value : plan.samples) {
        planned.push_back(value.eventID);
    }
    EXPECT_EQ(planned, (std::vector<std::uint64_t>{1, 3, 4, 5, 6}));
    EXPECT_EQ(plan.coalescedMoveSampleCount, 1);
    EXPECT_EQ(ControlInjector::planMobileBatchForPointerInjection({}).coalescedMoveSampleCount, 0);
}

// ---- Always refused, and the region request ----

TEST_F(FeatureDispatch, APeersSignaturePadOfferOrSupportRequestIsRefusedInEveryRole) {
    for (const bool host : {true, false}) {
        makeService();
        service->setEventHandlers({}, {}, {}, {}, [this](const auto& s) { published.push_back(s); }, {}, {},
                                  {}, {});
        host ? hostWorkspace() : clientWorkspace();
        EXPECT_EQ(refusalOf([&] { dispatch(SignaturePadOfferFrame{}); }),
                  WireError::stale("macOS Host does not accept a Signature Pad offer from a peer."));
        EXPECT_EQ(refusalOf([&] { dispatch(SupportReportContributionRequest{}); }),
                  WireError::stale("Only the desktop Host may request a support contribution."));
    }
    EXPECT_TRUE(published.empty());
}

TEST_F(FeatureDispatch, ARefusedRegionRequestIsLoggedAsAWarningAndStillPublished) {
    hostWorkspace();
    SignaturePadRegionRequestFrame request;
    request.signatureOperationID = "signature-1";
    request.screenOperationID = "screen-1";
    request.screenStreamID = "stream-1";
    request.sessionID = "workspace-other";
    EXPECT_NO_THROW(dispatch(request));
    EXPECT_EQ(published.size(), 1u);
    const auto logged = rows("signature_pad", "screen_region_request");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged.front().level, "WARNING");
    EXPECT_EQ(logged.front().correlationId, "signature-1");
    EXPECT_EQ(logged.front().details.at("stream_id"), "stream-1");
    EXPECT_EQ(logged.front().details.at("screen_operation_id"), "screen-1");
}

TEST_F(FeatureDispatch, OnlyTheAwaitedContributionOfThisWorkspaceResumesTheRequest) {
    hostWorkspace();
    std::vector<std::optional<SupportReportContribution>> resumed;
    Access::awaitContribution(*service, "report-1", [&](auto value) { resumed.push_back(value); });
    const auto workspace = coordinator->current();
    const testing::SupportWorkspaceIDs ids{*workspace.requestID, *workspace.hostDeviceID,
                                           *workspace.clientDeviceID, *workspace.sessionID,
                                           *workspace.connectionInstanceID};
    EXPECT_NO_THROW(dispatch(testing::validContribution(ids, "report-2"))); // ignored
    auto foreign = testing::validContribution(ids, "report-1");
    foreign.sessionID = "workspace-other";
    EXPECT_EQ(refusalOf([&] { dispatch(foreign); }),
              WireError::stale("Feature frame does not own the exact active Workspace connection."));
    EXPECT_TRUE(resumed.empty());
    const auto contribution = testing::validContribution(ids, "report-1");
    dispatch(contribution);
    ASSERT_EQ(resumed.size(), 1u);
    EXPECT_EQ(resumed.front(), contribution);
}

// ---- Stopping every feature ----

TEST_F(FeatureDispatch, StoppingTheFeaturesClearsEverythingEmitsOnceAndForgetsTheSendsEvidence) {
    hostWorkspace();
    const auto offer = fileOffer("files-1");
    auto evidence = std::make_shared<FileSendCompletionEvidence<OperationOwner>>(
        owner("files-1"), offer.manifestSha256, static_cast<std::int64_t>(offer.items.size()),
        offer.totalBytes);
    evidence->accept(owner("files-1"));
    Access::setOutgoing(*service, FileSendOperation{owner("files-1"), offer, {}}, evidence);
    Access::setIncoming(*service, fileOffer("files-in"));
    Access::prepareFileSend(*service);
    Access::addClipboardOffer(*service, ClipboardOfferFrame(owner("clip-1"), "mac-local", "x"));
    const auto image = Access::addImageReceive(*service, "image-1");
    Access::retire(*service, owner("files-0"));
    Access::setSignaturePad(*service, SignaturePadOfferFrame{});
    Access::retainBroadcast(*service);
    activeControl();

    service->stopFeatureOperations(true, false);

    const auto left = Access::fields(*service);
    EXPECT_EQ(left.clipboardOffers, 0u);
    EXPECT_EQ(left.imageReceives, 0u);
    EXPECT_TRUE(image->isTerminated());
    EXPECT_FALSE(left.outgoing || left.incoming || left.preparing || left.signaturePad ||
                 left.signatureRegion);
    EXPECT_FALSE(left.evidence);
    EXPECT_FALSE(left.retainedBroadcast);
    EXPECT_FALSE(service->fileSendWasAccepted(std::nullopt)); // no stale proof is reported later
    EXPECT_FALSE(Access::retired(*service, owner("files-0")));
    EXPECT_EQ(features(), FeatureSnapshot::inactive());
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published.front(), FeatureSnapshot::inactive());
    ASSERT_EQ(cameras.size(), 1u);
    EXPECT_EQ(cameras.front(), CameraSnapshot::idle());
}

TEST_F(FeatureDispatch, APreservedBroadcastKeepsTheCameraAndStopsEverythingElse) {
    hostWorkspace();
    Access::retainBroadcast(*service);
    Access::addClipboardOffer(*service, ClipboardOfferFrame(owner("clip-1"), "mac-local", "x"));
    service->stopFeatureOperations(true, true);
    EXPECT_TRUE(Access::fields(*service).retainedBroadcast);
    EXPECT_EQ(Access::fields(*service).clipboardOffers, 0u);
    EXPECT_TRUE(cameras.empty());
    EXPECT_EQ(published.size(), 1u);
}

TEST_F(FeatureDispatch, AHandlerThatStopsTheFeaturesAgainDoesNotDeadlock) {
    hostWorkspace();
    int calls = 0;
    service->setEventHandlers(
        {}, {}, {}, {},
        [&](const FeatureSnapshot&) {
            if (++calls == 1) {
                service->stopFeatureOperations(true, false);
            }
        },
        {}, {}, [&](const CameraSnapshot&) { service->stopFeatureOperations(true, true); }, {});
    auto done = std::async(std::launch::async, [&] { service->stopFeatureOperations(true, false); });
    ASSERT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "the stop deadlocked";
    done.get();
    EXPECT_GE(calls, 2);
}

// ---- Service stop and termination ----

TEST_F(FeatureDispatch, StoppingTwiceWritesOneAvailabilityRowAndClosesTheConnectionOnce) {
    hostWorkspace();
    HostListener peer(channelConfiguration("phone-1", 0x33));
    PeerLink link(peer);
    Access::setActiveConnection(*service, link.connection);
    std::vector<ServiceAvailability> availabilities;
    service->setEventHandlers(
        {}, {}, {}, {}, [this](const auto& s) { published.push_back(s); }, {},
        [&](ServiceAvailability value) { availabilities.push_back(value); }, {}, {});
    const auto before = coordinator->current();

    service->stop();
    service->stop();

    EXPECT_EQ(availabilities, (std::vector{ServiceAvailability::stopped}));
    EXPECT_EQ(rows("service", "availability").size(), 1u);
    EXPECT_EQ(service->activeConnection(), nullptr);
    EXPECT_TRUE(link.peerEvents->waitForState(Kind::cancelled) ||
                link.peerEvents->waitForState(Kind::failed));
    EXPECT_EQ(coordinator->current(), before); // the workspace is not ended on the wire nor here
    EXPECT_EQ(features(), FeatureSnapshot::inactive());
    EXPECT_EQ(published.size(), 2u); // each stop of the features publishes once
}

TEST_F(FeatureDispatch, TerminationThatReleasesEverythingReturnsAndNamesNoOwner) {
    hostWorkspace();
    EXPECT_NO_THROW(service->prepareForApplicationTermination());
    EXPECT_TRUE(rows("lifecycle", "termination_cleanup_failed").empty());
    EXPECT_EQ(service->availability(), ServiceAvailability::stopped);
}

TEST_F(FeatureDispatch, TerminationTriesBothReleasesAndNamesEachThatFailed) {
    hostWorkspace();
    Access::failReleases(*service);
    std::optional<TerminationCleanupFailure> failure;
    try {
        service->prepareForApplicationTermination();
    } catch (const TerminationCleanupFailure& error) {
        failure = error;
    }
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->screenFailed);
    EXPECT_TRUE(failure->signatureFailed);
    const auto logged = rows("lifecycle", "termination_cleanup_failed");
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0].details.at("reason_code"), "screen_teardown_failed");
    EXPECT_EQ(logged[1].details.at("reason_code"), "signature_teardown_failed");
    for (const auto& row : logged) {
        EXPECT_EQ(row.message, "owner_retained");
        EXPECT_EQ(row.level, "ERROR");
        EXPECT_TRUE(row.details.contains("diagnostic_run_id"));
    }
    // The plain stop ignores the same failures.
    EXPECT_NO_THROW(service->stop());
}

} // namespace
} // namespace testing
} // namespace quandrel

namespace quandrel::testing {
namespace {

// Windows on no display, trusted: every preview finds nothing.
class NoWindows final : public platform::WindowSystem {
public:
    std::optional<std::vector<platform::WindowListEntry>> onScreenWindows() override {
        return std::vector<platform::WindowListEntry>{};
    }
    bool isTrusted() override { return true; }
    std::optional<std::vector<platform::WindowFrame>> windowsOfProcess(std::int32_t) override { return {}; }
    bool moveWindow(std::uint32_t, platform::Point) override { return false; }
    std::optional<platform::Rect> primaryVisibleFrame() override { return std::nullopt; }
};

TEST_F(FeatureDispatch, WindowReturnStepsWriteTheirRowsOnlyWhileAnExtendDisplayRuns) {
    hostWorkspace();
    Access::setWindowReturn(*service,
                            {std::make_shared<NoWindows>(), [](std::uint32_t) { return std::nullopt; }, 1});

    const auto noDisplay = service->previewWindowReturn();
    EXPECT_EQ(noDisplay.code, WindowReturnCode::invalidScreen);
    EXPECT_EQ(noDisplay.message, "There is no Extend display to confirm.");
    const auto gone = service->confirmWindowReturn("window-return-x");
    EXPECT_EQ(gone.code, WindowReturnCode::staleOperation);
    EXPECT_EQ(gone.message, "The Extend display is gone; this operation was cancelled safely.");
    EXPECT_TRUE(rows("window_return", "preview").empty());
    EXPECT_TRUE(rows("window_return", "complete").empty());

    Access::setScreenStart(*service, 77);
    // The screen is not shared in Extend: refused, and the row says so.
    const auto refused = service->previewWindowReturn();
    EXPECT_EQ(refused.code, WindowReturnCode::invalidScreen);
    auto preview = rows("window_return", "preview");
    ASSERT_EQ(preview.size(), 1u);
    EXPECT_EQ(preview[0].message, "rejected");
    EXPECT_EQ(preview[0].details.at("reason_code"), "invalidScreen");
    EXPECT_EQ(preview[0].details.at("candidate_count"), "0");
    EXPECT_EQ(preview[0].details.at("screen_operation_id"), "none");
    EXPECT_EQ(preview[0].correlationId, "request-1");

    const auto confirmed = service->confirmWindowReturn("window-return-x");
    EXPECT_EQ(confirmed.message, "This window return request expired.");
    auto complete = rows("window_return", "complete");
    ASSERT_EQ(complete.size(), 1u);
    EXPECT_EQ(complete[0].message, "idle");
    EXPECT_EQ(complete[0].correlationId, "window-return-x");
    EXPECT_EQ(complete[0].details.at("reason_code"), "staleOperation");
    EXPECT_EQ(complete[0].details.at("failed_count"), "0");

    Access::clearScreenStart(*service);
    service->cancelWindowReturn("Window return was cancelled.");
    auto cancel = rows("window_return", "cancel");
    ASSERT_EQ(cancel.size(), 1u);
    EXPECT_EQ(cancel[0].message, "cancelled");
    EXPECT_EQ(cancel[0].details.at("reason_code"), "Window return was cancelled.");
    EXPECT_EQ(service->windowReturnSnapshot().message, "Window return was cancelled.");
}

TEST_F(FeatureDispatch, TheViewerOpensOnlyOnAnOfferAndClosesKeepingOrClearingIt) {
    clientWorkspace();
    // The viewer runtime reports from its own thread.
    std::mutex viewersLock;
    std::vector<ViewerSnapshot> viewers;
    const auto viewerCount = [&] {
        std::lock_guard guard(viewersLock);
        return viewers.size();
    };
    service->setEventHandlers({}, {}, {},
                              [&](const ViewerSnapshot& v) {
                                  std::lock_guard guard(viewersLock);
                                  viewers.push_back(v);
                              },
                              {}, {}, {}, {}, {});
    const auto refused = service->openViewer();
    EXPECT_EQ(refused.code, ViewerTransitionCode::invalidWorkspace);
    EXPECT_EQ(refused.message, "Viewer requires an active Client Screen offer.");
    EXPECT_TRUE(rows("viewer", "open").empty());
    EXPECT_EQ(viewerCount(), 0u);

    // Nothing listens on this loopback port: the runtime's connection is refused.
    const auto workspace = coordinator->current();
    const ScreenOfferFrame offer(*workspace.lease(), "screen-op-1", "stream-1",
                                           ScreenMode::mirror, std::nullopt, 60, std::nullopt,
                                           "127.0.0.1", 1);
    ASSERT_TRUE(service->viewerCoordinator().offerAvailable(offer, workspace).applied());
    const auto opened = service->openViewer();
    EXPECT_EQ(opened.code, ViewerTransitionCode::applied);
    EXPECT_EQ(opened.message, "Viewer is connecting.");
    auto open = rows("viewer", "open");
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].message, "connecting");
    EXPECT_EQ(open[0].correlationId.rfind("viewer-", 0), 0u);
    EXPECT_EQ(open[0].details.at("screen_operation_id"), "screen-op-1");
    EXPECT_EQ(open[0].details.at("listener_port"), "1");
    EXPECT_EQ(open[0].details.at("viewer_start_reason"), "automatic_inline_or_manual_recovery");
    EXPECT_GT(viewerCount(), 0u);

    // Closing keeps the offer; a stopped screen clears it. Both end control first.
    EXPECT_EQ(service->closeViewer(false).snapshot.phase, ViewerPhase::available);
    EXPECT_EQ(service->closeViewer(true).snapshot.phase, ViewerPhase::unavailable);
    auto close = rows("viewer", "close");
    ASSERT_EQ(close.size(), 2u);
    EXPECT_EQ(close[0].message, "user_closed");
    EXPECT_EQ(close[1].message, "screen_stopped");
    EXPECT_EQ(close[1].correlationId, "request-9");
    EXPECT_FALSE(service->stopControl("viewer_closed")); // no control operation can exist yet
}

TEST_F(FeatureDispatch, TheFirstDecodedFrameOfEachViewerOperationTellsTheHostOnce) {
    clientWorkspace();
    HostListener peer(channelConfiguration("mac-host", 0x33));
    PeerLink link(peer);
    Access::setActiveConnection(*service, link.connection);
    const auto workspace = coordinator->current();
    const ScreenOfferFrame offer(*workspace.lease(), "screen-op-1", "stream-1",
                                           ScreenMode::mirror, std::nullopt, 60, std::nullopt,
                                           "198.18.0.1", 40'001);
    ASSERT_TRUE(service->screenCoordinator().acceptClientOffer(offer, workspace).applied());
    ASSERT_TRUE(service->viewerCoordinator().offerAvailable(offer, workspace).applied());

    // The runtime's callbacks of two viewer operations, driven directly.
    DisplayStreamDecodedPreviewFrame frame;
    for (int operation = 0; operation < 2; ++operation) {
        auto begun = service->viewerCoordinator().begin(workspace);
        ASSERT_TRUE(std::holds_alternative<std::string>(begun));
        const auto id = std::get<std::string>(begun);
        for (int n = 1; n <= 3; ++n) {
            frame.decodedFrameCount = n;
            clock.advance(0.1);
            Access::frameDecoded(*service, id, offer, frame);
        }
        EXPECT_EQ(service->viewerCoordinator().snapshot().phase, ViewerPhase::rendering);
        service->viewerCoordinator().close(false);
    }
    EXPECT_EQ(service->screenCoordinator().snapshot().phase, ScreenPhase::active);
    EXPECT_TRUE(features().statistics.renderedFrameRate);
    // One "active" state per viewer operation, with its first frame only.
    ASSERT_EQ(rows("viewer", "first_render").size(), 2u);
    EXPECT_EQ(rows("viewer", "first_render")[0].details.at("screen_operation_id"), "screen-op-1");
    ASSERT_TRUE(link.peerEvents->payloads.waitForCount(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // nothing more follows
    const auto sent = link.peerEvents->payloads.values();
    ASSERT_EQ(sent.size(), 2u);
    for (const auto& payload : sent) {
        const auto state = platform::parseJsonObject(payload.text);
        EXPECT_EQ(state.at("type"), "workspace.screen.state");
        EXPECT_EQ(state.at("state"), "active");
        EXPECT_EQ(state.at("message"), "Client rendered the first current Screen frame.");
        EXPECT_EQ(state.at("screen_operation_id"), "screen-op-1");
    }
}

// The viewer end to end: the host's media on 198.18.0.1 inside the test's own
// namespace (scripts/run-in-veth-netns), since media hosts may not be loopback.
TEST_F(FeatureDispatch, ViewerInVethNamespaceShowsTheHostsStreamAndConfirmsItOnce) {
    const char* netns = std::getenv("QUANDREL_TEST_NETNS");
    ASSERT_TRUE(netns != nullptr && std::string(netns) == "veth") << "run through scripts/run-in-veth-netns";
    clientWorkspace();
    HostListener peer(channelConfiguration("mac-host", 0x33));
    PeerLink link(peer);
    Access::setActiveConnection(*service, link.connection);

    std::promise<std::uint16_t> ready;
    auto served = std::async(std::launch::async, [&] {
        return DisplayStreamBinaryTcpServer{}.serveOnce(0, "198.18.0.1", encodedStreamStart(320, 240),
                                                        encodedStreamPackets(320, 240, 10), sampleStop(), 10,
                                                        [&](std::uint16_t port) { ready.set_value(port); });
    });
    const auto workspace = coordinator->current();
    const ScreenOfferFrame offer(*workspace.lease(), "screen-op-1", "stream-1",
                                           ScreenMode::mirror, std::nullopt, 60, std::nullopt,
                                           "198.18.0.1", ready.get_future().get());
    ASSERT_TRUE(service->screenCoordinator().acceptClientOffer(offer, workspace).applied());
    ASSERT_TRUE(service->viewerCoordinator().offerAvailable(offer, workspace).applied());

    ASSERT_TRUE(service->openViewer().applied());
    EXPECT_EQ(served.get().packetCount, 10);
    // The stop frame ends the operation normally: the offer stays for a reopen.
    ASSERT_TRUE(eventually([&] {
        const auto viewer = service->viewerCoordinator().snapshot();
        return viewer.phase == ViewerPhase::available && !viewer.viewerOperationID;
    }));
    EXPECT_EQ(rows("viewer", "media_connection").size(), 1u);
    EXPECT_EQ(rows("viewer", "first_render").size(), 1u);
    EXPECT_TRUE(rows("viewer", "receive").empty());
    EXPECT_EQ(service->screenCoordinator().snapshot().phase, ScreenPhase::active);
    ASSERT_TRUE(link.peerEvents->payloads.waitForCount(1));
    const auto state = platform::parseJsonObject(link.peerEvents->payloads.values()[0].text);
    EXPECT_EQ(state.at("state"), "active");
    EXPECT_EQ(link.peerEvents->payloads.values().size(), 1u);
}

} // namespace
} // namespace quandrel::testing
