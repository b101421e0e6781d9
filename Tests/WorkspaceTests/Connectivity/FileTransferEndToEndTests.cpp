// File transfer end to end over 127.0.0.1: a client service paired with a host
// service, both real, over the secure channel, with binary chunks negotiated and
// without; and the interruptions, each of which must leave no partial file, an
// empty staging area and no incoming operation held.

#include "Platform/Crypto/Crypto.hpp"
#include "Platform/Files/Files.hpp"
#include "Core/Discovery/DnsSdWorkspaceDiscovery+IdentityResolver.hpp"
#include "Core/FileTransfer/WorkspaceFileBinaryCodec.hpp"
#include "WorkspaceTests/Connectivity/TwoServicesFixture.hpp"
#include "WorkspaceTests/Connectivity/WorkspaceServiceTestAccess.hpp"
#include "WorkspaceTests/Connectivity/WorkspaceServiceTestSupport.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <sys/stat.h>
#include <time.h>
#include <tuple>
#include <unistd.h>

namespace quandrel::testing {
namespace file_transfer_end_to_end_tests {
namespace {

namespace fs = std::filesystem;
using Status = DesktopWorkspaceStatus;
using Phase = FilePhase;
using Result = FileSendResult::Case;
using Service = std::shared_ptr<WorkspaceService>;

Bytes randomBytes(std::size_t size, std::uint32_t seed) {
    Bytes bytes(size);
    std::uint32_t state = seed * 2'654'435'761u + 1;
    for (auto& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<std::uint8_t>(state);
    }
    return bytes;
}

void writeFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Writes `bytes` over the file from `offset`, in place: its size stays.
void writeInPlace(const fs::path& path, std::int64_t offset, const Bytes& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::pwrite(fd, bytes.data(), bytes.size(), offset), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

// Until the file's times lie in a tick of the file clock that has passed: the pass
// before the offer then keeps its chunks' digests, and a later change shows.
bool pastLastChange(const fs::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return false;
    }
    return eventually([&] {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
        const auto after = [&](const timespec& time) {
            return std::tie(now.tv_sec, now.tv_nsec) > std::tie(time.tv_sec, time.tv_nsec);
        };
        return after(status.st_ctim) && after(status.st_mtim);
    });
}

// Holds the thread that publishes a side's features at its first snapshot in
// `progress` while armed: on a receiver, that is its write stage, so the sender
// soon waits for the channel, a few MiB into its file.
class ProgressGate {
public:
    void arm() {
        std::lock_guard guard(mutex_);
        armed_ = true;
        held_ = false;
    }
    void release() {
        {
            std::lock_guard guard(mutex_);
            armed_ = false;
        }
        changed_.notify_all();
    }
    bool held() {
        std::lock_guard guard(mutex_);
        return held_;
    }
    void pass(const FeatureSnapshot& snapshot) {
        if (snapshot.files.phase != FilePhase::progress) {
            return;
        }
        std::unique_lock guard(mutex_);
        if (!armed_) {
            return;
        }
        held_ = true;
        changed_.wait_for(guard, std::chrono::seconds(30), [&] { return !armed_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool armed_ = false;
    bool held_ = false;
};

class PlentyOfSpace final : public platform::VolumeSpaceProvider {
public:
    std::optional<std::uint64_t> availableBytes(const fs::path&) const override { return 1ull << 40; }
};

class FileTransferEndToEnd : public TwoServicesFixture {
protected:
    SecureChannelV1ControlConfiguration sideConfiguration(std::string deviceID, std::uint8_t key) const override {
        auto result = channelConfiguration(std::move(deviceID), key);
        if (binaryChunks) {
            result.localCapabilities = {std::string(WorkspaceFileBinaryCodec::capability),
                                        std::string(WorkspaceFileBinaryCodec::largeFilesCapability)};
        }
        return result;
    }

    // A host service and a client service, paired and active on both sides.
    void pair() {
        ASSERT_NO_FATAL_FAILURE(startHost());
        // Without binary chunks the client asks for neither, as a client that cannot speak them would.
        if (!binaryChunks) {
            std::erase_if(clientCapabilityWords, [](const std::string& word) {
                return word == WorkspaceFileBinaryCodec::capability ||
                       word == WorkspaceFileBinaryCodec::largeFilesCapability;
            });
        }
        makeClient();
        ASSERT_NO_FATAL_FAILURE(pairOverTheKeptConnection());
        ASSERT_TRUE(eventually([&] { return coordinator->current().status == Status::active; }));
        ASSERT_TRUE(eventually([&] {
            return service->featureCoordinator().snapshot().capabilities.canSendFiles &&
                   client->featureCoordinator().snapshot().capabilities.canSendFiles;
        }));
        ASSERT_EQ(service->maximumFileTransferBytes(), binaryChunks ? 1'073'741'824 : 268'435'456);
    }

    fs::path source(const std::string& name, const Bytes& bytes) {
        fs::create_directories(folder.path() / "sources");
        const auto path = folder.path() / "sources" / name;
        writeFile(path, bytes);
        return path;
    }
    static Phase phaseOf(const Service& side) { return side->featureCoordinator().snapshot().files.phase; }
    static bool offerWaits(const Service& side) {
        return phaseOf(side) == Phase::offered && side->featureCoordinator().snapshot().files.receivedOffer;
    }
    static bool stagingIsEmpty(const fs::path& root) {
        const auto staging = root / ".staging";
        return !fs::exists(staging) || fs::is_empty(staging);
    }
    static bool holdsIncoming(const Service& side) {
        return WorkspaceServiceTestAccess::hasIncomingFile(*side);
    }

    // Sends the files from one side to the other and checks them byte for byte.
    void transfer(const Service& from, const Service& to, const fs::path& root,
                  const std::vector<std::pair<std::string, Bytes>>& contents) {
        std::vector<fs::path> urls;
        for (const auto& [name, bytes] : contents) {
            urls.push_back(source(name, bytes));
        }
        // Right after a failed send the sender may still be letting it go: a refused
        // try changes nothing, so it is tried until it goes.
        ASSERT_TRUE(eventually([&] { return from->sendFilesResult(urls, std::nullopt).kind == Result::sent; }));
        ASSERT_TRUE(eventually([&] { return offerWaits(to); }));
        ASSERT_TRUE(to->decideFiles(true, root, std::nullopt));
        ASSERT_TRUE(eventually([&] { return phaseOf(to) == Phase::completed; }, std::chrono::seconds(60)));
        ASSERT_TRUE(eventually([&] { return phaseOf(from) == Phase::completed; }));
        for (const auto& [name, bytes] : contents) {
            EXPECT_EQ(hexEncodeLower(platform::sha256(platform::readFile(root / name))),
                      hexEncodeLower(platform::sha256(bytes)))
                << name;
        }
        EXPECT_TRUE(stagingIsEmpty(root));
        EXPECT_FALSE(holdsIncoming(to));
    }

    // Starts a large transfer from the client and waits until the host receives it.
    void startLargeTransfer() {
        const auto path = source("large.bin", randomBytes(24 << 20, 3));
        ASSERT_EQ(client->sendFilesResult({path}, std::nullopt).kind, Result::sent);
        ASSERT_TRUE(eventually([&] { return offerWaits(service); }));
        ASSERT_TRUE(service->decideFiles(true, hostRoot, std::nullopt));
        ASSERT_TRUE(
            eventually([&] { return phaseOf(service) == Phase::progress; }, std::chrono::seconds(20)));
    }
    // Nothing of the interrupted transfer is left on the host.
    void expectNothingLeftOnTheHost() { expectNothingLeftOnTheHostNamed("large.bin"); }
    void expectNothingLeftOnTheHostNamed(const std::string& name) {
        EXPECT_TRUE(eventually([&] { return stagingIsEmpty(hostRoot) && !holdsIncoming(service); }));
        EXPECT_FALSE(fs::exists(hostRoot / name));
    }

    PlentyOfSpace plenty; // outlives both services
    bool binaryChunks = true;
    fs::path hostRoot = folder.path() / "host-downloads";
    fs::path clientRoot = folder.path() / "client-downloads";
};

TEST_F(FileTransferEndToEnd, TwoFilesGoEachWayWithBinaryChunks) {
    ASSERT_NO_FATAL_FAILURE(pair());
    ASSERT_NO_FATAL_FAILURE(transfer(
        client, service, hostRoot, {{"one.bin", randomBytes(200'000, 1)}, {"two.txt", randomBytes(17, 2)}}));
    ASSERT_NO_FATAL_FAILURE(
        transfer(service, client, clientRoot, {{"three.bin", randomBytes(65'536, 3)}, {"four", {}}}));
}

TEST_F(FileTransferEndToEnd, TwoFilesGoEachWayAsJsonChunks) {
    binaryChunks = false;
    ASSERT_NO_FATAL_FAILURE(pair());
    ASSERT_NO_FATAL_FAILURE(transfer(client, service, hostRoot,
                                     {{"one.bin", randomBytes(150'001, 4)}, {"two.txt", randomBytes(3, 5)}}));
    ASSERT_NO_FATAL_FAILURE(transfer(service, client, clientRoot,
                                     {{"three.bin", randomBytes(70'000, 6)}, {"four", randomBytes(1, 7)}}));
}

TEST_F(FileTransferEndToEnd, TheReceiversCancelEndsBothSides) {
    ASSERT_NO_FATAL_FAILURE(pair());
    ASSERT_NO_FATAL_FAILURE(startLargeTransfer());
    ASSERT_TRUE(service->cancelFileTransfer("user_cancelled", std::nullopt));
    EXPECT_TRUE(eventually([&] { return phaseOf(client) == Phase::cancelled; }));
    expectNothingLeftOnTheHost();
}

TEST_F(FileTransferEndToEnd, TheSendersCancelEndsBothSides) {
    ASSERT_NO_FATAL_FAILURE(pair());
    ASSERT_NO_FATAL_FAILURE(startLargeTransfer());
    ASSERT_TRUE(client->cancelFileTransfer("user_cancelled", std::nullopt));
    EXPECT_TRUE(eventually([&] { return phaseOf(service) == Phase::cancelled; }));
    expectNothingLeftOnTheHost();
}

TEST_F(FileTransferEndToEnd, ASenderThatGoesAwayLeavesNothingBehind) {
    ASSERT_NO_FATAL_FAILURE(pair());
    ASSERT_NO_FATAL_FAILURE(startLargeTransfer());
    client->setEventHandlers({}, {}, {}, {}, {}, {}, {}, {}, {});
    client->stop(); // the connection goes with it, mid-transfer
    std::weak_ptr<WorkspaceService> released = client;
    client.reset();
    EXPECT_TRUE(eventually([&] { return released.expired(); }));
    expectNothingLeftOnTheHost();
    // The receiver says the transfer was cut, and why.
    ASSERT_TRUE(eventually([&] { return !rows("files", "transfer").empty(); }));
    const auto cut = rows("files", "transfer").front();
    EXPECT_EQ(cut.message, "interrupted");
    EXPECT_EQ(cut.details.at("reason_code"), "connection_lost");
    EXPECT_EQ(cut.details.at("side"), "receiver");
    // The row comes first; the state the window reads follows it.
    ASSERT_TRUE(eventually([&] { return phaseOf(service) == Phase::failed; }));
    const auto files = service->featureCoordinator().snapshot().files;
    EXPECT_EQ(files.kind.kind, FileMessageKind::Case::receiveFailed);
    EXPECT_EQ(files.kind.reason, FileEndReason::connectionLost);
}

TEST_F(FileTransferEndToEnd, AnOfferNobodyAnswersIsWithdrawnWithItsCauseOnBothSides) {
    clientFileOfferTimeout = 3.0;
    ASSERT_NO_FATAL_FAILURE(pair());
    ASSERT_EQ(client->sendFilesResult({source("unanswered.txt", randomBytes(100, 8))}, std::nullopt).kind,
              Result::sent);
    ASSERT_TRUE(eventually([&] { return offerWaits(service); }));
    // Nobody answers: the sender gives up and says why, and the receiver's prompt goes.
    ASSERT_TRUE(eventually([&] { return phaseOf(client) == Phase::failed; }, std::chrono::seconds(30)));
    const auto sent = client->featureCoordinator().snapshot().files.kind;
    EXPECT_EQ(sent.kind, FileMessageKind::Case::sendFailed);
    EXPECT_EQ(sent.reason, FileEndReason::offerExpired);
    ASSERT_TRUE(eventually([&] { return phaseOf(service) == Phase::cancelled; }));
    const auto offered = service->featureCoordinator().snapshot().files.kind;
    EXPECT_EQ(offered.kind, FileMessageKind::Case::cancelledByPeer);
    EXPECT_EQ(offered.reason, FileEndReason::offerExpired);
    EXPECT_FALSE(service->decideFiles(true, hostRoot, std::nullopt)); // a late Accept takes nothing
    EXPECT_FALSE(fs::exists(hostRoot / "unanswered.txt"));
    // The send was released: the next offer goes out and arrives.
    ASSERT_EQ(client->sendFilesResult({source("next.txt", randomBytes(10, 9))}, std::nullopt).kind,
              Result::sent);
    EXPECT_TRUE(eventually([&] { return offerWaits(service); }));
}

// The sender's file changes after its offer: the send stops at the first chunk
// read once the change shows (its times, or its bytes against the digests taken
// before the offer) and both sides name the changed file; a rewrite that hides its
// times from a machine too busy to keep those digests is found by the receiver's
// checksum instead. Either way the workspace stays, and the next send arrives.
TEST_F(FileTransferEndToEnd, AFileChangedAfterItsOfferFailsItsTransferAloneOnBothSides) {
    ASSERT_NO_FATAL_FAILURE(pair());
    const auto gate = std::make_shared<ProgressGate>();
    service->setEventHandlers({}, {}, {}, {}, [gate](const FeatureSnapshot& features) { gate->pass(features); },
                              {}, {}, {}, {});
    constexpr std::int64_t size = 32 << 20;
    struct Case {
        const char* name;
        bool beforeAccept;   // else while it is sent, a few MiB in
        bool timesPutBack;   // the modification time restored after the write
        std::int64_t offset; // of the bytes written
    };
    const Case cases[] = {
        {"a byte written in place while it is sent", false, false, size * 3 / 4},
        {"rewritten in place with its modification time put back while it is sent", false, true, 0},
        {"a byte written in place between the offer and the accept", true, false, size - 1},
    };
    std::uint32_t seed = 20;
    for (const auto& change : cases) {
        SCOPED_TRACE(change.name);
        auto bytes = randomBytes(size, ++seed);
        const auto path = source("changing.bin", bytes);
        ASSERT_TRUE(pastLastChange(path));
        struct stat before {};
        ASSERT_EQ(::stat(path.c_str(), &before), 0);
        const auto changeFile = [&] {
            bytes[static_cast<std::size_t>(change.offset) + (change.timesPutBack ? size / 2 : 0)] ^= 0x5A;
            if (change.timesPutBack) {
                writeInPlace(path, 0, bytes);
                const timespec times[2] = {before.st_atim, before.st_mtim};
                ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
            } else {
                writeInPlace(path, change.offset, Bytes{bytes[static_cast<std::size_t>(change.offset)]});
            }
        };
        ASSERT_TRUE(eventually([&] { return client->sendFilesResult({path}, std::nullopt).kind == Result::sent; }));
        ASSERT_TRUE(eventually([&] { return offerWaits(service); }));
        if (change.beforeAccept) {
            ASSERT_NO_FATAL_FAILURE(changeFile());
            ASSERT_TRUE(service->decideFiles(true, hostRoot, std::nullopt));
        } else {
            gate->arm();
            ASSERT_TRUE(service->decideFiles(true, hostRoot, std::nullopt));
            ASSERT_TRUE(eventually([&] { return gate->held(); }));
            changeFile();
            gate->release();
            ASSERT_FALSE(HasFatalFailure());
        }
        ASSERT_TRUE(eventually([&] { return phaseOf(client) == Phase::failed; }, std::chrono::seconds(60)));
        ASSERT_TRUE(eventually(
            [&] { return phaseOf(service) == Phase::cancelled || phaseOf(service) == Phase::failed; }));
        const auto sent = client->featureCoordinator().snapshot().files;
        const auto received = service->featureCoordinator().snapshot().files;
        if (sent.kind.kind == FileMessageKind::Case::sendFailed) {
            EXPECT_EQ(sent.kind.reason, FileEndReason::sourceChanged);
            EXPECT_EQ(received.kind.kind, FileMessageKind::Case::cancelledByPeer);
            EXPECT_EQ(received.kind.reason, FileEndReason::sourceChanged);
        } else {
            EXPECT_TRUE(change.timesPutBack) << "only a hidden change may reach the receiver's checksum";
            EXPECT_EQ(sent.kind.kind, FileMessageKind::Case::verificationFailed);
            EXPECT_EQ(sent.kind.reason, FileEndReason::checksumMismatch);
            EXPECT_EQ(received.kind.kind, FileMessageKind::Case::receiveFailed);
            EXPECT_EQ(received.kind.reason, FileEndReason::checksumMismatch);
        }
        if (change.beforeAccept) {
            EXPECT_EQ(received.percent, 0.0); // stopped before its first chunk
        }
        EXPECT_EQ(clientCoordinator->current().status, Status::active);
        EXPECT_EQ(coordinator->current().status, Status::active);
        expectNothingLeftOnTheHostNamed("changing.bin");
    }
    // The channel never failed: nothing was refused as a broken frame, and the next send arrives.
    EXPECT_TRUE(rows("workspace", "frame").empty());
    ASSERT_NO_FATAL_FAILURE(transfer(client, service, hostRoot, {{"next.bin", randomBytes(300'000, 40)}}));
}

// A chunk whose digest is not its bytes' (a digest kept before the offer replaced
// with another, as a sender that hashed stale bytes would send): the receiver fails
// that transfer with the checksum failure, never the channel.
TEST_F(FileTransferEndToEnd, AChunkThatDoesNotMatchItsDigestFailsItsTransferNotTheChannel) {
    ASSERT_NO_FATAL_FAILURE(pair());
    const auto bytes = randomBytes(1 << 20, 30);
    const auto path = source("wrong.bin", bytes);
    ASSERT_EQ(client->sendFilesResult({path}, std::nullopt).kind, Result::sent);
    ASSERT_TRUE(eventually([&] { return offerWaits(service); }));
    auto [send, evidence] = WorkspaceServiceTestAccess::outgoingFile(*client);
    ASSERT_TRUE(send);
    ASSERT_EQ(send->hashedSources.size(), 1u);
    // Every chunk's digest as the pass keeps it (the file is as it was hashed), chunk 5's another.
    std::string digests;
    for (std::size_t at = 0; at < bytes.size(); at += 65'536) {
        digests += at == 5 * 65'536 ? std::string(64, 'a')
                                    : hexEncodeLower(platform::sha256(ByteView(bytes.data() + at, 65'536)));
    }
    send->hashedSources[0].chunkDigests = digests;
    WorkspaceServiceTestAccess::setFiles(*client, send, nullptr, evidence);

    ASSERT_TRUE(service->decideFiles(true, hostRoot, std::nullopt));
    ASSERT_TRUE(eventually([&] { return phaseOf(service) == Phase::failed; }));
    ASSERT_TRUE(eventually([&] { return phaseOf(client) == Phase::failed; }));
    const auto received = service->featureCoordinator().snapshot().files.kind;
    EXPECT_EQ(received.kind, FileMessageKind::Case::receiveFailed);
    EXPECT_EQ(received.reason, FileEndReason::checksumMismatch);
    const auto sent = client->featureCoordinator().snapshot().files.kind;
    EXPECT_EQ(sent.kind, FileMessageKind::Case::verificationFailed);
    EXPECT_EQ(sent.reason, FileEndReason::checksumMismatch);
    const auto failed = rows("files", "receive");
    ASSERT_FALSE(failed.empty());
    EXPECT_EQ(failed.front().message, "failed");
    EXPECT_TRUE(rows("workspace", "frame").empty());
    EXPECT_EQ(clientCoordinator->current().status, Status::active);
    EXPECT_EQ(coordinator->current().status, Status::active);
    expectNothingLeftOnTheHostNamed("wrong.bin");
    ASSERT_NO_FATAL_FAILURE(transfer(client, service, hostRoot, {{"right.bin", randomBytes(200'000, 31)}}));
}

// A receive folder on a small memory-backed file system that the test script
// mounted in a private mount namespace: the disk fills up mid-transfer.
TEST_F(FileTransferEndToEnd, ADiskThatFillsUpMidTransferLeavesNothingBehindInSmallTmpfs) {
    const char* mount = std::getenv("QUANDREL_SMALL_TMPFS");
    ASSERT_NE(mount, nullptr) << "run through scripts/run-in-small-tmpfs";
    fileReceive.volumes = &plenty; // the free-space check passes, so the writes themselves fail
    hostRoot = fs::path(mount) / "downloads";
    ASSERT_NO_FATAL_FAILURE(pair());
    const auto path = source("large.bin", randomBytes(6 << 20, 9));
    ASSERT_EQ(client->sendFilesResult({path}, std::nullopt).kind, Result::sent);
    ASSERT_TRUE(eventually([&] { return offerWaits(service); }));
    ASSERT_TRUE(service->decideFiles(true, hostRoot, std::nullopt));
    ASSERT_TRUE(eventually([&] { return phaseOf(service) == Phase::failed; }, std::chrono::seconds(30)));
    EXPECT_TRUE(eventually([&] { return phaseOf(client) == Phase::failed; }));
    expectNothingLeftOnTheHost();
    // Both sides name the full disk, and the sender is free for its next send. The
    // failed phase is readable here a moment before the handler lets the send go, and a
    // refused try changes nothing, so it is tried until it goes.
    EXPECT_EQ(service->featureCoordinator().snapshot().files.kind.reason, "insufficient_space");
    EXPECT_EQ(client->featureCoordinator().snapshot().files.kind.reason, "insufficient_space");
    const auto next = source("next.bin", randomBytes(10, 3));
    EXPECT_TRUE(eventually([&] { return client->sendFilesResult({next}, std::nullopt).kind == Result::sent; }));
    bool sawFailureRow = false;
    for (const auto& row : log->events()) {
        const auto type = row.details.find("exception_type");
        sawFailureRow =
            sawFailureRow || (row.flow == "files" && row.eventName == "receive" && type != row.details.end());
    }
    EXPECT_TRUE(sawFailureRow);
}

} // namespace
} // namespace file_transfer_end_to_end_tests
} // namespace quandrel::testing
