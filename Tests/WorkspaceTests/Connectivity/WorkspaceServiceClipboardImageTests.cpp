#include "Platform/Json/Json.hpp"
#include "Core/FileTransfer/FileTransferChunkValidator.hpp"
#include "WorkspaceTests/Connectivity/WorkspaceServiceTestAccess.hpp"
#include "WorkspaceTests/Connectivity/WorkspaceServiceTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

namespace quandrel::testing {
namespace workspace_service_clipboard_image_tests {
namespace {

using Notice = WorkspaceNoticeKind;
using Phase = ClipboardPhase;
using Kind = ClipboardMessageKind;

const WorkspacePeer phone{"phone-1", "Ana's Phone", WorkspacePlatform::iPadOS};

platform::RgbaImage solid(std::uint32_t width, std::uint32_t height) {
    return platform::RgbaImage{width, height, Bytes(std::size_t{width} * height * 4, 0x5a)};
}

// An image of exactly `size` bytes; the send path never decodes this Mac's own image.
ClipboardImage imageOfSize(std::size_t size) {
    return ClipboardImage{Bytes(size, 0x11), 10, 10, ClipboardImageCodec::preview(solid(10, 10))};
}

// What a shell command prints.
std::string run(const std::string& command) {
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (const auto read = std::fread(buffer, 1, sizeof buffer, pipe)) {
            output.append(buffer, read);
        }
        ::pclose(pipe);
    }
    return output;
}

class WorkspaceServiceClipboardImage : public WorkspaceServiceFixture {
protected:
    void SetUp() override {
        WorkspaceServiceFixture::SetUp();
        schedule = [this](double seconds, std::function<void()> job) {
            std::lock_guard guard(mutex);
            jobs.emplace_back(seconds, std::move(job));
            return ScheduledJob{};
        };
        makeService();
        service->setGeneralPasteboard(board);
        service->setEventHandlers({},
                                  [this](const Notice& notice) {
                                      std::lock_guard guard(mutex);
                                      notices.push_back(notice.kind);
                                  },
                                  {}, {}, {}, {}, {}, {}, {});
        ASSERT_TRUE(
            coordinator
                ->receiveIncomingRequest(phone, hostEndpoint("mac-local"), "request-1", false, std::nullopt)
                .applied());
        ASSERT_TRUE(coordinator->approveIncomingRequest("request-1").applied());
        service->featureCoordinator().begin(coordinator->current(),
                                            {"clipboard.send", "clipboard.receive", "clipboard.image.send",
                                             "clipboard.image.receive", "clipboard.pull.serve",
                                             "clipboard.pull.request"});
        peer = std::make_unique<HostListener>(channelConfiguration("phone-1", 0x33));
        link = std::make_unique<PeerLink>(*peer);
        WorkspaceServiceTestAccess::makeActive(*service, link->connection,
                                                         ActiveConnectionLifecycle::ready);
    }

    std::vector<platform::Json> peerFrames(std::size_t count) {
        EXPECT_TRUE(link->peerEvents->payloads.waitForCount(count));
        std::vector<platform::Json> frames;
        for (const auto& payload : link->peerEvents->payloads.values()) {
            frames.push_back(platform::parseJsonObject(payload.text));
        }
        return frames;
    }
    std::vector<std::string> peerTypes(std::size_t count) {
        std::vector<std::string> types;
        for (const auto& frame : peerFrames(count)) {
            types.push_back(frame.at("type"));
        }
        return types;
    }
    OperationOwner owner(const std::string& operationID) const {
        return OperationOwner(coordinator->current(), operationID);
    }
    ClipboardImageOperationOwner imageOwner(const std::string& operationID) const {
        const auto o = owner(operationID);
        return ClipboardImageOperationOwner(o.requestID(), o.hostDeviceID(), o.clientDeviceID(),
                                            o.sessionID(), o.connectionInstanceID(), operationID);
    }
    ClipboardImageOfferFrame offerOf(const std::string& operationID, const Bytes& png, std::int64_t width,
                                     std::int64_t height, std::string format = "image/png") const {
        return ClipboardImageOfferFrame(imageOwner(operationID), "phone-1", std::move(format), png, width,
                                        height, ClipboardImageCodec::preview(solid(8, 8)));
    }
    ClipboardPullRequestFrame pullRequest(const std::string& operationID, std::string requester = "phone-1") {
        return ClipboardPullRequestFrame(imageOwner(operationID), std::move(requester),
                                         {"text/plain", "image/png"}, 33'554'432);
    }
    ClipboardSnapshot clipboard() const {
        return service->featureCoordinator().snapshot().clipboard;
    }
    std::vector<Notice::Case> noticesSoFar() {
        std::lock_guard guard(mutex);
        return notices;
    }
    // How the pulls ended: the notices but the one each request shows while it waits.
    std::vector<Notice::Case> pullResults() {
        auto all = noticesSoFar();
        std::erase(all, Notice::Case::clipboardPullRequested);
        return all;
    }
    // Runs the deferred jobs of this delay that are waiting.
    void runJobs(double seconds) {
        std::vector<std::function<void()>> due;
        {
            std::lock_guard guard(mutex);
            for (auto job = jobs.begin(); job != jobs.end();) {
                if (job->first == seconds) {
                    due.push_back(std::move(job->second));
                    job = jobs.erase(job);
                } else {
                    ++job;
                }
            }
        }
        ASSERT_FALSE(due.empty()) << "no job of " << seconds << " s";
        for (auto& job : due) {
            job();
        }
    }
    bool cancel(const OperationOwner& of, std::string message = "Cancelled on this Mac.") {
        std::promise<bool> result;
        service->cancelClipboardSend(of, std::move(message),
                                     [&](bool claimed) { result.set_value(claimed); });
        auto future = result.get_future();
        EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        return future.get();
    }

