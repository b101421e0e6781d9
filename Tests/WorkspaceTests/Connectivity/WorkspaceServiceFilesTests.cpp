// File transfer on the workspace service, with the test playing the peer over a
// real secure channel on 127.0.0.1: what the service writes arrives opened at the
// peer, and what the peer writes goes through the service's own receive path.

#include "Platform/Crypto/Base64.hpp"
#include "Platform/Crypto/Crypto.hpp"
#include "Platform/Files/Files.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Uuid/Uuid.hpp"
#include "WorkspaceTests/Connectivity/WorkspaceServiceTestAccess.hpp"
#include "WorkspaceTests/Connectivity/WorkspaceServiceTestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

namespace quandrel::testing {
namespace workspace_service_files_tests {
namespace {

namespace fs = std::filesystem;
using Phase = FilePhase;
using KindCase = FileMessageKind::Case;
using Result = FileSendResult::Case;
using Access = WorkspaceServiceTestAccess;

const WorkspacePeer phone{"phone-1", "Ana's Phone", WorkspacePlatform::iPadOS};

Bytes patterned(std::size_t size, std::uint8_t seed = 1) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>((i * 131 + seed + i / 977) & 0xFF);
    }
    return bytes;
}

void writeFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class VolumeWithSpace final : public platform::VolumeSpaceProvider {
public:
    explicit VolumeWithSpace(std::uint64_t bytes) : bytes_(bytes) {}
    std::optional<std::uint64_t> availableBytes(const fs::path&) const override { return bytes_; }

private:
    std::uint64_t bytes_;
};

class WorkspaceServiceFiles : public WorkspaceServiceFixture {
protected:
    void SetUp() override {
        WorkspaceServiceFixture::SetUp();
        fs::create_directories(sources);
    }
    void start() {
        makeService();
        service->setEventHandlers(
            {},
            [this](const WorkspaceNoticeKind& notice) {
                std::lock_guard guard(mutex);
                notices.push_back(notice.kind);
            },
            {}, {}, {},
            [this](const std::string& operationID, bool received) {
                std::lock_guard guard(mutex);
                verified.emplace_back(operationID, received);
            },
            {}, {}, {});
        ASSERT_TRUE(
            coordinator
                ->receiveIncomingRequest(phone, hostEndpoint("mac-local"), "request-1", false, std::nullopt)
                .applied());
        ASSERT_TRUE(coordinator->approveIncomingRequest("request-1").applied());
        service->featureCoordinator().begin(coordinator->current(), {"file.send", "file.receive"});
        peer = std::make_unique<HostListener>(channelConfiguration("phone-1", 0x33));
        link = std::make_unique<PeerLink>(*peer);
        route(link->connection);
        WorkspaceServiceTestAccess::makeActive(*service, link->connection,
                                                         ActiveConnectionLifecycle::ready);
    }

    fs::path source(const std::string& name, const Bytes& bytes) {
        const auto path = sources / name;
        writeFile(path, bytes);
        return path;
    }
    OperationOwner ownerOf(const std::string& operationID) const {
        return OperationOwner(coordinator->current(), operationID);
    }
    // The frames the peer has received, once there are at least `count` of them.
    std::vector<platform::Json> peerFrames(std::size_t count) {
        EXPECT_TRUE(link->peerEvents->payloads.waitForCount(count));
        std::vector<platform::Json> frames;
        for (const auto& payload : link->peerEvents->payloads.values()) {
            frames.push_back(platform::parseJsonObject(payload.text));
        }
        return frames;
    }
    template <class Frame> void peerSends(const Frame& frame) { link->peerConnection->send(frame); }
    FileSnapshot files() const { return service->featureCoordinator().snapshot().files; }
    bool phaseBecomes(Phase phase) {
        return eventually([&] { return files().phase == phase; });
    }
    std::size_t rowCount(std::string_view event) const { return rows("files", event).size(); }

    // The peer's offer of these files, and its chunks in wire order.
    struct PeerSend {
        FileOfferFrame offer;
        std::vector<FileChunkFrame> chunks;
    };
    PeerSend peerPrepares(const std::vector<fs::path>& urls) {
        const auto send = FileSendOperation::create(coordinator->current(), "phone-1", urls,
                                                              1 << 30, [] { return true; });
        PeerSend out{send.offer, {}};
        send.enumerateChunks(
            [&](const FileChunkFrame& chunk, std::int64_t) { out.chunks.push_back(chunk); });
        return out;
    }
    // The offer as the peer writes it, waited for until it waits for the user.
    void peerOffers(const FileOfferFrame& offer) {
        peerSends(offer);
        ASSERT_TRUE(phaseBecomes(Phase::offered));
    }
    bool stagingIsEmpty() const {
        const auto staging = receive / ".staging";
        return !fs::exists(staging) || fs::is_empty(staging);
    }
    std::vector<std::pair<std::string, bool>> verifiedSoFar() {
        std::lock_guard guard(mutex);
        return verified;
    }
    std::vector<WorkspaceNoticeKind::Case> noticesSoFar() {
        std::lock_guard guard(mutex);
        return notices;
    }