    std::shared_ptr<platform::MemoryPasteboard> memoryBoard = std::make_shared<platform::MemoryPasteboard>();
    std::shared_ptr<platform::Pasteboard> board = memoryBoard;
    std::mutex mutex;
    std::vector<Notice::Case> notices;
    std::vector<std::pair<double, std::function<void()>>> jobs;
    std::unique_ptr<HostListener> peer;
    std::unique_ptr<PeerLink> link;
};

// ---- This Mac's image ----

TEST_F(WorkspaceServiceClipboardImage, AnImageGoesInChunksOf64KiBEachFollowedByItsProgress) {
    ASSERT_TRUE(service->sendClipboardImage(imageOfSize(65'536), "clipboard-image-a", {}));
    EXPECT_EQ(clipboard().phase, Phase::sent);
    service->room<ClipboardRoom>().handleImage(
        ClipboardImageDecisionFrame(imageOwner("clipboard-image-a"), true, "accepted", "ok"));
    auto frames = peerFrames(3);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].at("type"), "workspace.clipboard.image.offer");
    EXPECT_EQ(frames[1].at("type"), "workspace.clipboard.image.chunk");
    EXPECT_EQ(frames[1].at("length"), 65'536);
    EXPECT_EQ(frames[2].at("type"), "workspace.clipboard.image.progress");
    EXPECT_EQ(frames[2].at("bytes_sent"), 65'536);
    EXPECT_EQ(frames[2].at("total_bytes"), 65'536);
    EXPECT_EQ(clipboard().phase, Phase::accepted);
    service->room<ClipboardRoom>().handleImage(
        ClipboardImageStateFrame(imageOwner("clipboard-image-a"), "applied", "applied", "ok"));
    EXPECT_EQ(clipboard().phase, Phase::applied);
    EXPECT_EQ(clipboard().kind, Kind::appliedRemote);

    ASSERT_TRUE(service->sendClipboardImage(imageOfSize(65'537), "clipboard-image-b", {}));
    service->room<ClipboardRoom>().handleImage(
        ClipboardImageDecisionFrame(imageOwner("clipboard-image-b"), true, "accepted", "ok"));
    frames = peerFrames(8);
    ASSERT_EQ(frames.size(), 8u);
    EXPECT_EQ(frames[4].at("length"), 65'536);
    EXPECT_EQ(frames[5].at("bytes_sent"), 65'536);
    EXPECT_EQ(frames[6].at("length"), 1);
    EXPECT_EQ(frames[6].at("chunk_index"), 1);
    EXPECT_EQ(frames[7].at("bytes_sent"), 65'537);
    // A final state other than "applied" is a decline.
    service->room<ClipboardRoom>().handleImage(
        ClipboardImageStateFrame(imageOwner("clipboard-image-b"), "failed", "transfer_failed", "no"));
    EXPECT_EQ(clipboard().phase, Phase::declined);
}

TEST_F(WorkspaceServiceClipboardImage, CancellingMidStreamStopsAfterTheChunkBeingHandedOver) {
    ASSERT_TRUE(service->sendClipboardImage(imageOfSize(3 * 65'536), "clipboard-image-c", {}));
    const auto mine = service->cancellableClipboardOwner();
    ASSERT_EQ(mine, owner("clipboard-image-c"));
    std::optional<bool> claimed;
    WorkspaceServiceTestAccess::setClipboardImageChunkHook(*service, [&](std::int64_t index) {
        if (index == 0) {
            claimed = cancel(*mine);
        }
    });
    service->room<ClipboardRoom>().handleImage(
        ClipboardImageDecisionFrame(imageOwner("clipboard-image-c"), true, "accepted", "ok"));
    EXPECT_EQ(claimed, true);
    const auto types = peerTypes(4);
    EXPECT_EQ(types, (std::vector<std::string>{
                         "workspace.clipboard.image.offer", "workspace.clipboard.image.chunk",
                         "workspace.clipboard.image.progress", "workspace.clipboard.image.cancel"}));
    EXPECT_EQ(peerFrames(4)[3].at("reason"), "cancelled");
    EXPECT_EQ(clipboard().phase, Phase::failed);
    EXPECT_EQ(clipboard().kind, Kind::cancelled);
    EXPECT_EQ(rows("clipboard", "send_cancel").at(0).message, "sent");
    EXPECT_FALSE(cancel(*mine)); // a second cancel finds nothing
}

TEST_F(WorkspaceServiceClipboardImage, ADecisionAfterTheUsersCancelIsIgnored) {
    ASSERT_TRUE(service->sendClipboardImage(imageOfSize(100), "clipboard-image-d", {}));
    ASSERT_TRUE(cancel(owner("clipboard-image-d")));
    service->room<ClipboardRoom>().handleImage(
        ClipboardImageDecisionFrame(imageOwner("clipboard-image-d"), true, "accepted", "ok"));
    peerFrames(2);
    EXPECT_FALSE(link->peerEvents->payloads.waitForCount(3, std::chrono::milliseconds(300)));
    EXPECT_EQ(clipboard().kind, Kind::cancelled);
}

TEST_F(WorkspaceServiceClipboardImage, CancellingATextOfferTellsThePeerFailedWithTheCallersMessage) {
    ASSERT_TRUE(service->sendClipboard("hello"));
    const auto mine = service->cancellableClipboardOwner();
    ASSERT_TRUE(mine);
    ASSERT_TRUE(cancel(*mine, "Cancelled on this Mac."));
    const auto state = peerFrames(2).at(1);
    EXPECT_EQ(state.at("type"), "workspace.clipboard.state");
    EXPECT_EQ(state.at("state"), "failed");
    EXPECT_EQ(state.at("message"), "Cancelled on this Mac.");
    EXPECT_FALSE(state.contains("reason_code"));
    EXPECT_EQ(clipboard().phase, Phase::failed);
    EXPECT_EQ(clipboard().kind, Kind::cancelled);
    EXPECT_FALSE(cancel(*mine));
    EXPECT_EQ(service->cancellableClipboardOwner(), std::nullopt);

    // An incoming offer is never this Mac's to cancel.
    service->room<ClipboardRoom>().handleImage(
        offerOf("image-in", platform::encodePng(solid(4, 4)), 4, 4));
    EXPECT_EQ(clipboard().phase, Phase::offered);
    EXPECT_EQ(service->cancellableClipboardOwner(), std::nullopt);
}

TEST_F(WorkspaceServiceClipboardImage,
       ACancelThePeerNeverReadsEndsTheConnectionTwoSecondsAfterTheWriteBegan) {
    ASSERT_TRUE(service->sendClipboard("hello"));
    const auto mine = service->cancellableClipboardOwner();
    ASSERT_TRUE(mine);
    peerFrames(1);
    // The peer stops reading, and what is already on its way fills both socket
    // buffers (a few MiB on loopback while nobody reads), yet stays under the
    // connection's own 8 MiB backlog limit.
    auto resume = std::make_shared<std::promise<void>>();
    const std::shared_ptr<void> resumeOnEveryPath(nullptr, [resume](void*) { resume->set_value(); });
    link->peerConnection->queue()->async([resumed = resume->get_future().share()] { resumed.wait(); });
    for (int i = 0; i < 14; ++i) {
        link->connection->sendPayload(Bytes(512 * 1024, '{'));
    }

    auto claimed = std::make_shared<std::promise<bool>>();
    auto result = claimed->get_future();
    service->cancelClipboardSend(*mine, "Cancelled on this Mac.",
                                 [claimed](bool c) { claimed->set_value(c); });
    EXPECT_EQ(result.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
        << "the cancel frame must still be waiting behind the unread bytes";
    runJobs(WorkspaceService::clipboardCancellationWriteDeadline);
    ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(result.get());
    EXPECT_TRUE(link->events->waitForState(platform::ConnectionState::Kind::cancelled));
    EXPECT_ANY_THROW(link->connection->sendPayload(Bytes{'{', '}'})) << "the secure transport is closed";
    EXPECT_EQ(rows("clipboard", "send_cancel").at(0).message, "write_failed");
}

TEST_F(WorkspaceServiceClipboardImage, APullThisMacMayNotServeIsRefusedAsNotPermitted) {
    ASSERT_TRUE(board->writeString("not for the peer"));
    // A peer that never said it requests pulls.
    service->featureCoordinator().begin(coordinator->current(),
                                        {"clipboard.send", "clipboard.receive", "clipboard.pull.serve"});
    ASSERT_FALSE(service->featureCoordinator().snapshot().capabilities.canServeClipboardPull);
    service->room<ClipboardRoom>().handlePull(pullRequest("clipboard-pull-1"));
    const auto frames = peerFrames(1);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].at("type"), "workspace.clipboard.pull.response");
    EXPECT_EQ(frames[0].at("available"), false);
    EXPECT_EQ(frames[0].at("reason"), "not_permitted");
    EXPECT_EQ(rows("clipboard", "pull_served").at(0).message, "not_permitted");
    EXPECT_FALSE(link->peerEvents->payloads.waitForCount(2, std::chrono::milliseconds(200)))
        << "nothing of the pasteboard follows";
}

// ---- The peer's image ----

TEST_F(WorkspaceServiceClipboardImage, AnAcceptedImageIsWrittenByteForByteAndReportedApplied) {
    const auto png = platform::encodePng(solid(300, 200));
    service->room<ClipboardRoom>().handleImage(offerOf("image-1", png, 300, 200));
    EXPECT_EQ(clipboard().phase, Phase::offered);
    EXPECT_TRUE(clipboard().isImage());
    ASSERT_TRUE(service->decideClipboardImage(true));
    EXPECT_EQ(clipboard().kind, Kind::acceptedNotWritten);
    service->room<ClipboardRoom>().handleImage(
        ClipboardImageChunkFrame(imageOwner("image-1"), 0, 0, 1, png));
    EXPECT_EQ(board->readPng(), png);
    const auto frames = peerFrames(2);
    EXPECT_EQ(frames[0].at("type"), "workspace.clipboard.image.decision");
    EXPECT_EQ(frames[0].at("message"), "The user chose to copy this image to this computer.");
    EXPECT_EQ(frames[1].at("state"), "applied");
    EXPECT_EQ(frames[1].at("message"), "Copied to this computer by explicit user action.");
    EXPECT_EQ(clipboard().phase, Phase::applied);
    EXPECT_EQ(clipboard().kind, Kind::appliedLocal);
    EXPECT_EQ(rows("clipboard", "image_copy").at(0).message, "applied");
}

TEST_F(WorkspaceServiceClipboardImage, AMismatchedImageWritesNothingAndFreesTheClipboard) {
    ASSERT_TRUE(board->writeString("kept"));
    const auto png = platform::encodePng(solid(30, 20));
    service->room<ClipboardRoom>().handleImage(offerOf("image-2", png, 30, 20));
    ASSERT_TRUE(service->decideClipboardImage(true));
    Bytes other = png;
    other.back() ^= 0xff;
    service->room<ClipboardRoom>().handleImage(
        ClipboardImageChunkFrame(imageOwner("image-2"), 0, 0, 1, other));
    EXPECT_EQ(board->readString(), "kept");
    const auto state = peerFrames(2).at(1);
    EXPECT_EQ(state.at("state"), "failed");
    EXPECT_EQ(state.at("message"), "The image was not written to this computer.");
    EXPECT_EQ(rows("clipboard", "image_failed").size(), 1u);
    // The failed image no longer blocks the next send.
    EXPECT_EQ(clipboard().phase, Phase::failed);
    EXPECT_EQ(clipboard().kind, Kind::cancelled);
    EXPECT_TRUE(service->sendClipboard("next"));
}

TEST_F(WorkspaceServiceClipboardImage, OffersThisMacCannotTakeAreRefusedAtOnce) {
    const auto png = platform::encodePng(solid(4, 4));
    service->room<ClipboardRoom>().handleImage(offerOf("image-3", png, 4, 4));
    service->room<ClipboardRoom>().handleImage(offerOf("image-jpeg", png, 4, 4, "image/jpeg"));
    service->room<ClipboardRoom>().handleImage(offerOf("image-4", png, 4, 4));
    const auto frames = peerFrames(2);
    EXPECT_EQ(frames[0].at("operation_id"), "image-jpeg");
    EXPECT_EQ(frames[0].at("accepted"), false);
    EXPECT_EQ(frames[0].at("reason"), "unsupported_format");
    EXPECT_EQ(frames[0].at("message"), "This computer decodes image/png only.");
    EXPECT_EQ(frames[1].at("reason"), "busy");
    EXPECT_EQ(frames[1].at("message"), "Another image Clipboard operation is already waiting.");
    EXPECT_EQ(clipboard().operationID, "image-3"); // the first stays pending

    // Declining sends the decision, then "declined".
    ASSERT_TRUE(service->decideClipboardImage(false));
    const auto declined = peerFrames(4);
    EXPECT_EQ(declined[2].at("accepted"), false);
    EXPECT_EQ(declined[2].at("message"), "The user declined this image.");
    EXPECT_EQ(declined[3].at("state"), "declined");
    EXPECT_EQ(declined[3].at("message"), "Nothing was written to this computer.");
    EXPECT_EQ(clipboard().phase, Phase::declined);

    // However small its bytes, an offer of more pixels than the cap is refused before the user sees it.
    service->room<ClipboardRoom>().handleImage(offerOf("image-huge", png, 10'000, 10'000));
    EXPECT_EQ(peerFrames(5)[4].at("reason"), "too_large");
    EXPECT_EQ(clipboard().phase, Phase::declined);
}

// ---- Pull ----

TEST_F(WorkspaceServiceClipboardImage, APullWithoutAnUsableAnswerEndsInNothingUnlessUnchanged) {
    ASSERT_TRUE(service->canPullClipboard());
    ASSERT_TRUE(service->requestClipboardPull());
    const auto request = peerFrames(1).at(0);
    EXPECT_EQ(request.at("type"), "workspace.clipboard.pull.request");
    EXPECT_EQ(request.at("accepted_formats"), platform::Json::parse(R"(["text/plain","image/png"])"));
    EXPECT_EQ(request.at("max_bytes"), 33'554'432);
    EXPECT_FALSE(service->requestClipboardPull());

    clock.advance(15.1);
    runJobs(15.1);
    EXPECT_EQ(pullResults(), std::vector<Notice::Case>{Notice::Case::clipboardPullNothing});

    const auto answer = [&](std::size_t index, const std::string& reason) {
        ASSERT_TRUE(service->requestClipboardPull());
        const auto frame = peerFrames(index + 1).at(index);
        ClipboardPullRequestFrame asked(imageOwner(frame.at("operation_id")), "mac-local", {"text/plain"}, 1);
        service->room<ClipboardRoom>().handlePull(
            ClipboardPullSource::unavailable(asked, reason));
    };
    answer(1, "unchanged");
    EXPECT_EQ(pullResults().size(), 1u);
    answer(2, "empty");
    EXPECT_EQ(pullResults().size(), 2u);

    ASSERT_TRUE(service->requestClipboardPull());
    const auto frame = peerFrames(4).at(3);
    ClipboardPullRequestFrame asked(imageOwner(frame.at("operation_id")), "mac-local", {"text/plain"}, 1);
    service->room<ClipboardRoom>().handlePull(ClipboardPullResponseFrame(
        asked, true, "available", "text", std::string(64, 'a'), 5, "clipboard-pull-payload-1"));
    clock.advance(10.1);
    runJobs(10.1);
    EXPECT_EQ(pullResults().size(), 3u);
    EXPECT_EQ(pullResults().back(), Notice::Case::clipboardPullNothing);
    EXPECT_TRUE(service->canPullClipboard());
    // Each request that went out said so while it waited.
    const auto all = noticesSoFar();
    EXPECT_EQ(std::count(all.begin(), all.end(), Notice::Case::clipboardPullRequested), 4);
}

TEST_F(WorkspaceServiceClipboardImage, AServedPullAnnouncesThePayloadBeforeOfferingIt) {
    service->room<ClipboardRoom>().handlePull(
        pullRequest("clipboard-pull-mine", "mac-local")); // our own: no answer
    ASSERT_TRUE(board->writeString("from the Mac"));
    service->room<ClipboardRoom>().handlePull(pullRequest("clipboard-pull-1"));
    const auto frames = peerFrames(2);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].at("type"), "workspace.clipboard.pull.response");
    EXPECT_EQ(frames[0].at("operation_id"), "clipboard-pull-1");
    EXPECT_EQ(frames[0].at("available"), true);
    EXPECT_EQ(frames[1].at("type"), "workspace.clipboard.offer");
    EXPECT_EQ(frames[1].at("operation_id"), frames[0].at("payload_operation_id"));
    EXPECT_EQ(frames[1].at("sha256"), frames[0].at("content_sha256"));
    EXPECT_EQ(rows("clipboard", "pull_served").at(0).message, "available");
    EXPECT_EQ(noticesSoFar(), std::vector<Notice::Case>{Notice::Case::clipboardPullServed});
}

TEST_F(WorkspaceServiceClipboardImage, TheSeventhServedPullWithinAMinuteIsBusy) {
    ASSERT_TRUE(board->write({{"UTF8_STRING", Bytes{'p', 'w'}}, {"x-kde-passwordManagerHint", Bytes{'s'}}}));
    for (int index = 0; index < 7; ++index) {
        service->room<ClipboardRoom>().handlePull(
            pullRequest("clipboard-pull-" + std::to_string(index)));
        clock.advance(1);
    }
    const auto frames = peerFrames(7);
    for (int index = 0; index < 6; ++index) {
        EXPECT_EQ(frames[index].at("reason"), "excluded") << index;
    }
    EXPECT_EQ(frames[6].at("reason"), "busy");
    clock.advance(60);
    service->room<ClipboardRoom>().handlePull(pullRequest("clipboard-pull-later"));
    EXPECT_EQ(peerFrames(8)[7].at("reason"), "excluded");
}

// ---- Pulls between two services ----

class FixedWorkspaceIDs final : public WorkspaceIDFactory {
public:
    std::string newRequestID() override { return "request-1"; }
    std::string newSessionID() override { return "workspace-1"; }
    std::string newConnectionInstanceID() override { return "connection-1"; }
};

// This service ("mac-local") pulls from a second one that stands where the phone
// would ("phone-1") and serves from its own pasteboard; the two are joined by the
// real secure channel and hold the same workspace.
class WorkspaceServiceClipboardPullBetweenServices : public WorkspaceServiceFixture {
protected:
    void SetUp() override {
        WorkspaceServiceFixture::SetUp();
        idFactory = std::make_shared<FixedWorkspaceIDs>();
        schedule = [](double, std::function<void()>) { return ScheduledJob{}; };
        makeService();
        service->setGeneralPasteboard(board);
        service->setEventHandlers({},
                                  [this](const Notice& notice) {
                                      std::lock_guard guard(mutex);
                                      notices.push_back(notice.kind);
                                  },
                                  {}, {}, {}, {}, {}, {}, {});
        servingCoordinator = std::make_shared<DesktopWorkspaceCoordinator>(
            "mac-local", idFactory, [clock = clockState] { return clock->value; });
        WorkspaceServiceDependencies dependencies;
        dependencies.random = randomState;
        dependencies.dnsSd = std::make_shared<platform::InMemoryDnsSdBackend>();
        dependencies.now = [clock = clockState] { return clock->value; };
        servingLog =
            std::make_shared<DiagnosticLog>(folder.path() / "serving" / "quandrel-apple.jsonl");
        dependencies.diagnostics = servingLog;
        dependencies.controlInput = controlInput;
        dependencies.controlDisplays = controlDisplays;
        dependencies.schedule = schedule;
        serving = WorkspaceService::make(
            DeviceIdentity{"phone-1", std::string(43, 'p') + "=", clock.value}, "Phone",
            servingCoordinator,
            std::make_shared<TrustRegistry>(std::make_shared<KeychainTrustedDeviceStore>(
                std::make_shared<platform::InMemoryKeychain>())),
            30, {"workspace.client"}, {}, nullptr, {}, channelConfiguration("phone-1", 0x44),
            std::make_shared<WorkspaceSessionHistory>(), std::move(dependencies));
        serving->setGeneralPasteboard(servingBoard);
        serving->setEventHandlers({},
                                  [this](const Notice& notice) {
                                      std::lock_guard guard(mutex);
                                      servingNotices.push_back(notice.kind);
                                  },
                                  {}, {}, {}, {}, {}, {}, {});

        const std::vector<std::string> features{"clipboard.send",       "clipboard.receive",
                                                "clipboard.image.send", "clipboard.image.receive",
                                                "clipboard.pull.serve", "clipboard.pull.request"};
        for (const auto& [workspace, one] :
             {std::pair{coordinator, service}, std::pair{servingCoordinator, serving}}) {
            ASSERT_TRUE(workspace
                            ->receiveIncomingRequest(phone, hostEndpoint("mac-local"), "request-1", false,
                                                     std::nullopt)
                            .applied());
            ASSERT_TRUE(workspace->approveIncomingRequest("request-1").applied());
            one->featureCoordinator().begin(workspace->current(), features);
        }
        ASSERT_EQ(coordinator->current(), servingCoordinator->current());

        peer = std::make_unique<HostListener>(channelConfiguration("phone-1", 0x33));
        link = std::make_unique<PeerLink>(*peer);
        route(link->connection);
        std::weak_ptr<WorkspaceService> weak = serving;
        link->peerConnection->setHandlers(
            [weak](Bytes payload, Connection::Protection protection, const ConnectionPointer& from) {
                if (auto strong = weak.lock()) {
                    strong->receive(std::move(payload), protection, from);
                }
            },
            {}, {});
        WorkspaceServiceTestAccess::makeActive(*service, link->connection,
                                                         ActiveConnectionLifecycle::ready);
        WorkspaceServiceTestAccess::makeActive(*serving, link->peerConnection,
                                                         ActiveConnectionLifecycle::ready);
    }
    void TearDown() override {
        link.reset();
        if (serving) {
            std::weak_ptr<WorkspaceService> released = serving;
            serving.reset();
            EXPECT_TRUE(eventually([&] { return released.expired(); }));
        }
        WorkspaceServiceFixture::TearDown();
    }

    static ClipboardPhase phaseOf(const WorkspaceService& one) {
        return one.featureCoordinator().snapshot().clipboard.phase;
    }

    // Pulls the serving side's text, then its PNG, onto this side's pasteboard.
    void pullTextThenImage(const std::function<std::string()>& readText,
                           const std::function<std::string()>& pngDigest) {
        ASSERT_TRUE(servingBoard->writeString("from the other service"));
        ASSERT_TRUE(service->requestClipboardPull());
        EXPECT_TRUE(eventually([&] { return readText() == "from the other service"; }));
        EXPECT_TRUE(eventually(
            [&] { return phaseOf(*service) == Phase::applied && phaseOf(*serving) == Phase::applied; }));
        EXPECT_EQ(rows("clipboard", "pull_request").size(), 1u);

        const auto png = platform::encodePng(solid(700, 500));
        ASSERT_TRUE(servingBoard->writePng(png));
        ASSERT_TRUE(eventually([&] { return service->canPullClipboard(); }));
        ASSERT_TRUE(service->requestClipboardPull());
        EXPECT_TRUE(eventually([&] { return pngDigest() == FileTransferChunkValidator::sha256Hex(png); }));
        EXPECT_TRUE(eventually(
            [&] { return phaseOf(*service) == Phase::applied && phaseOf(*serving) == Phase::applied; }));
        for (const auto kind : noticesSoFar()) {
            EXPECT_NE(kind, Notice::Case::clipboardPullNothing);
            EXPECT_NE(kind, Notice::Case::clipboardPullFailed);
        }
        // Both sides say what happened: asked and received here, served there.
        using N = Notice::Case;
        EXPECT_TRUE(eventually([&] {
            return noticesSoFar() == std::vector<N>{N::clipboardPullRequested, N::clipboardPullReceived,
                                                    N::clipboardPullRequested, N::clipboardPullReceived};
        })) << ::testing::PrintToString(noticesSoFar());
        EXPECT_TRUE(eventually([&] {
            std::lock_guard guard(mutex);
            return servingNotices == std::vector<N>{N::clipboardPullServed, N::clipboardPullServed};
        }));
    }
    std::vector<Notice::Case> noticesSoFar() {
        std::lock_guard guard(mutex);
        return notices;
    }

    std::shared_ptr<platform::Pasteboard> board = std::make_shared<platform::MemoryPasteboard>();
    std::shared_ptr<platform::MemoryPasteboard> servingBoard = std::make_shared<platform::MemoryPasteboard>();
    std::shared_ptr<DesktopWorkspaceCoordinator> servingCoordinator;
    std::shared_ptr<DiagnosticLog> servingLog;
    std::shared_ptr<WorkspaceService> serving;
    std::mutex mutex;
    std::vector<Notice::Case> notices;
    std::vector<Notice::Case> servingNotices;
    std::unique_ptr<HostListener> peer;
    std::unique_ptr<PeerLink> link;
};

TEST_F(WorkspaceServiceClipboardPullBetweenServices,
       TextAndAnImagePulledFromTheOtherServiceLandOnThePasteboard) {
    pullTextThenImage([&] { return board->readString().value_or(""); },
                      [&] {
                          const auto png = board->readPng();
                          return png ? FileTransferChunkValidator::sha256Hex(*png) : std::string();
                      });
}

// The other side's clipboard is empty: it answers at once, and the pull ends with
// "nothing to share" after the request's own notice, never under it. The first
// feature snapshot is slow to be taken in here, so the answer is handled while the
// request is still being published.
TEST_F(WorkspaceServiceClipboardPullBetweenServices, APullFromAnEmptyClipboardEndsAtOnceWithNothing) {
    using N = Notice::Case;
    const auto servedEmpty = [this] {
        std::size_t count = 0;
        for (const auto& row : servingLog->events()) {
            count += row.flow == "clipboard" && row.eventName == "pull_served" && row.message == "empty";
        }
        return count;
    };
    const auto requester = std::this_thread::get_id();
    std::atomic<bool> slowed{false};
    service->setEventHandlers({},
                              [this](const Notice& notice) {
                                  std::lock_guard guard(mutex);
                                  notices.push_back(notice.kind);
                              },
                              {}, {},
                              [&, requester](const FeatureSnapshot&) {
                                  if (std::this_thread::get_id() == requester && !slowed.exchange(true)) {
                                      eventually(
                                          [&] {
                                              const auto all = noticesSoFar();
                                              return std::find(all.begin(), all.end(), N::clipboardPullNothing) !=
                                                     all.end();
                                          },
                                          5'000ms);
                                  }
                              },
                              {}, {}, {}, {});
    ASSERT_TRUE(service->requestClipboardPull());
    EXPECT_TRUE(eventually([&] { return noticesSoFar().size() == 2; }));
    EXPECT_EQ(noticesSoFar(), (std::vector<N>{N::clipboardPullRequested, N::clipboardPullNothing}));
    EXPECT_TRUE(service->canPullClipboard());
    EXPECT_EQ(servedEmpty(), 1u);
    service->setEventHandlers({}, {}, {}, {}, {}, {}, {}, {}, {});
}

// ---- The real CLIPBOARD selection ----

class WorkspaceServiceClipboardImageOnX11 : public WorkspaceServiceClipboardImage {
protected:
    void SetUp() override {
        board = platform::makeX11Pasteboard();
        WorkspaceServiceClipboardImage::SetUp();
    }
    void TearDown() override {
        board->writeString("done"); // ends any xclip still serving the selection
        WorkspaceServiceClipboardImage::TearDown();
    }
};

TEST_F(WorkspaceServiceClipboardImageOnX11, AReceivedImageIsOnTheClipboardForOtherPrograms) {
    // Larger than one X request, so other programs read it in INCR steps.
    const auto png = platform::encodePng(solid(700, 500));
    const auto offer = offerOf("image-x", png, 700, 500);
    service->room<ClipboardRoom>().handleImage(offer);
    ASSERT_TRUE(service->decideClipboardImage(true));
    const ClipboardImageSendOperation split(imageOwner("image-x"), "phone-1", png, "image/png", 700, 500,
                                            offer.preview);
    for (const auto& chunk : split.chunks()) {
        service->room<ClipboardRoom>().handleImage(chunk);
    }
    EXPECT_EQ(clipboard().phase, Phase::applied);
    const auto digest = run("xclip -selection clipboard -t image/png -o | sha256sum");
    EXPECT_EQ(digest.substr(0, 64), offer.sha256);
    EXPECT_EQ(digest.substr(0, 64), FileTransferChunkValidator::sha256Hex(png));
}

TEST_F(WorkspaceServiceClipboardImageOnX11, APullServesWhatAnotherProgramPutOnTheClipboard) {
    run("printf 'from xclip' | xclip -selection clipboard -i >/dev/null 2>&1");
    ASSERT_TRUE(eventually([&] { return board->readString() == "from xclip"; }));
    service->room<ClipboardRoom>().handlePull(pullRequest("clipboard-pull-1"));
    auto frames = peerFrames(2);
    EXPECT_EQ(frames[0].at("content_kind"), "text");
    EXPECT_EQ(frames[1].at("sha256"),
              FileTransferChunkValidator::sha256Hex(Bytes{'f', 'r', 'o', 'm', ' ', 'x', 'c', 'l', 'i', 'p'}));
    // The peer declines, so the clipboard rests again.
    service->featureCoordinator().clipboardDecision(frames[1].at("operation_id"), false, true);

    const auto png = platform::encodePng(solid(64, 48));
    const auto path = folder.path() / "image.png";
    {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(png.data(), 1, png.size(), file);
        std::fclose(file);
    }
    run("xclip -selection clipboard -t image/png -i '" + path.string() + "' >/dev/null 2>&1");
    ASSERT_TRUE(eventually([&] { return board->readPng() == png; }));
    service->room<ClipboardRoom>().handlePull(pullRequest("clipboard-pull-2"));
    frames = peerFrames(4);
    EXPECT_EQ(frames[2].at("content_kind"), "image");
    EXPECT_EQ(frames[2].at("content_sha256"), FileTransferChunkValidator::sha256Hex(png));
    EXPECT_EQ(frames[3].at("type"), "workspace.clipboard.image.offer");
    EXPECT_EQ(frames[3].at("pixel_width"), 64);
    service->room<ClipboardRoom>().handleImage(
        ClipboardImageStateFrame(imageOwner(frames[3].at("operation_id")), "declined", "declined", "no"));

    // Another X client offers text marked by a password manager.
    const auto other = platform::makeX11Pasteboard();
    ASSERT_TRUE(other->write({{"UTF8_STRING", Bytes{'p', 'w'}}, {"x-kde-passwordManagerHint", Bytes{'s'}}}));
    ASSERT_TRUE(eventually([&] { return board->readString() == "pw"; }));
    service->room<ClipboardRoom>().handlePull(pullRequest("clipboard-pull-3"));
    EXPECT_EQ(peerFrames(5)[4].at("reason"), "excluded");
}

class WorkspaceServiceClipboardPullBetweenServicesOnX11
    : public WorkspaceServiceClipboardPullBetweenServices {
protected:
    void SetUp() override {
        board = platform::makeX11Pasteboard();
        WorkspaceServiceClipboardPullBetweenServices::SetUp();
    }
    void TearDown() override {
        board->writeString("done");
        WorkspaceServiceClipboardPullBetweenServices::TearDown();
    }
};

TEST_F(WorkspaceServiceClipboardPullBetweenServicesOnX11,
       PulledTextAndImageAreOnTheClipboardForOtherPrograms) {
    pullTextThenImage(
        [] { return run("xclip -selection clipboard -o 2>/dev/null"); },
        [] {
            return run("xclip -selection clipboard -t image/png -o 2>/dev/null | sha256sum").substr(0, 64);
        });
}

// Another program owns the serving side's clipboard with a JPEG only, as an image
// viewer's "Copy" often does; the requester receives it as PNG of the same pixels.
class WorkspaceServiceClipboardPullFromAnotherProgramOnX11 : public WorkspaceServiceClipboardPullBetweenServices {
protected:
    void SetUp() override {
        WorkspaceServiceClipboardPullBetweenServices::SetUp();
        x11Board = platform::makeX11Pasteboard();
        serving->setGeneralPasteboard(x11Board);
    }
    void TearDown() override {
        if (x11Board) // none when SetUp found no X server
            x11Board->writeString("done"); // ends the xclip still serving the selection
        WorkspaceServiceClipboardPullBetweenServices::TearDown();
    }
    std::shared_ptr<platform::Pasteboard> x11Board;
};

TEST_F(WorkspaceServiceClipboardPullFromAnotherProgramOnX11, AJpegOwnedByXclipArrivesAsPngOfItsPixels) {
    // Yellow over blue, 320 x 240, written by ffmpeg.
    const auto jpeg = folder.path() / "copied.jpg";
    run("ffmpeg -v error -y -f lavfi -i 'color=yellow:s=320x120,format=rgb24[a];color=blue:s=320x120,"
        "format=rgb24[b];[a][b]vstack' -frames:v 1 -q:v 2 '" +
        jpeg.string() + "' 2>&1");
    ASSERT_TRUE(std::filesystem::exists(jpeg));
    run("xclip -selection clipboard -t image/jpeg -i '" + jpeg.string() + "' >/dev/null 2>&1");
    ASSERT_TRUE(eventually([&] {
        const auto types = x11Board->types();
        return std::find(types.begin(), types.end(), "image/jpeg") != types.end();
    }));
    ASSERT_TRUE(service->requestClipboardPull());
    std::optional<Bytes> png;
    ASSERT_TRUE(eventually([&] { return (png = board->readPng()).has_value(); }));
    const auto dimensions = platform::pngDimensions(*png);
    ASSERT_EQ(dimensions, (platform::ImageDimensions{320, 240}));
    const auto pixels = platform::decodePng(*png, 320 * 240);
    const auto near = [&](std::uint32_t x, std::uint32_t y, std::array<int, 3> rgb) {
        const auto* p = &pixels.rgba[(std::size_t{y} * 320 + x) * 4];
        for (int channel = 0; channel < 3; ++channel) {
            EXPECT_NEAR(p[channel], rgb[channel], 24) << x << "," << y << " channel " << channel;
        }
        EXPECT_EQ(p[3], 255);
    };
    near(160, 60, {255, 255, 0});
    near(10, 10, {255, 255, 0});
    near(160, 180, {0, 0, 255});
    near(310, 230, {0, 0, 255});
    EXPECT_TRUE(eventually([&] { return phaseOf(*service) == Phase::applied; }));
}

} // namespace
} // namespace workspace_service_clipboard_image_tests
} // namespace quandrel::testing