    VolumeWithSpace tightVolume{64u << 20}; // less than any total plus 64 MiB
    fs::path sources = folder.path() / "sources";
    fs::path receive = folder.path() / "Downloads";
    std::mutex mutex;
    std::vector<std::pair<std::string, bool>> verified;
    std::vector<WorkspaceNoticeKind::Case> notices;
    std::unique_ptr<HostListener> peer;
    std::unique_ptr<PeerLink> link;
};

// ---------------------------------------------------------------------------
// Sending

TEST_F(WorkspaceServiceFiles, A65537ByteFileGoesInTwoChunksAndTheConfirmedSendIsReportedOnce) {
    start();
    const auto bytes = patterned(65'537);
    const auto path = source("big.bin", bytes);
    ASSERT_EQ(service->sendFilesResult({path}, coordinator->current()).kind, Result::sent);
    const auto offer = peerFrames(1).at(0);
    ASSERT_EQ(offer.at("type"), "workspace.file.offer");
    const std::string operationID = offer.at("operation_id");
    EXPECT_EQ(files().phase, Phase::sent);
    EXPECT_EQ(rowCount("offer"), 1u);
    // One operation at a time: a second request while the first waits is refused.
    EXPECT_EQ(service->sendFilesResult({path}, std::nullopt).kind, Result::unavailable);

    peerSends(FileDecisionFrame(ownerOf(operationID), true, "File offer accepted.", std::nullopt));
    const auto frames = peerFrames(5);
    ASSERT_EQ(frames.size(), 5u);
    // Chunks go out ahead of their delivery reports: each progress frame follows
    // its own chunk, not necessarily before the next chunk.
    std::vector<std::size_t> chunks;
    std::vector<std::size_t> progress;
    for (std::size_t i = 1; i < frames.size(); ++i) {
        (frames[i].at("type") == "workspace.file.chunk" ? chunks : progress).push_back(i);
    }
    ASSERT_EQ(chunks.size(), 2u);
    ASSERT_EQ(progress.size(), 2u);
    EXPECT_EQ(frames[chunks[1]].at("chunk_index"), 1);
    EXPECT_EQ(frames[chunks[1]].at("total_chunks"), 2);
    EXPECT_GT(progress[0], chunks[0]);
    EXPECT_GT(progress[1], chunks[1]);
    EXPECT_EQ(frames[progress[0]].at("type"), "workspace.file.progress");
    EXPECT_EQ(frames[progress[0]].at("bytes_sent"), 65'536);
    EXPECT_EQ(frames[progress[1]].at("bytes_sent"), 65'537);
    EXPECT_EQ(frames[progress[1]].at("percent"), 100);
    Bytes received;
    for (const auto index : chunks) {
        const auto piece = platform::base64Decode(frames[index].at("payload_base64").get<std::string>());
        ASSERT_TRUE(piece);
        received.insert(received.end(), piece->begin(), piece->end());
    }
    EXPECT_EQ(received, bytes);
    ASSERT_TRUE(eventually([&] { return files().percent == 100; }));
    EXPECT_TRUE(verifiedSoFar().empty()); // delivered, but not yet confirmed by the peer

    const auto owner = ownerOf(operationID);
    const std::string manifest = offer.at("manifest_sha256");
    peerSends(FileChecksumFrame(owner, manifest, true, 65'537, "All files passed."));
    peerSends(FileCompleteFrame(owner, manifest, 1, 65'537, {"big.bin"}, "Saved."));
    ASSERT_TRUE(phaseBecomes(Phase::completed));
    ASSERT_TRUE(eventually([&] { return verifiedSoFar().size() == 1; }));
    EXPECT_EQ(verifiedSoFar().at(0), std::make_pair(operationID, false));
    // The operation has ended (the completion shows "completed" just before it
    // lets the operation go): the next send may start.
    ASSERT_TRUE(eventually([&] { return !Access::outgoingFile(*service).first.has_value(); }));
    EXPECT_EQ(service->sendFilesResult({path}, std::nullopt).kind, Result::sent);
}

TEST_F(WorkspaceServiceFiles, AnEmptyFileGoesAsOneFinalChunkAtOneHundredPercent) {
    start();
    ASSERT_EQ(service->sendFilesResult({source("empty", {})}, std::nullopt).kind, Result::sent);
    const std::string operationID = peerFrames(1).at(0).at("operation_id");
    peerSends(FileDecisionFrame(ownerOf(operationID), true, "File offer accepted.", std::nullopt));
    const auto frames = peerFrames(3);
    EXPECT_EQ(frames[1].at("type"), "workspace.file.chunk");
    EXPECT_EQ(frames[1].at("total_chunks"), 1);
    EXPECT_EQ(frames[1].at("payload_base64"), "");
    EXPECT_EQ(frames[2].at("bytes_sent"), 0);
    EXPECT_EQ(frames[2].at("percent"), 100);
}

TEST_F(WorkspaceServiceFiles, RequestsAreRefusedWhileAnOfferWaitsOrForAReplacedWorkspace) {
    start();
    const auto path = source("a.txt", patterned(10));
    const auto before = coordinator->current();
    service->featureCoordinator().presentFileOffer(peerPrepares({path}).offer);
    EXPECT_EQ(service->sendFilesResult({path}, std::nullopt).kind, Result::unavailable);
    ASSERT_TRUE(service->cancelFileTransfer("user_cancelled", std::nullopt));

    auto replaced = before;
    replaced.requestID = "request-0";
    EXPECT_EQ(service->sendFilesResult({path}, replaced).kind, Result::unavailable);
    EXPECT_EQ(service->sendFilesResult({}, before).kind, Result::failed);
    EXPECT_TRUE(service->sendFiles({sources / "missing"}) == false);
    EXPECT_EQ(noticesSoFar(), std::vector<WorkspaceNoticeKind::Case>{
                                  WorkspaceNoticeKind::Case::fileSendFailed});
    EXPECT_EQ(rowCount("offer"), 0u);
}

TEST_F(WorkspaceServiceFiles, ACancelWhileHashingEndsTheRequestWithoutAnOffer) {
    start();
    const auto path = source("large.bin", patterned(48 << 20));
    auto request =
        std::async(std::launch::async, [&] { return service->sendFilesResult({path}, std::nullopt); });
    bool cancelled = false;
    while (!cancelled && request.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
        cancelled = service->cancelFileTransfer("user_cancelled", std::nullopt);
    }
    const auto result = request.get();
    ASSERT_TRUE(cancelled); // hashing 48 MiB leaves ample time to land it
    EXPECT_TRUE(result.kind == Result::cancelled || result.kind == Result::unavailable);
    EXPECT_EQ(rowCount("offer"), 0u);
    EXPECT_EQ(files().phase, Phase::idle);
    // The reservation is gone: a new request runs.
    EXPECT_EQ(service->sendFilesResult({source("small", patterned(3))}, std::nullopt).kind, Result::sent);
}

TEST_F(WorkspaceServiceFiles, ADeclinedOfferEndsTheSendAndLateDecisionsAreAbsorbedAndLoggedOnce) {
    start();
    ASSERT_EQ(service->sendFilesResult({source("a", patterned(5))}, std::nullopt).kind, Result::sent);
    const std::string operationID = peerFrames(1).at(0).at("operation_id");
    const FileDecisionFrame declined(ownerOf(operationID), false, "File offer declined.",
                                               std::nullopt);
    peerSends(declined);
    ASSERT_TRUE(phaseBecomes(Phase::declined));
    EXPECT_EQ(files().kind.kind, KindCase::declinedByPeer);
    peerSends(declined);
    peerSends(FileDecisionFrame(ownerOf(operationID), true, "File offer accepted.", std::nullopt));
    ASSERT_TRUE(eventually([&] { return rowCount("late_frame") == 1; }));
    // Nothing else was sent and no rejection was noticed.
    EXPECT_EQ(link->peerEvents->payloads.values().size(), 1u);
    EXPECT_TRUE(noticesSoFar().empty());
    EXPECT_EQ(service->sendFilesResult({source("b", patterned(5))}, std::nullopt).kind, Result::sent);
}

TEST_F(WorkspaceServiceFiles, APeerCompletionBeforeOurDeliveryReportIsReportedOnceAfterDelivery) {
    start();
    ASSERT_EQ(service->sendFilesResult({source("a.bin", patterned(10))}, std::nullopt).kind, Result::sent);
    const auto offer = peerFrames(1).at(0);
    const std::string operationID = offer.at("operation_id");
    const std::string manifest = offer.at("manifest_sha256");
    const auto owner = ownerOf(operationID);
    const auto [send, evidence] = Access::outgoingFile(*service);
    ASSERT_TRUE(send && evidence);
    // As the chunk task stands once it has handed over the final chunk, before the
    // channel reports it delivered: the peer's verdicts arrive in that window.
    evidence->accept(owner);
    service->featureCoordinator().filePhase(operationID, Phase::progress,
                                            FileMessageKind::sending("10 bytes"), 100, {});
    evidence->submittingFinalPayload(owner, 1, 10);
    peerSends(FileChecksumFrame(owner, manifest, true, 10, "All files passed."));
    peerSends(FileCompleteFrame(owner, manifest, 1, 10, {"a.bin"}, "Saved."));
    ASSERT_TRUE(phaseBecomes(Phase::completed));
    EXPECT_TRUE(verifiedSoFar().empty()); // not yet delivered as far as we know

    evidence->payloadFinished(owner, 1, 10);
    Access::publishConfirmedFileSend(*service, *send, evidence);
    Access::publishConfirmedFileSend(*service, *send, evidence); // a second report changes nothing
    EXPECT_EQ(verifiedSoFar(), (std::vector<std::pair<std::string, bool>>{{operationID, false}}));
}

TEST_F(WorkspaceServiceFiles, AReceiverThatGivesUpReleasesTheSendAndSaysWhy) {
    start();
    // Large enough that chunks are still going when the receiver gives up.
    ASSERT_EQ(service->sendFilesResult({source("big.bin", patterned(8 << 20))}, std::nullopt).kind,
              Result::sent);
    const auto offer = peerFrames(1).at(0);
    const std::string operationID = offer.at("operation_id");
    const auto owner = ownerOf(operationID);
    peerSends(FileDecisionFrame(owner, true, "File offer accepted.", std::nullopt));
    ASSERT_TRUE(peerFrames(2).size() >= 2u); // the chunks have started
    FileChecksumFrame failed(owner, offer.at("manifest_sha256"), false, 0,
                                       "Checksum or durable save failed.");
    failed.reasonCode = "insufficient_space";
    peerSends(failed);
    ASSERT_TRUE(phaseBecomes(Phase::failed));
    EXPECT_EQ(files().kind, FileMessageKind::ended(KindCase::verificationFailed, "insufficient_space"));
    ASSERT_TRUE(eventually([&] { return !Access::outgoingFile(*service).first.has_value(); }));
    // The chunk task stops: what the peer gets levels off well short of the file.
    std::size_t settled = 0;
    ASSERT_TRUE(eventually([&] {
        const auto now = link->peerEvents->payloads.values().size();
        const bool same = now == settled;
        settled = now;
        return same;
    }));
    EXPECT_LT(settled, 8u * 16u * 2u);
    EXPECT_EQ(rowCount("send"), 0u); // not a failure of this side's send
    EXPECT_EQ(rowCount("checksum"), 1u);
    // And the next send goes.
    EXPECT_EQ(service->sendFilesResult({source("next.txt", patterned(5))}, std::nullopt).kind, Result::sent);
}

TEST_F(WorkspaceServiceFiles, APeersRefusalNamesItsCause) {
    struct Case {
        std::string message;
        std::optional<std::string> reasonCode;
        std::string shown;
    };
    const Case cases[] = {
        {"Another File operation is current.", std::nullopt, "busy"},
        {"File offer declined.", "insufficient_space", "insufficient_space"},
        {"File offer declined.", "invalid_offer", "invalid_offer"},
        {"File offer declined.", std::nullopt, ""},
        // A cause this side does not know is not shown as one.
        {"File offer declined.", "\u202eodd", ""},
    };
    start();
    std::size_t offers = 0;
    for (const auto& [message, reasonCode, shown] : cases) {
        ASSERT_EQ(service->sendFilesResult({source("a", patterned(5))}, std::nullopt).kind, Result::sent);
        ++offers;
        const std::string operationID = peerFrames(offers).at(offers - 1).at("operation_id");
        peerSends(FileDecisionFrame(ownerOf(operationID), false, message, reasonCode));
        ASSERT_TRUE(eventually([&] { return files().operationID == operationID && files().phase == Phase::declined; }));
        EXPECT_EQ(files().kind, FileMessageKind::ended(KindCase::declinedByPeer, shown)) << shown;
    }
}

TEST_F(WorkspaceServiceFiles, NamesTheOtherSideWouldRefuseAreNeverOffered) {
    start();
    EXPECT_EQ(service->sendFilesResult({source("   ", patterned(5))}, std::nullopt),
              FileSendResult::failed(FileSelectionFailure::unsendableName())); // told as the name, not as unreadable
    // Bytes that are not UTF-8 are offered in their repaired form, which the rules take.
    ASSERT_EQ(service->sendFilesResult({source("caf\xe9.txt", patterned(5))}, std::nullopt).kind, Result::sent);
    EXPECT_EQ(peerFrames(1).at(0).at("items").at(0).at("file_name"), "caf\xef\xbf\xbd.txt");
}

// ---------------------------------------------------------------------------
// Receiving

TEST_F(WorkspaceServiceFiles, AcceptedFilesAreVerifiedSavedUnderFreeNamesAndReported) {
    start();
    fs::create_directories(receive);
    writeFile(receive / "photo.jpg", patterned(3, 9));
    const auto photo = patterned(70'000, 4);
    const auto send = peerPrepares({source("photo.jpg", photo), source("empty.txt", {})});
    peerOffers(send.offer);
    auto different = send.offer;
    different.totalBytes += 1;
    EXPECT_FALSE(service->decideFiles(true, receive, different));
    EXPECT_FALSE(fs::exists(receive / ".staging"));

    ASSERT_TRUE(service->decideFiles(true, receive, send.offer));
    EXPECT_FALSE(service->decideFiles(true, receive, send.offer)); // no longer offered
    EXPECT_EQ(files().kind.kind, KindCase::preparingToReceive);
    for (const auto& chunk : send.chunks) {
        peerSends(chunk);
    }
    ASSERT_TRUE(phaseBecomes(Phase::completed));
    const auto frames = peerFrames(3);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].at("type"), "workspace.file.decision");
    EXPECT_EQ(frames[0].at("message"), "File offer accepted.");
    EXPECT_EQ(frames[1].at("type"), "workspace.file.checksum");
    EXPECT_EQ(frames[1].at("verified"), true);
    EXPECT_EQ(frames[1].at("verified_bytes"), 70'000);
    const std::string digest = hexEncodeLower(platform::sha256(photo));
    EXPECT_EQ(frames[1].at("message"),
              "All files passed checksum verification. photo (2).jpg \u00b7 70000 bytes \u00b7 SHA-256 " +
                  digest + "; empty.txt \u00b7 0 bytes \u00b7 SHA-256 " +
                  hexEncodeLower(platform::sha256(Bytes{})));
    EXPECT_EQ(frames[2].at("type"), "workspace.file.complete");
    EXPECT_EQ(frames[2].at("file_count"), 2);
    EXPECT_EQ(frames[2].at("saved_file_names"), platform::Json::array({"photo (2).jpg", "empty.txt"}));
    EXPECT_EQ(frames[2].at("message").get<std::string>().rfind("Verified files were saved. photo (2).jpg", 0),
              0u);

    EXPECT_EQ(platform::readFile(receive / "photo (2).jpg"), photo);
    EXPECT_EQ(platform::readFile(receive / "photo.jpg"), patterned(3, 9));
    EXPECT_TRUE(platform::readFile(receive / "empty.txt").empty());
    EXPECT_TRUE(stagingIsEmpty());
    EXPECT_EQ(files().savedFileNames, (std::vector<std::string>{"photo (2).jpg", "empty.txt"}));
    EXPECT_EQ(files().kind.kind, KindCase::receivedAndVerified);
    ASSERT_TRUE(eventually([&] { return verifiedSoFar().size() == 1; }));
    EXPECT_EQ(verifiedSoFar().at(0), std::make_pair(send.offer.operationID, true));
    const auto statistics = service->featureCoordinator().snapshot().statistics;
    EXPECT_EQ(statistics.completedFileCount, 2);
    EXPECT_EQ(statistics.transferredBytes, 70'000);
    // The row is written after the phase is published: wait for it, then count.
    ASSERT_TRUE(eventually([&] { return rowCount("complete") >= 1; }));
    EXPECT_EQ(rowCount("complete"), 1u);
}

TEST_F(WorkspaceServiceFiles, WithStatisticsOffAVerifiedReceiveIsSavedButNotReportedToTheHandler) {
    start();
    const auto bytes = patterned(70'000, 3);
    const auto send = peerPrepares({source("notes.txt", bytes)});
    peerOffers(send.offer);
    ASSERT_TRUE(service->decideFiles(true, receive, send.offer));
    // The feature state starts over without a session: statistics are off, the offer still stands.
    service->featureCoordinator().reset();
    service->featureCoordinator().presentFileOffer(send.offer);
    ASSERT_FALSE(service->featureCoordinator().snapshot().statistics.isActive);
    for (const auto& chunk : send.chunks) {
        peerSends(chunk);
    }
    ASSERT_TRUE(phaseBecomes(Phase::completed));
    ASSERT_TRUE(eventually([&] { return rowCount("complete") == 1; }));
    EXPECT_EQ(platform::readFile(receive / "notes.txt"), bytes);
    EXPECT_EQ(peerFrames(3).at(2).at("type"), "workspace.file.complete");
    EXPECT_EQ(service->featureCoordinator().snapshot().statistics.completedFileCount, 0);
    EXPECT_TRUE(verifiedSoFar().empty());
    EXPECT_FALSE(Access::hasIncomingFile(*service));
}

TEST_F(WorkspaceServiceFiles, DecliningSendsTheDecisionMakesNoStagingAndLateChunksAreAbsorbed) {
    start();
    const auto send = peerPrepares({source("a.txt", patterned(100))});
    peerOffers(send.offer);
    ASSERT_TRUE(service->decideFiles(false, receive, std::nullopt));
    const auto decision = peerFrames(1).at(0);
    EXPECT_EQ(decision.at("accepted"), false);
    EXPECT_EQ(decision.at("message"), "File offer declined.");
    EXPECT_FALSE(decision.contains("reason_code"));
    EXPECT_EQ(files().phase, Phase::declined);
    EXPECT_EQ(files().kind.kind, KindCase::declinedLocally);
    EXPECT_FALSE(fs::exists(receive / ".staging"));
    peerSends(send.chunks.at(0));
    peerSends(send.chunks.at(0));
    ASSERT_TRUE(eventually([&] { return rowCount("late_frame") == 1; }));
    EXPECT_FALSE(fs::exists(receive / "a.txt"));
    EXPECT_TRUE(noticesSoFar().empty());
}

TEST_F(WorkspaceServiceFiles, TooLittleSpaceDeclinesTheOfferAndTellsTheSenderWhy) {
    // The sender would otherwise wait for an answer that never comes.
    fileReceive.volumes = &tightVolume;
    start();
    const auto send = peerPrepares({source("a.txt", patterned(100))});
    peerOffers(send.offer);
    EXPECT_TRUE(service->decideFiles(true, receive, send.offer));
    EXPECT_EQ(files().phase, Phase::declined);
    EXPECT_EQ(files().kind, FileMessageKind::ended(KindCase::declinedLocally, "insufficient_space"));
    EXPECT_TRUE(stagingIsEmpty());
    const auto decision = peerFrames(1).at(0);
    EXPECT_EQ(decision.at("type"), "workspace.file.decision");
    EXPECT_EQ(decision.at("accepted"), false);
    EXPECT_EQ(decision.at("reason_code"), "insufficient_space");
    EXPECT_FALSE(service->decideFiles(false, receive, send.offer)); // already answered
}

TEST_F(WorkspaceServiceFiles, AnOfferTheRulesRefuseIsDeclinedNotLeftWaiting) {
    start();
    const auto send = peerPrepares({source("a.txt", patterned(100))});
    for (const std::string& name : std::vector<std::string>{"   ", "a/b", std::string(256, 'n')}) {
        auto offer = send.offer;
        offer.operationID = "file-" + platform::Uuid::random().lowercaseString();
        offer.items.at(0).fileName = name;
        const auto before = link->peerEvents->payloads.values().size();
        peerSends(offer);
        const auto frames = peerFrames(before + 1);
        ASSERT_EQ(frames.size(), before + 1);
        const auto& answer = frames.back();
        EXPECT_EQ(answer.at("type"), "workspace.file.decision");
        EXPECT_EQ(answer.at("operation_id"), offer.operationID);
        EXPECT_EQ(answer.at("accepted"), false);
        EXPECT_EQ(answer.at("reason_code"), "invalid_offer");
    }
    EXPECT_EQ(files().phase, Phase::idle);
    EXPECT_TRUE(noticesSoFar().empty()); // the workspace's own offer is no stranger's message
    EXPECT_EQ(rows("files", "offer").size(), 3u);
}

TEST_F(WorkspaceServiceFiles, ReceivedNamesAreSavedInTheirSafeForm) {
    start();
    const std::pair<std::string, std::string> cases[] = {
        {"invoice\xe2\x80\xaegpj.exe", "invoice_gpj.exe"},
        {"line1\nline2.txt", "line1_line2.txt"},
        {"a\x01" "b\x1f" "c\x7f.txt", "a_b_c_.txt"},
        {"zero\xe2\x80\x8bwidth.txt", "zero_width.txt"},
    };
    std::size_t frames = 0;
    for (const auto& [offered, saved] : cases) {
        auto send = peerPrepares({source("plain.txt", patterned(10))});
        send.offer.items.at(0).fileName = offered;
        send.offer = FileOfferFrame(ownerOf(send.offer.operationID), "phone-1", send.offer.items);
        peerOffers(send.offer);
        ASSERT_TRUE(service->decideFiles(true, receive, std::nullopt));
        for (const auto& chunk : send.chunks) {
            peerSends(chunk);
        }
        ASSERT_TRUE(phaseBecomes(Phase::completed)) << saved;
        EXPECT_TRUE(fs::exists(receive / saved)) << saved;
        EXPECT_EQ(files().savedFileNames, std::vector<std::string>{saved});
        // The decision, the checksum and the completion of each round.
        frames += 3;
        EXPECT_EQ(peerFrames(frames).at(frames - 1).at("saved_file_names").at(0), saved);
    }
    std::size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(receive)) {
        entries += entry.path().filename() != ".staging";
    }
    EXPECT_EQ(entries, std::size(cases));
}

TEST_F(WorkspaceServiceFiles, LeftoversOfAnUnfinishedReceiveAreSweptAndLinksAreNotFollowed) {
    start();
    const auto staging = receive / ".staging";
    fs::create_directories(staging / "file-crashed");
    writeFile(staging / "file-crashed" / "0.part", patterned(4096));
    const auto outside = folder.path() / "outside";
    fs::create_directories(outside);
    writeFile(outside / "keep.txt", patterned(3));
    fs::create_directory_symlink(outside, staging / "file-link");

    // At start, before any receive.
    FileReceiveOperation::sweepStaging(receive);
    EXPECT_TRUE(fs::is_empty(staging));
    EXPECT_TRUE(fs::exists(outside / "keep.txt"));

    // Before a receive.
    fs::create_directories(staging / "file-crashed");
    writeFile(staging / "file-crashed" / "0.part", patterned(4096));
    const auto send = peerPrepares({source("a.txt", patterned(100))});
    peerOffers(send.offer);
    ASSERT_TRUE(service->decideFiles(true, receive, std::nullopt));
    EXPECT_FALSE(fs::exists(staging / "file-crashed"));
    EXPECT_TRUE(fs::exists(staging / send.offer.operationID));
}

TEST_F(WorkspaceServiceFiles, AFailedReceiveTellsTheSenderItsCauseAndAbsorbsChunksStillComing) {
    start();
    const auto path = source("a.bin", patterned(300'000));
    const auto offer = peerPrepares({path}).offer;
    writeFile(path, patterned(300'000, 7));
    auto chunks = peerPrepares({path}).chunks;
    for (auto& chunk : chunks) {
        chunk.operationID = offer.operationID;
    }
    peerOffers(offer);
    ASSERT_TRUE(service->decideFiles(true, receive, std::nullopt));
    // A chunk out of order fails the receive at once; the rest are late frames.
    peerSends(chunks.at(1));
    ASSERT_TRUE(phaseBecomes(Phase::failed));
    EXPECT_EQ(files().kind, FileMessageKind::ended(KindCase::receiveFailed, "checksum_mismatch"));
    const auto failed = peerFrames(2).at(1);
    EXPECT_EQ(failed.at("type"), "workspace.file.checksum");
    EXPECT_EQ(failed.at("reason_code"), "checksum_mismatch");
    for (const auto& chunk : chunks) {
        peerSends(chunk);
    }
    ASSERT_TRUE(eventually([&] { return rowCount("late_frame") == 1; }));
    EXPECT_TRUE(noticesSoFar().empty());
    EXPECT_TRUE(stagingIsEmpty());
}

TEST_F(WorkspaceServiceFiles, AChecksumMismatchFailsTheWholeTransferAndSavesNothing) {
    start();
    const auto path = source("a.bin", patterned(100'000));
    const auto offer = peerPrepares({path}).offer;
    writeFile(path, patterned(100'000, 7)); // same size, other bytes: every chunk is sound, the file is not
    auto chunks = peerPrepares({path}).chunks;
    for (auto& chunk : chunks) {
        chunk.operationID = offer.operationID;
    }
    peerOffers(offer);
    ASSERT_TRUE(service->decideFiles(true, receive, std::nullopt));

    // A chunk of another operation, or of another session, is refused and the transfer goes on.
    auto stray = chunks.at(0);
    stray.operationID = "file-other";
    peerSends(stray);
    auto strange = chunks.at(0);
    strange.sessionID = "session-other";
    peerSends(strange);
    for (const auto& chunk : chunks) {
        peerSends(chunk);
    }
    ASSERT_TRUE(phaseBecomes(Phase::failed));
    EXPECT_EQ(files().kind.kind, KindCase::receiveFailed);
    const auto frames = peerFrames(2);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].at("type"), "workspace.file.checksum");
    EXPECT_EQ(frames[1].at("verified"), false);
    EXPECT_EQ(frames[1].at("verified_bytes"), 0);
    EXPECT_EQ(frames[1].at("message"), "Checksum or durable save failed.");
    EXPECT_FALSE(fs::exists(receive / "a.bin"));
    EXPECT_TRUE(stagingIsEmpty());
    EXPECT_EQ(rowCount("receive"), 1u);
    EXPECT_TRUE(verifiedSoFar().empty());
    // Nothing is held: the next send may start, and a failed transfer can still be cancelled.
    EXPECT_TRUE(service->cancelFileTransfer("user_cancelled", std::nullopt));
    EXPECT_EQ(peerFrames(3).at(2).at("type"), "workspace.file.cancel");
    EXPECT_EQ(service->sendFilesResult({source("b", patterned(5))}, std::nullopt).kind, Result::sent);
}

TEST_F(WorkspaceServiceFiles, AReceiveCutByTheLostConnectionIsToldAndLeavesNothing) {
    start();
    auto send = peerPrepares({source("a.bin", patterned(300'000))});
    peerOffers(send.offer);
    ASSERT_TRUE(service->decideFiles(true, receive, std::nullopt));
    peerSends(send.chunks.at(0));
    ASSERT_TRUE(phaseBecomes(Phase::progress));
    link->peerConnection->cancel(); // the sender is gone
    ASSERT_TRUE(eventually([&] { return files().phase == Phase::failed; }));
    EXPECT_EQ(files().kind, FileMessageKind::ended(KindCase::receiveFailed, "connection_lost"));
    EXPECT_TRUE(stagingIsEmpty());
    EXPECT_FALSE(fs::exists(receive / "a.bin"));
}

// A chunk still in the socket as the sender went is handled after the loss: a late
// frame, not a foreign one the user is told about.
TEST_F(WorkspaceServiceFiles, AChunkHandledAfterTheLossIsLateNotForeign) {
    start();
    auto send = peerPrepares({source("a.bin", patterned(300'000))});
    peerOffers(send.offer);
    ASSERT_TRUE(service->decideFiles(true, receive, std::nullopt));
    peerSends(send.chunks.at(0));
    ASSERT_TRUE(phaseBecomes(Phase::progress));
    // The loss as the connection's handler takes it, before the next frame is read.
    const auto lost = coordinator->current();
    Access::makeActive(*service, link->connection, ActiveConnectionLifecycle::terminal);
    ASSERT_TRUE(coordinator->markConnectionLost(*lost.sessionID, *lost.connectionInstanceID).applied());
    peerSends(send.chunks.at(1));
    ASSERT_TRUE(eventually([&] { return rows("workspace", "frame").size() == 1; }));
    EXPECT_EQ(rows("workspace", "frame").front().message, "late_after_loss_ignored");
    EXPECT_TRUE(noticesSoFar().empty());
}

// The side may end its lost workspace before the recovering state is published (the
// window ends it at once): the cut transfer still gets its one row.
TEST_F(WorkspaceServiceFiles, AReceiveCutAndEndedBeforeItsRecoveryIsPublishedIsRecordedOnce) {
    start();
    auto send = peerPrepares({source("a.bin", patterned(300'000))});
    peerOffers(send.offer);
    ASSERT_TRUE(service->decideFiles(true, receive, std::nullopt));
    peerSends(send.chunks.at(0));
    ASSERT_TRUE(phaseBecomes(Phase::progress));
    // Shared with the hook, which outlives this body on the connection's thread.
    struct Hold {
        std::promise<void> read;
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::atomic<bool> held{false};
    };
    const auto hold = std::make_shared<Hold>();
    Access::setPublicationReadHook(*service, [hold](const DesktopWorkspaceSnapshot& snapshot) {
        if (snapshot.status == DesktopWorkspaceStatus::recovering && !hold->held.exchange(true)) {
            hold->read.set_value();
            hold->released.wait();
        }
    });
    struct Releases {
        std::shared_ptr<Hold> hold;
        ~Releases() {
            if (hold->held) {
                try {
                    hold->release.set_value();
                } catch (const std::future_error&) {
                }
            }
        }
    } releases{hold};
    const auto idleRows = rows("workspace", "idle").size();
    link->peerConnection->cancel(); // the sender is gone
    ASSERT_EQ(hold->read.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    ASSERT_TRUE(service->endWorkspace().applied());
    hold->release.set_value();

    ASSERT_TRUE(eventually([&] { return rows("workspace", "idle").size() > idleRows; }));
    EXPECT_TRUE(rows("workspace", "recovering").empty()); // never published
    ASSERT_TRUE(phaseBecomes(Phase::failed)); // the features are stopped after that row
    EXPECT_EQ(files().kind, FileMessageKind::ended(KindCase::receiveFailed, "connection_lost"));
    const auto cut = rows("files", "transfer");
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut.front().message, "interrupted");
    EXPECT_EQ(cut.front().details.at("reason_code"), "connection_lost");
    EXPECT_EQ(cut.front().details.at("side"), "receiver");
    EXPECT_TRUE(stagingIsEmpty());
}

// ---------------------------------------------------------------------------
// Cancellation and late frames

// The chunk task may learn of the loss before the workspace does, or after: either
// way the send ends as interrupted, once, and nothing of it is held.
TEST_F(WorkspaceServiceFiles, ASendCutByTheLostConnectionIsToldOnceAndReleased) {
    start();
    ASSERT_EQ(service->sendFilesResult({source("a.bin", patterned(8 << 20))}, std::nullopt).kind,
              Result::sent);
    const std::string operationID = peerFrames(1).at(0).at("operation_id");
    peerSends(FileDecisionFrame(ownerOf(operationID), true, "File offer accepted.", std::nullopt));
    ASSERT_TRUE(phaseBecomes(Phase::progress));
    link->peerConnection->cancel(); // the receiver is gone, chunks still going
    ASSERT_TRUE(eventually([&] { return files().phase == Phase::failed; }));
    EXPECT_EQ(files().kind, FileMessageKind::ended(KindCase::sendFailed, "connection_lost"));
    EXPECT_EQ(files().operationID, operationID);
    EXPECT_TRUE(eventually([&] { return !Access::outgoingFile(*service).first; }));
    ASSERT_TRUE(
        eventually([&] { return coordinator->current().status == DesktopWorkspaceStatus::recovering; }));
    ASSERT_TRUE(eventually([&] { return rowCount("transfer") == 1; }));
    const auto cut = rows("files", "transfer").front();
    EXPECT_EQ(cut.message, "interrupted");
    EXPECT_EQ(cut.details.at("reason_code"), "connection_lost");
    EXPECT_EQ(cut.details.at("side"), "sender");
    EXPECT_EQ(rows("files", "send").size(), 0u); // not told as a failure of its own
    // The workspace's end keeps telling it.
    (void)service->endWorkspace();
    ASSERT_TRUE(eventually([&] { return coordinator->current().status == DesktopWorkspaceStatus::idle; }));
    EXPECT_TRUE(eventually([&] { return files().kind.reason == FileEndReason::connectionLost; }));
    EXPECT_EQ(files().phase, Phase::failed);
    EXPECT_EQ(rowCount("transfer"), 1u);
}

TEST_F(WorkspaceServiceFiles, CancellingAWaitingOfferTellsThePeerOnceAndALateDecisionIsDropped) {
    start();
    ASSERT_EQ(service->sendFilesResult({source("a", patterned(5))}, std::nullopt).kind, Result::sent);
    const std::string operationID = peerFrames(1).at(0).at("operation_id");
    auto otherOwner = ownerOf("file-other");
    EXPECT_FALSE(service->cancelFileTransfer("user_cancelled", otherOwner));
    ASSERT_TRUE(service->cancelFileTransfer("user_cancelled", std::nullopt));
    EXPECT_FALSE(service->cancelFileTransfer("user_cancelled", std::nullopt));
    const auto cancel = peerFrames(2).at(1);
    EXPECT_EQ(cancel.at("type"), "workspace.file.cancel");
    EXPECT_EQ(cancel.at("reason"), "user_cancelled");
    EXPECT_EQ(cancel.at("operation_id"), operationID);
    EXPECT_EQ(files().phase, Phase::cancelled);
    EXPECT_EQ(files().kind.kind, KindCase::cancelledLocally);
    peerSends(FileDecisionFrame(ownerOf(operationID), true, "File offer accepted.", std::nullopt));
    ASSERT_TRUE(eventually([&] { return rowCount("late_frame") == 1; }));
    EXPECT_EQ(link->peerEvents->payloads.values().size(), 2u);
}

TEST_F(WorkspaceServiceFiles, CancellingDuringAReceiveRemovesTheStagingAndDropsChunksInFlight) {
    start();
    const auto send = peerPrepares({source("a.bin", patterned(300'000))});
    peerOffers(send.offer);
    ASSERT_TRUE(service->decideFiles(true, receive, std::nullopt));
    peerSends(send.chunks.at(0));
    ASSERT_TRUE(phaseBecomes(Phase::progress));
    EXPECT_FALSE(stagingIsEmpty());
    ASSERT_TRUE(service->cancelFileTransfer("user_cancelled", std::nullopt));
    EXPECT_TRUE(eventually([&] { return stagingIsEmpty(); }));
    for (std::size_t i = 1; i < send.chunks.size(); ++i) {
        peerSends(send.chunks[i]);
    }
    ASSERT_TRUE(eventually([&] { return rowCount("late_frame") == 1; }));
    EXPECT_EQ(peerFrames(2).at(1).at("reason"), "user_cancelled");
    EXPECT_FALSE(fs::exists(receive / "a.bin"));
    EXPECT_TRUE(noticesSoFar().empty());
    EXPECT_EQ(rowCount("receive"), 0u);
}

TEST_F(WorkspaceServiceFiles, WithoutAConnectionACancelStillEndsTheOperationLocally) {
    start();
    const auto offer = peerPrepares({source("a.txt", patterned(10))}).offer;
    peerOffers(offer);
    WorkspaceServiceTestAccess::makeActive(*service, nullptr,
                                                     ActiveConnectionLifecycle::ready);
    EXPECT_TRUE(service->cancelFileTransfer("user_cancelled", std::nullopt));
    EXPECT_EQ(files().phase, Phase::cancelled);
    EXPECT_TRUE(link->peerEvents->payloads.values().empty());
    EXPECT_EQ(rowCount("cancel_notification_failed"), 0u);
}

TEST_F(WorkspaceServiceFiles, ACancelWhoseNotificationCannotBeWrittenStillEndsTheOperation) {
    start();
    const auto offer = peerPrepares({source("a.txt", patterned(10))}).offer;
    peerOffers(offer);
    link->connection->setHandlers({}, {}, {}); // the service is not told of the close...
    link->connection->cancel();                // ...and its next write fails at once
    EXPECT_TRUE(service->cancelFileTransfer("user_cancelled", std::nullopt));
    EXPECT_EQ(files().phase, Phase::cancelled);
    EXPECT_EQ(files().kind.kind, KindCase::cancelledLocally);
    const auto failed = rows("files", "cancel_notification_failed");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].correlationId, offer.operationID);
    EXPECT_EQ(failed[0].level, "WARN");
    EXPECT_FALSE(service->cancelFileTransfer("user_cancelled", std::nullopt));
    EXPECT_EQ(rows("files", "cancel_notification_failed").size(), 1u);
}

TEST_F(WorkspaceServiceFiles, OnlyTheLast32EndedOperationsAreRememberedAsRetired) {
    start();
    const auto path = source("a.txt", patterned(10));
    std::vector<std::string> ended;
    for (int i = 0; i < 33; ++i) {
        const auto offer = peerPrepares({path}).offer;
        service->featureCoordinator().presentFileOffer(offer);
        ASSERT_TRUE(service->decideFiles(false, receive, offer));
        ended.push_back(offer.operationID);
    }
    // The oldest is forgotten: its late decision is handled, and refused, as usual.
    peerSends(FileProgressFrame(ownerOf(ended.front()), 1, 10));
    peerSends(FileProgressFrame(ownerOf(ended[1]), 1, 10));
    ASSERT_TRUE(eventually([&] { return rowCount("late_frame") == 1; }));
    EXPECT_EQ(rows("files", "late_frame").at(0).correlationId, ended[1]);
}

} // namespace
} // namespace workspace_service_files_tests
} // namespace quandrel::testing
