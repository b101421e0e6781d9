#include "Platform/Crypto/Base64.hpp"
#include "Platform/Crypto/Crypto.hpp"
#include "Platform/Files/Files.hpp"
#include "Platform/Uuid/Uuid.hpp"
#include "Core/FileTransfer/FileTransferChunkValidator.hpp"
#include "Core/SecureChannelV1/SecureChannelV1ControlTransport.hpp"
#include "Workspace/FileTransfer/FileReceiveOperation.hpp"
#include "Workspace/FileTransfer/FileSendOperation.hpp"
#include "WorkspaceTests/FeatureWireTestSupport.hpp"
#include "TestSupport/TestSupport.hpp"
#include "TestSupport/ThrownError.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <tuple>

namespace file_transfer_operation_tests {
namespace {

using namespace quandrel;
using quandrel::testing::activeWorkspace;
using quandrel::testing::ownerFor;
using quandrel::testing::thrownError;
namespace fs = std::filesystem;

namespace {

using SendOperation = FileSendOperation;
using ReceiveOperation = FileReceiveOperation;
using WireError = WorkspaceWireError;

Bytes patterned(std::size_t size, std::uint8_t seed = 1) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>((i * 31 + seed) & 0xFF);
    }
    return bytes;
}

void writeFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes contentsOf(const fs::path& path) {
    return platform::readFile(path);
}

// Every chunk of the send, in wire order, with the running totals the body saw.
struct Enumerated {
    std::vector<FileChunkFrame> chunks;
    std::vector<std::int64_t> totals;
};
Enumerated enumerate(const SendOperation& send) {
    Enumerated out;
    send.enumerateChunks([&](const FileChunkFrame& chunk, std::int64_t total) {
        out.chunks.push_back(chunk);
        out.totals.push_back(total);
    });
    return out;
}

class VolumeWithSpace final : public platform::VolumeSpaceProvider {
public:
    explicit VolumeWithSpace(std::uint64_t bytes) : bytes_(bytes) {}
    std::optional<std::uint64_t> availableBytes(const fs::path&) const override { return bytes_; }

private:
    std::uint64_t bytes_;
};

class FileTransferOperations : public ::testing::Test {
protected:
    quandrel::testing::TemporaryFolder folder;
    fs::path sources = folder.path() / "sources";
    fs::path receive = folder.path() / "Downloads" / "Quandrel";

    void SetUp() override { fs::create_directories(sources); }

    fs::path source(const std::string& name, const Bytes& bytes) {
        const auto path = sources / name;
        writeFile(path, bytes);
        return path;
    }
    SendOperation sendOf(const std::vector<fs::path>& urls, std::int64_t limit = 1 << 30) {
        return SendOperation::create(activeWorkspace(), "mac-host", urls, limit, [] { return true; });
    }
    std::shared_ptr<ReceiveOperation> receiverOf(const FileOfferFrame& offer,
                                                 FileReceiveEnvironment environment = {}) {
        return std::make_shared<ReceiveOperation>(offer, activeWorkspace(), receive, std::move(environment));
    }
    // Sends the files through a receive and commits them; the saved names.
    std::vector<std::string> transfer(const std::vector<fs::path>& urls,
                                      FileReceiveEnvironment environment = {}) {
        const auto send = sendOf(urls);
        auto receiver = receiverOf(send.offer, std::move(environment));
        receiver->accept();
        for (const auto& chunk : enumerate(send).chunks) {
            receiver->receive(chunk);
        }
        EXPECT_TRUE(receiver->isComplete());
        return receiver->verifyAndCommit([] { return true; });
    }
    std::vector<std::string> namesIn(const fs::path& path) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(path)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

} // namespace

// ---- Send ----

TEST_F(FileTransferOperations, ASelectionOfNoneOrSeventeenFilesIsRefusedWithoutTouchingAny) {
    const std::vector<fs::path> seventeen(17, sources / "missing.txt");
    EXPECT_EQ(thrownError<FileSelectionFailure>([&] { sendOf({}); }), FileSelectionFailure::count(0, 16));
    EXPECT_EQ(thrownError<FileSelectionFailure>([&] { sendOf(seventeen); }),
              FileSelectionFailure::count(17, 16));
}

TEST_F(FileTransferOperations, AFolderOrALinkIsRefusedBeforeAnyFileIsHashed) {
    const auto file = source("a.txt", patterned(10));
    fs::create_directory(sources / "folder");
    fs::create_symlink(file, sources / "link.txt");
    for (const auto& odd : {sources / "folder", sources / "link.txt"}) {
        int asked = 0;
        const auto error = thrownError<WireError>([&] {
            SendOperation::create(activeWorkspace(), "mac-host", {file, odd}, 1 << 20, [&] {
                ++asked;
                return true;
            });
        });
        EXPECT_EQ(error, WireError::malformed("Only regular files can be sent.")) << odd;
        EXPECT_EQ(asked, 0) << odd;
    }
    EXPECT_THROW(sendOf({sources / "missing.txt"}), platform::FileError);
}

TEST_F(FileTransferOperations, TheByteLimitHoldsForEachFileAndForTheSum) {
    const auto ten = source("ten.bin", patterned(10));
    const auto seven = source("seven.bin", patterned(7));
    EXPECT_NO_THROW(sendOf({ten}, 10));
    EXPECT_EQ(thrownError<FileSelectionFailure>([&] { sendOf({ten}, 9); }), FileSelectionFailure::size(9));
    EXPECT_NO_THROW(sendOf({ten, seven}, 17));
    EXPECT_EQ(thrownError<FileSelectionFailure>([&] {
                  sendOf({ten, seven}, 16);
              }),
              FileSelectionFailure::size(16));
}

TEST_F(FileTransferOperations, AnOfferDescribesTheFilesAndItsIdentifierIsFileAndALowerCaseUuid) {
    const auto path = source("notes.txt", patterned(20));
    const auto send = sendOf({path});
    EXPECT_EQ(send.owner.operationID().size(), 41u);
    EXPECT_EQ(send.owner.operationID().rfind("file-", 0), 0u);
    EXPECT_TRUE(platform::Uuid::parse(send.owner.operationID().substr(5)));
    EXPECT_EQ(send.owner.operationID(), send.offer.operationID);
    for (const char c : send.owner.operationID()) {
        EXPECT_FALSE(c >= 'A' && c <= 'Z');
    }
    ASSERT_EQ(send.offer.items.size(), 1u);
    const auto& item = send.offer.items[0];
    EXPECT_EQ(item.fileName, "notes.txt");
    EXPECT_EQ(item.fileSize, 20);
    EXPECT_EQ(item.sha256, FileTransferChunkValidator::sha256Hex(patterned(20)));
    EXPECT_FALSE(item.mimeType);
    EXPECT_EQ(item.modifiedAtUTC, FileModifiedTime::read(path));

    int asked = 0;
    EXPECT_EQ(thrownError<FileTransferFileError>([&] {
                  SendOperation::create(activeWorkspace(), "mac-host", {path}, 1 << 20,
                                        [&] { return ++asked < 2; });
              }),
              FileTransferFileError::cancelled());
}

TEST_F(FileTransferOperations, ChunksCoverEachFileIn64KiBPiecesWithRunningTotals) {
    const auto empty = source("empty", {});
    const auto big = source("big.bin", patterned(65'537));
    const auto send = sendOf({empty, big});
    const auto out = enumerate(send);
    ASSERT_EQ(out.chunks.size(), 3u);
    EXPECT_EQ(out.totals, (std::vector<std::int64_t>{0, 65'536, 65'537}));
    const auto& zero = out.chunks[0];
    EXPECT_EQ(std::tie(zero.itemIndex, zero.chunkIndex, zero.offset, zero.length, zero.totalChunks),
              std::make_tuple(0, 0, 0, 0, 1));
    EXPECT_EQ(zero.sha256, FileTransferChunkValidator::sha256Hex({}));
    EXPECT_EQ(std::tie(out.chunks[1].itemIndex, out.chunks[1].offset, out.chunks[1].length,
                       out.chunks[1].totalChunks),
              std::make_tuple(1, 0, 65'536, 2));
    EXPECT_EQ(std::tie(out.chunks[2].chunkIndex, out.chunks[2].offset, out.chunks[2].length),
              std::make_tuple(1, 65'536, 1));
    EXPECT_TRUE(out.chunks[2].payloadBase64.empty());
    EXPECT_EQ(out.chunks[2].rawPayload, Bytes{patterned(65'537)[65'536]});

    const auto two = enumerate(sendOf({source("a", patterned(10)), source("b", patterned(20))}));
    EXPECT_EQ(two.totals, (std::vector<std::int64_t>{10, 30}));
    EXPECT_EQ(two.chunks[1].itemIndex, 1);
    EXPECT_EQ(two.chunks[1].chunkIndex, 0);

    for (const auto& table : std::vector<std::pair<std::int64_t, std::int64_t>>{
             {0, 1}, {1, 1}, {65'536, 1}, {65'537, 2}, {1 << 30, 16'384}}) {
        EXPECT_EQ(SendOperation::expectedChunkCount(table.first), table.second) << table.first;
        EXPECT_EQ(ReceiveOperation::expectedChunkCount(table.first), table.second) << table.first;
    }
}

TEST_F(FileTransferOperations, AFileTruncatedAfterHashingIsSentShortThenRefused) {
    const auto path = source("shrinks.bin", patterned(70'000));
    const auto send = sendOf({path});
    ::truncate(path.c_str(), 100);
    std::vector<std::int64_t> lengths;
    EXPECT_EQ(thrownError<WireError>([&] {
                  send.enumerateChunks(
                      [&](const auto& chunk, std::int64_t) { lengths.push_back(chunk.length); });
              }),
              WireError::malformed("File payload size changed."));
    EXPECT_EQ(lengths, (std::vector<std::int64_t>{100, 0}));
}

// ---- Receive ----

TEST_F(FileTransferOperations, ReceivedFilesAreStagedThenVerifiedAndCommittedByteForByte) {
    const auto a = patterned(65'537, 3);
    const auto send = sendOf({source("a.bin", a), source("empty.txt", {})});
    auto receiver = receiverOf(send.offer);
    receiver->accept();

    const auto staging = receive / ".staging" / send.offer.operationID;
    EXPECT_EQ(receiver->stagingRoot(), staging);
    EXPECT_EQ(namesIn(staging), (std::vector<std::string>{"0.part", "1.part"}));
    struct stat status {};
    ASSERT_EQ(::stat(staging.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((staging / "0.part").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    std::vector<std::int64_t> totals;
    for (const auto& chunk : enumerate(send).chunks) {
        EXPECT_FALSE(receiver->isComplete());
        totals.push_back(receiver->receive(chunk));
    }
    EXPECT_EQ(totals, (std::vector<std::int64_t>{65'536, 65'537, 65'537}));
    ASSERT_TRUE(receiver->isComplete());
    // No partial file is visible under a final name before the commit.
    EXPECT_EQ(namesIn(receive), (std::vector<std::string>{".staging"}));

    EXPECT_EQ(receiver->verifyAndCommit([] { return true; }),
              (std::vector<std::string>{"a.bin", "empty.txt"}));
    EXPECT_EQ(contentsOf(receive / "a.bin"), a);
    EXPECT_EQ(contentsOf(receive / "empty.txt"), Bytes{});
    EXPECT_EQ(namesIn(receive / ".staging"), std::vector<std::string>{});
    EXPECT_EQ(
        receiver->verifiedFiles().at(0),
        (FileVerification{"a.bin", "a.bin", 65'537, FileTransferChunkValidator::sha256Hex(a)}));
    EXPECT_EQ(receiver->receivedFiles().at(1), ReceivedFile(receive / "empty.txt", 0));
    EXPECT_EQ(FileModifiedTime::read(receive / "a.bin"), send.offer.items[0].modifiedAtUTC);

    // A second commit, and a cleanup after the commit, change nothing.
    EXPECT_EQ(thrownError<WireError>([&] { receiver->verifyAndCommit([] { return true; }); }),
              WireError::malformed("File payload is incomplete."));
    receiver->cleanup();
    EXPECT_EQ(contentsOf(receive / "a.bin"), a);
    EXPECT_EQ(namesIn(receive), (std::vector<std::string>{".staging", "a.bin", "empty.txt"}));
}

TEST_F(FileTransferOperations, AcceptNeedsTheTotalPlus64MiBFree) {
    const auto send = sendOf({source("a.bin", patterned(1000))});
    const std::uint64_t needed = 1000 + 67'108'864;
    VolumeWithSpace enough(needed);
    FileReceiveEnvironment fits;
    fits.volumes = &enough;
    EXPECT_NO_THROW(receiverOf(send.offer, fits)->accept());

    VolumeWithSpace short1(needed - 1);
    FileReceiveEnvironment tight;
    tight.volumes = &short1;
    auto receiver = receiverOf(send.offer, tight);
    EXPECT_EQ(thrownError<FileTransferFileError>([&] { receiver->accept(); }),
              FileTransferFileError::fileWriteOutOfSpace());
    receiver->cleanup();
    EXPECT_FALSE(fs::exists(receiver->stagingRoot()));
}

TEST_F(FileTransferOperations, AnythingButTheNextExactChunkIsStaleAndWritesNothing) {
    const auto bytes = patterned(65'536);
    const auto send = sendOf({source("a.bin", bytes)});
    auto receiver = receiverOf(send.offer);
    const auto chunk = enumerate(send).chunks.at(0);
    const auto stale = WireError::stale("File chunk is out of order or stale.");
    EXPECT_EQ(thrownError<WireError>([&] { receiver->receive(chunk); }), stale); // not accepted yet
    receiver->accept();
    EXPECT_THROW(receiver->accept(), WireError);

    struct Case {
        const char* name;
        std::function<void(FileChunkFrame&)> change;
    };
    const std::vector<Case> cases = {
        {"another operation", [](auto& c) { c.operationID = "file-other"; }},
        {"another session", [](auto& c) { c.sessionID = "workspace-2"; }},
        {"another connection", [](auto& c) { c.connectionInstanceID = "connection-2"; }},
        {"item out of range", [](auto& c) { c.itemIndex = 1; }},
        {"wrong total", [](auto& c) { c.totalChunks = 2; }},
        {"wrong offset", [](auto& c) { c.offset = 1; }},
        {"wrong index", [](auto& c) { c.chunkIndex = 1; }},
        {"wrong digest", [](auto& c) { c.sha256 = std::string(64, '0'); }},
        {"length not the payload's", [](auto& c) { c.length = 65'535; }},
        {"short payload",
         [](auto& c) {
             c.rawPayload->pop_back();
             c.length = 65'535;
             c.sha256 = FileTransferChunkValidator::sha256Hex(*c.rawPayload);
         }},
        {"bad base64",
         [](auto& c) {
             c.rawPayload.reset();
             c.payloadBase64 = "!!";
         }},
    };
    for (const auto& test : cases) {
        auto changed = chunk;
        test.change(changed);
        EXPECT_EQ(thrownError<WireError>([&] { receiver->receive(changed); }), stale) << test.name;
    }
    EXPECT_EQ(fs::file_size(receiver->stagingRoot() / "0.part"), 0u);

    // The raw bytes win over any base64; the same chunk again is stale and written once.
    auto raw = chunk;
    raw.payloadBase64 = "not base64 at all";
    EXPECT_EQ(receiver->receive(raw), 65'536);
    EXPECT_EQ(thrownError<WireError>([&] { receiver->receive(raw); }), stale);
    // A second chunk of one byte for a 64 KiB item is stale too.
    FileChunkFrame extra(send.owner, 0, 1, 65'536, 1, Bytes{7});
    EXPECT_EQ(thrownError<WireError>([&] { receiver->receive(extra); }), stale);
    EXPECT_EQ(fs::file_size(receiver->stagingRoot() / "0.part"), 65'536u);
    EXPECT_EQ(receiver->verifyAndCommit([] { return true; }), std::vector<std::string>{"a.bin"});
    EXPECT_EQ(contentsOf(receive / "a.bin"), bytes);
}

TEST_F(FileTransferOperations, AChunkSentAsBase64IsReceivedLikeRawBytes) {
    const auto bytes = patterned(300);
    const auto send = sendOf({source("a.bin", bytes)});
    auto receiver = receiverOf(send.offer);
    receiver->accept();
    auto chunk = enumerate(send).chunks.at(0);
    chunk.payloadBase64 = platform::base64Encode(*chunk.rawPayload);
    chunk.rawPayload.reset();
    EXPECT_EQ(receiver->receive(chunk), 300);
    EXPECT_EQ(receiver->verifyAndCommit({}), std::vector<std::string>{"a.bin"});
}

TEST_F(FileTransferOperations, AChunkFromACheckedPacketIsWrittenFromThatPacketOnlyWhenItsDigestHolds) {
    const auto bytes = patterned(2 * 65'536);
    const auto send = sendOf({source("a.bin", bytes)});
    auto receiver = receiverOf(send.offer);
    receiver->accept();
    const auto chunks = enumerate(send).chunks;
    const auto stale = WireError::stale("File chunk is out of order or stale.");

    // One byte flipped where the digest memory's quick key does not look, right
    // after the true bytes were hashed: the check reads the bytes it keeps, so the
    // packet carries their own digest and the chunk is refused, not the frame.
    const Bytes packet = chunks.at(0).binaryPacket();
    const auto checked = WorkspaceFileBinaryCodec::checkPacket(packet);
    Bytes tampered = packet;
    tampered[packet.size() - 65'536 + 100] ^= 0x01;
    const auto tamperedChunk =
        FileChunkFrame::fromCheckedPacket(WorkspaceFileBinaryCodec::checkPacket(tampered));
    EXPECT_FALSE(tamperedChunk.rawMatchesSha256());
    EXPECT_EQ(thrownError<WireError>([&] { receiver->receive(tamperedChunk); }), stale);
    EXPECT_THROW(WorkspaceFileBinaryCodec::check(tampered), SecureChannelV1TransportFailure);

    const auto first = FileChunkFrame::fromCheckedPacket(checked);
    EXPECT_FALSE(first.rawPayload);
    // The sender's own metadata form is read without an object, into the frame the
    // general reader makes of the same metadata with one more key.
    ASSERT_TRUE(checked->fields);
    auto extended = checked->fields->toJson();
    extended["note"] = "another sender's";
    auto general = FileChunkFrame::fromCheckedPacket(
        WorkspaceFileBinaryCodec::checkPacket(WorkspaceFileBinaryCodec::pack(extended, *first.rawView())));
    ASSERT_FALSE(general.packet->fields);
    general.packet = first.packet;
    EXPECT_EQ(general, first);
    // A digest text that does not name the packet's bytes is refused, and nothing is written.
    auto wrongDigest = first;
    wrongDigest.sha256 = hexEncodeLower(platform::sha256(patterned(65'536, 2)));
    EXPECT_EQ(thrownError<WireError>([&] { receiver->receive(wrongDigest); }), stale);
    auto shortened = first;
    shortened.length = 65'535;
    EXPECT_EQ(thrownError<WireError>([&] { receiver->receive(shortened); }), stale);
    EXPECT_EQ(fs::file_size(receiver->stagingRoot() / "0.part"), 0u);

    // The letter case of the digest text does not matter; the bytes are the packet's.
    auto upper = first;
    std::transform(upper.sha256.begin(), upper.sha256.end(), upper.sha256.begin(),
                   [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
    EXPECT_EQ(receiver->receive(upper), 65'536);
    EXPECT_EQ(receiver->receive(FileChunkFrame::fromCheckedPacket(
                  WorkspaceFileBinaryCodec::checkPacket(chunks.at(1).binaryPacket()))),
              2 * 65'536);
    EXPECT_EQ(receiver->verifyAndCommit([] { return true; }), std::vector<std::string>{"a.bin"});
    EXPECT_EQ(contentsOf(receive / "a.bin"), bytes);
}

TEST_F(FileTransferOperations, AfterCleanupEveryStepIsCancelledAndTheStagingFolderIsGone) {
    const auto send = sendOf({source("a.bin", patterned(10))});
    auto receiver = receiverOf(send.offer);
    receiver->accept();
    const auto chunk = enumerate(send).chunks.at(0);
    receiver->receive(chunk);
    receiver->cleanup();
    EXPECT_FALSE(fs::exists(receiver->stagingRoot()));
    EXPECT_TRUE(fs::exists(receive / ".staging"));
    EXPECT_FALSE(receiver->isComplete());
    const auto cancelled = FileTransferFileError::cancelled();
    EXPECT_EQ(thrownError<FileTransferFileError>([&] { receiver->receive(chunk); }), cancelled);
    EXPECT_EQ(thrownError<FileTransferFileError>([&] { receiver->accept(); }), cancelled);
    EXPECT_EQ(thrownError<FileTransferFileError>([&] { receiver->verifyAndCommit({}); }), cancelled);
}

TEST_F(FileTransferOperations, CleanupDuringVerificationReturnsAtOnceAndTheStagingGoesAfterwards) {
    const auto send = sendOf({source("big.bin", patterned(4 * 65'536))});
    auto receiver = receiverOf(send.offer);
    receiver->accept();
    for (const auto& chunk : enumerate(send).chunks) {
        receiver->receive(chunk);
    }
    std::promise<void> hashing;
    std::promise<void> cleanedUp;
    auto cleanedUpFuture = cleanedUp.get_future().share();
    int asked = 0; // only on the verifying thread
    auto verification = std::async(std::launch::async, [&] {
        return thrownError<FileTransferFileError>([&] {
            receiver->verifyAndCommit([&] {
                if (++asked == 1) {
                    return true; // the check before any work
                }
                if (asked == 2) {
                    hashing.set_value(); // after the first 64 KiB read, with the lock held
                }
                cleanedUpFuture.wait();
                return true;
            });
        });
    });
    hashing.get_future().wait();
    auto cleanup = std::async(std::launch::async, [&] { receiver->cleanup(); });
    EXPECT_EQ(cleanup.wait_for(std::chrono::seconds(20)),
              std::future_status::ready);             // did not wait for the lock
    EXPECT_TRUE(fs::exists(receiver->stagingRoot())); // the running step still holds it
    cleanedUp.set_value();
    EXPECT_EQ(verification.get(), FileTransferFileError::cancelled());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (fs::exists(receiver->stagingRoot()) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(fs::exists(receiver->stagingRoot()));
    EXPECT_EQ(namesIn(receive), (std::vector<std::string>{".staging"}));
}

TEST_F(FileTransferOperations, OneWrongDigestMovesNothing) {
    const auto send = sendOf({source("a.bin", patterned(10)), source("b.bin", patterned(20))});
    auto offer = send.offer;
    offer.items[1].sha256 = std::string(64, 'A');
    auto receiver = receiverOf(offer);
    receiver->accept();
    for (const auto& chunk : enumerate(send).chunks) {
        receiver->receive(chunk);
    }
    EXPECT_EQ(thrownError<WireError>([&] { receiver->verifyAndCommit({}); }),
              WireError::malformed("File checksum verification failed."));
    EXPECT_EQ(namesIn(receive), (std::vector<std::string>{".staging"}));
    receiver->cleanup();
    EXPECT_EQ(namesIn(receive / ".staging"), std::vector<std::string>{});
}

TEST_F(FileTransferOperations, AnOfferWithoutItemsMakesOnlyTheStagingFolder) {
    FileOfferFrame offer = sendOf({source("a.bin", patterned(1))}).offer;
    offer.items.clear();
    offer.totalBytes = 0;
    auto receiver = receiverOf(offer);
    receiver->accept();
    EXPECT_EQ(namesIn(receiver->stagingRoot()), std::vector<std::string>{});
    EXPECT_TRUE(receiver->isComplete());
    EXPECT_EQ(receiver->verifyAndCommit({}), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(receiver->stagingRoot()));
}

// ---- Names ----

TEST_F(FileTransferOperations, ATakenNameGetsTheFirstFreeNumberBeforeItsExtension) {
    struct Case {
        std::string name;
        std::string second;
    };
    for (const auto& test : std::vector<Case>{{"photo.jpg", "photo (2).jpg"},
                                              {"archive.tar.gz", "archive.tar (2).gz"},
                                              {"README", "README (2)"},
                                              {".profile", ".profile (2)"}}) {
        const auto path = source(test.name, patterned(5));
        EXPECT_EQ(transfer({path}), std::vector<std::string>{test.name});
        EXPECT_EQ(transfer({path}), std::vector<std::string>{test.second});
    }
    const auto notes = source("notes.txt", patterned(3));
    writeFile(receive / "notes (2).txt", {});
    transfer({notes});
    EXPECT_EQ(transfer({notes}), std::vector<std::string>{"notes (3).txt"});
}

TEST_F(FileTransferOperations, AFileThatAppearsAtTheChosenNameIsNeverReplaced) {
    const auto path = source("notes.txt", patterned(40));
    fs::create_directories(receive);
    const Bytes existing = patterned(7, 9);
    // The probe reports every name free, as if the file came just after it looked.
    FileReceiveEnvironment racing;
    racing.nameTaken = [](int, const std::string&) { return false; };
    const auto send = sendOf({path});
    auto receiver = receiverOf(send.offer, racing);
    receiver->accept();
    for (const auto& chunk : enumerate(send).chunks) {
        receiver->receive(chunk);
    }
    writeFile(receive / "notes.txt", existing);
    const auto error = thrownError<platform::FileError>([&] { receiver->verifyAndCommit({}); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, EEXIST);
    EXPECT_EQ(contentsOf(receive / "notes.txt"), existing);
    EXPECT_EQ(namesIn(receive), (std::vector<std::string>{".staging", "notes.txt"}));
}

TEST_F(FileTransferOperations, PlantedLinksAreNeitherFollowedNorReplaced) {
    const auto outside = folder.path() / "outside";
    fs::create_directories(outside);
    const auto victim = outside / "victim.txt";
    writeFile(victim, patterned(4, 5));
    const auto path = source("photo.jpg", patterned(50));

    // A link at the target name is a taken name: it stays, and so does what it points at.
    fs::create_directories(receive);
    fs::create_symlink(victim, receive / "photo.jpg");
    EXPECT_EQ(transfer({path}), std::vector<std::string>{"photo (2).jpg"});
    EXPECT_TRUE(fs::is_symlink(receive / "photo.jpg"));
    EXPECT_EQ(contentsOf(victim), patterned(4, 5));

    // A link at the staging folder, or at the operation's folder, refuses the receive.
    const auto planted = folder.path() / "planted";
    fs::create_directories(planted / "Quandrel");
    fs::create_symlink(outside, planted / "Quandrel" / ".staging");
    const auto send = sendOf({path});
    auto viaStaging = std::make_shared<ReceiveOperation>(send.offer, activeWorkspace(), planted / "Quandrel");
    EXPECT_THROW(viaStaging->accept(), platform::FileError);
    viaStaging->cleanup();

    fs::create_directories(receive / ".staging");
    fs::create_symlink(outside, receive / ".staging" / send.offer.operationID);
    auto viaOperation = receiverOf(send.offer);
    EXPECT_THROW(viaOperation->accept(), platform::FileError);
    viaOperation->cleanup();
    EXPECT_EQ(namesIn(outside), std::vector<std::string>{"victim.txt"});
    EXPECT_EQ(contentsOf(victim), patterned(4, 5));
}

TEST_F(FileTransferOperations, ANameThatCouldLeaveTheReceiveFolderIsRefusedBeforeAnythingIsMade) {
    auto offer = sendOf({source("a.bin", patterned(3))}).offer;
    for (const auto& name :
         std::vector<std::string>{"../escape.bin", "..", "sub/a.bin", std::string("a\0b", 3)}) {
        offer.items[0].fileName = name;
        auto receiver = receiverOf(offer);
        EXPECT_EQ(thrownError<WireError>([&] { receiver->accept(); }),
                  WireError::malformed("File offer failed validation."))
            << name;
    }
    EXPECT_FALSE(fs::exists(receive));
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"sources"}));
}

TEST_F(FileTransferOperations, LongCollidingNamesAreShortenedAtACharacterBoundaryToFit) {
    // 250 bytes of two-byte characters, then ".txt": 254 bytes.
    std::string base;
    for (int i = 0; i < 125; ++i) {
        base += "\xC3\xA9";
    }
    const std::string name = base + ".txt";
    ASSERT_EQ(name.size(), 254u);
    EXPECT_EQ(ReceiveOperation::candidateName("photo.jpg", 2), "photo (2).jpg");
    for (const int n : {2, 10, 9999, 0}) {
        const auto candidate =
            ReceiveOperation::candidateName(name, n, "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
        EXPECT_LE(candidate.size(), 255u) << n;
        // Valid UTF-8 throughout: no two-byte character was cut in half.
        const auto stem = n == 0 ? candidate.substr(37, candidate.size() - 37 - 4)
                                 : candidate.substr(0, candidate.find(" ("));
        EXPECT_EQ(stem.size() % 2, 0u) << n;
        EXPECT_EQ(candidate.substr(candidate.size() - 4), ".txt") << n;
    }

    const auto path = source(name, patterned(12));
    EXPECT_EQ(transfer({path}), std::vector<std::string>{name}); // no suffix needed: unchanged
    const auto second = transfer({path});
    ASSERT_EQ(second.size(), 1u);
    EXPECT_LE(second[0].size(), 255u);
    EXPECT_EQ(second[0].substr(second[0].size() - 8), " (2).txt");
    EXPECT_EQ(contentsOf(receive / second[0]), patterned(12));
}

// ---- Reading ahead and reading back ----

namespace {

// Descriptors of this process open on anything under `folder` (removed files too).
std::size_t descriptorsUnder(const fs::path& folder) {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const auto target = fs::read_symlink(entry.path(), error).string();
        if (!error && target.rfind(folder.string() + "/", 0) == 0) {
            ++count;
        }
    }
    return count;
}

bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Waits until the coarse clock file times come from has moved on.
bool pastTheClockTick() {
    timespec then{};
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &then);
    return eventually([&] {
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
        return now.tv_sec != then.tv_sec || now.tv_nsec != then.tv_nsec;
    });
}

} // namespace

TEST_F(FileTransferOperations, ChunksReadIntoTheirPacketsAreTheFramesTheirBytesPackInto) {
    const SendOperation::PacketRoom room{12, 16};
    const auto enumeratePacked = [&](const SendOperation& send) {
        std::vector<FileChunkFrame> chunks;
        try {
            send.enumerateChunks(
                [&](FileChunkFrame& chunk, std::int64_t) { chunks.push_back(chunk); }, room);
        } catch (const WireError&) {
            // a changed size, after the same chunks as the plain enumeration
        }
        return chunks;
    };
    const auto shrinking = source("shrinking.bin", patterned(3 * 65'536, 9));
    const auto send = sendOf({source("empty", {}), source("a.bin", patterned(65'537, 4)),
                              source("b.bin", patterned(10, 6)), shrinking});
    fs::resize_file(shrinking, 65'536 + 10); // its second chunk comes short of the length expected
    std::vector<FileChunkFrame> plain;
    EXPECT_THROW(
        send.enumerateChunks([&](FileChunkFrame& chunk, std::int64_t) { plain.push_back(chunk); }),
        WireError);
    const auto packed = enumeratePacked(send);
    ASSERT_EQ(packed.size(), plain.size());
    ASSERT_EQ(packed.size(), 1u + 2u + 1u + 3u);
    for (std::size_t k = 0; k < packed.size(); ++k) {
        const auto& chunk = packed[k];
        ASSERT_TRUE(chunk.packed) << k;
        EXPECT_FALSE(chunk.rawPayload) << k;
        EXPECT_EQ(std::tie(chunk.itemIndex, chunk.chunkIndex, chunk.offset, chunk.length, chunk.totalChunks,
                           chunk.sha256, chunk.operationID),
                  std::tie(plain[k].itemIndex, plain[k].chunkIndex, plain[k].offset, plain[k].length,
                           plain[k].totalChunks, plain[k].sha256, plain[k].operationID))
            << k;
        EXPECT_EQ(chunk.binaryPacket(), plain[k].binaryPacket()) << k; // the wire bytes
        EXPECT_EQ(chunk.payload(), plain[k].rawPayload) << k;
        EXPECT_EQ(std::make_pair(chunk.packed->roomBefore(), chunk.packed->roomAfter()),
                  std::make_pair(room.before, room.after))
            << k;
    }

    // A receiver takes them as it takes any chunk, and a packet's bytes are judged where they lie.
    const auto whole = sendOf({source("c.bin", patterned(2 * 65'536 + 3, 2))});
    auto receiver = receiverOf(whole.offer);
    receiver->accept();
    auto chunks = enumeratePacked(whole);
    ASSERT_EQ(chunks.size(), 3u);
    auto tampered = chunks[1];
    tampered.sha256 = chunks[0].sha256;
    EXPECT_THROW(receiver->receive(tampered), std::exception);
    for (const auto& chunk : chunks) {
        receiver->receive(chunk);
    }
    EXPECT_EQ(receiver->verifyAndCommit([] { return true; }), (std::vector<std::string>{"c.bin"}));
    EXPECT_EQ(contentsOf(receive / "c.bin"), patterned(2 * 65'536 + 3, 2));
}

TEST_F(FileTransferOperations, ReadAheadKeepsWireOrderAndStopsWithTheBodyOrTheFirstError) {
    const auto firstBytes = patterned(20 * 65'536 + 5, 5);
    const auto first = source("first.bin", firstBytes);
    const auto second = source("second.bin", patterned(10));
    const auto send = sendOf({first, second});

    // Every chunk in order, with the digest of exactly its own bytes.
    const auto all = enumerate(send);
    ASSERT_EQ(all.chunks.size(), 22u);
    for (std::size_t k = 0; k < 21; ++k) {
        const auto& chunk = all.chunks[k];
        const auto begin = firstBytes.begin() + static_cast<std::ptrdiff_t>(k * 65'536);
        const Bytes expected(begin, begin + chunk.length);
        ASSERT_EQ(std::tie(chunk.itemIndex, chunk.chunkIndex, chunk.offset),
                  std::make_tuple(std::int64_t{0}, static_cast<std::int64_t>(k),
                                  static_cast<std::int64_t>(k * 65'536)));
        ASSERT_EQ(chunk.rawPayload, expected) << k;
        ASSERT_EQ(chunk.sha256, hexEncodeLower(platform::sha256(expected))) << k;
    }

    // A body that throws ends it: its error passes on, no file stays open.
    struct Stop {};
    std::vector<std::int64_t> seen;
    EXPECT_THROW(send.enumerateChunks([&](const FileChunkFrame& chunk, std::int64_t) {
        seen.push_back(chunk.chunkIndex);
        if (seen.size() == 3) {
            throw Stop{};
        }
    }),
                 Stop);
    EXPECT_EQ(seen, (std::vector<std::int64_t>{0, 1, 2}));
    EXPECT_EQ(descriptorsUnder(sources), 0u);

    // A file that shrank: what is past its new end is read from where it ends.
    const auto shrinking = source("shrinking.bin", patterned(6 * 65'536, 3));
    const auto shrunk = sendOf({shrinking});
    fs::resize_file(shrinking, 2 * 65'536 + 10);
    std::vector<std::pair<std::int64_t, std::int64_t>> pieces;
    EXPECT_EQ(thrownError<WireError>([&] {
                  shrunk.enumerateChunks([&](const FileChunkFrame& chunk, std::int64_t) {
                      pieces.emplace_back(chunk.offset, chunk.length);
                  });
              }),
              WireError::malformed("File payload size changed."));
    EXPECT_EQ(pieces,
              (std::vector<std::pair<std::int64_t, std::int64_t>>{
                  {0, 65'536}, {65'536, 65'536}, {131'072, 10}, {131'082, 0}, {131'082, 0}, {131'082, 0}}));

    // A file that cannot be read comes after every chunk of the one before it.
    fs::remove(second);
    seen.clear();
    const auto error = thrownError<platform::FileError>([&] {
        send.enumerateChunks([&](const FileChunkFrame& chunk, std::int64_t) {
            seen.push_back(chunk.itemIndex * 100 + chunk.chunkIndex);
        });
    });
    EXPECT_EQ(error, platform::FileError::posix("open", second, ENOENT));
    ASSERT_EQ(seen.size(), 21u);
    EXPECT_EQ(seen.back(), 20);
    EXPECT_EQ(descriptorsUnder(sources), 0u);
}

// Waits until the file's times lie in a tick of the clock file times come from that
// has passed, so that any later change shows in them.
void waitPastLastChange(const fs::path& path) {
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
        const auto after = [&](const timespec& time) {
            return std::tie(now.tv_sec, now.tv_nsec) > std::tie(time.tv_sec, time.tv_nsec);
        };
        if (after(status.st_ctim) && after(status.st_mtim)) {
            return;
        }
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the file clock did not move";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TEST_F(FileTransferOperations, KeptChunkDigestsStandOnlyForTheFileAsItWasHashed) {
    // The pass before the offer keeps every chunk's digest, over more than one of its blocks.
    auto bytes = patterned(20 * 65'536 + 5, 3);
    const auto path = source("a.bin", bytes);
    const auto empty = source("empty", {});
    waitPastLastChange(path);
    waitPastLastChange(empty);
    const auto send = sendOf({path, empty});
    const auto digestOf = [](const Bytes& data, std::size_t at, std::size_t n) {
        return hexEncodeLower(platform::sha256(ByteView(data.data() + at, n)));
    };
    std::string expected;
    for (std::size_t at = 0; at < bytes.size(); at += 65'536) {
        expected += digestOf(bytes, at, std::min<std::size_t>(65'536, bytes.size() - at));
    }
    ASSERT_EQ(send.hashedSources.size(), 2u);
    EXPECT_EQ(send.hashedSources[0].chunkDigests, expected);
    EXPECT_EQ(send.hashedSources[1].chunkDigests, digestOf({}, 0, 0));
    EXPECT_EQ(send.offer.items[0].sha256, digestOf(bytes, 0, bytes.size()));

    // A marked digest tells a kept digest from one hashed again.
    const std::string marker(64, 'f');
    auto marked = send;
    marked.hashedSources[0].chunkDigests.replace(0, marker.size(), marker);
    const auto packedChunks = [](const SendOperation& operation) {
        std::vector<FileChunkFrame> chunks;
        operation.enumerateChunks(
            [&](FileChunkFrame& chunk, std::int64_t) { chunks.push_back(chunk); },
            SendOperation::PacketRoom{});
        return chunks;
    };
    auto chunks = packedChunks(marked);
    ASSERT_EQ(chunks.size(), 22u);
    EXPECT_EQ(chunks[0].sha256, marker); // unchanged: nothing is hashed again
    EXPECT_EQ(chunks[1].sha256, expected.substr(64, 64));
    // Digests kept for the first chunks only (a pass that could not keep up): the rest are hashed.
    auto partial = marked;
    partial.hashedSources[0].chunkDigests.resize(64);
    const auto partly = packedChunks(partial);
    ASSERT_EQ(partly.size(), 22u);
    EXPECT_EQ(partly[0].sha256, marker);
    EXPECT_EQ(partly[20].sha256, expected.substr(20 * 64, 64));
    // A kept digest that is not its bytes' never reaches the disk.
    auto receiver = receiverOf(marked.offer);
    receiver->accept();
    EXPECT_EQ(thrownError<WireError>([&] { receiver->receive(chunks[0]); }),
              WireError::stale(std::string(ReceiveOperation::staleChunkText)));
    receiver->cleanup();

    // Its mode changed, so the change time alone moved: each chunk is judged by its
    // own bytes against its kept digest, and the file as offered arrives.
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    receiver = receiverOf(send.offer);
    receiver->accept();
    for (const auto& chunk : packedChunks(send)) {
        receiver->receive(chunk);
    }
    EXPECT_EQ(receiver->verifyAndCommit([] { return true; }), (std::vector<std::string>{"a.bin", "empty"}));
    EXPECT_EQ(contentsOf(receive / "a.bin"), bytes);

    // What a send hands out before it stops, and why it stops.
    const auto sentUntilRefused = [&](std::optional<SendOperation::PacketRoom> room) {
        std::vector<std::int64_t> handed;
        const auto error = thrownError<WireError>([&] {
            send.enumerateChunks(
                [&](FileChunkFrame& chunk, std::int64_t) { handed.push_back(chunk.chunkIndex); },
                room);
        });
        return std::make_pair(handed, error);
    };
    const std::optional changed = WireError::malformed(std::string(SendOperation::payloadChangedText));
    // Rewritten with the same size and its modification time put back: the change
    // time still moved, so the bytes are judged; the unchanged chunk 0 goes out, and
    // the send stops at chunk 1, whose bytes are not the ones offered.
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    bytes[70'000] ^= 0xFF; // in chunk 1
    writeFile(path, bytes);
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    ASSERT_EQ(std::tie(after.st_size, after.st_mtim.tv_sec, after.st_mtim.tv_nsec),
              std::tie(before.st_size, before.st_mtim.tv_sec, before.st_mtim.tv_nsec));
    for (const auto& room : {std::optional<SendOperation::PacketRoom>{}, std::optional(SendOperation::PacketRoom{})}) {
        EXPECT_EQ(sentUntilRefused(room), std::make_pair(std::vector<std::int64_t>{0}, changed));
    }
    // Written again with its times left to move: nothing goes out.
    writeFile(path, bytes);
    for (const auto& room : {std::optional<SendOperation::PacketRoom>{}, std::optional(SendOperation::PacketRoom{})}) {
        EXPECT_EQ(sentUntilRefused(room), std::make_pair(std::vector<std::int64_t>{}, changed));
    }
}

TEST_F(FileTransferOperations, AFileLongerThanThePassRingGetsItsWholeDigestAndRightChunkDigests) {
    // Ten blocks of 16 chunks and a byte: every place of the pass's ring is used again.
    const auto bytes = patterned(10 * 16 * 65'536 + 1, 4);
    const auto path = source("long.bin", bytes);
    waitPastLastChange(path);
    const auto send = sendOf({path, source("short.bin", patterned(3))});
    std::string expected;
    for (std::size_t at = 0; at < bytes.size(); at += 65'536) {
        expected += hexEncodeLower(
            platform::sha256(ByteView(bytes.data() + at, std::min<std::size_t>(65'536, bytes.size() - at))));
    }
    EXPECT_EQ(send.offer.items[0].sha256, hexEncodeLower(platform::sha256(bytes)));
    EXPECT_EQ(send.offer.items[1].sha256, hexEncodeLower(platform::sha256(patterned(3))));
    // All of them, or those of the first blocks when the chunks' helper fell behind.
    const auto& kept = send.hashedSources[0].chunkDigests;
    EXPECT_EQ(kept.size() % (16 * 64), kept.size() == expected.size() ? expected.size() % (16 * 64) : 0u);
    EXPECT_EQ(kept, expected.substr(0, kept.size()));
}

TEST_F(FileTransferOperations, APartialFileChangedAfterItWasReadBackIsReadAgainAndRefused) {
    const auto bytes = patterned(2 * 65'536 + 100, 7);
    const auto send = sendOf({source("a.bin", bytes)});
    const auto chunks = enumerate(send).chunks;
    enum class Change { flipByte, truncate, replace };
    for (const auto change : {Change::flipByte, Change::truncate, Change::replace}) {
        SCOPED_TRACE(static_cast<int>(change));
        auto receiver = receiverOf(send.offer);
        receiver->accept();
        for (const auto& chunk : chunks) {
            receiver->receive(chunk);
        }
        const auto part = receiver->stagingRoot() / "0.part";
        // The verifier has read the whole file and let go of it: only the writer is left.
        ASSERT_TRUE(eventually([&] { return descriptorsUnder(receiver->stagingRoot()) == 1; }));
        switch (change) {
        case Change::flipByte: {
            // Past the file system's clock tick of the last chunk, as any later change is.
            ASSERT_TRUE(pastTheClockTick());
            std::fstream file(part, std::ios::binary | std::ios::in | std::ios::out);
            file.seekp(70'000);
            file.put(static_cast<char>(bytes[70'000] ^ 1));
            break;
        }
        case Change::truncate:
            fs::resize_file(part, bytes.size() - 1);
            break;
        case Change::replace: {
            auto other = bytes;
            other[5] ^= 1;
            writeFile(part.string() + ".other", other);
            fs::rename(part.string() + ".other", part);
            break;
        }
        }
        if (change == Change::truncate) {
            EXPECT_EQ(thrownError<FileTransferFileError>([&] { receiver->verifyAndCommit({}); }),
                      FileTransferFileError::fileReadCorruptFile());
        } else {
            EXPECT_EQ(thrownError<WireError>([&] { receiver->verifyAndCommit({}); }),
                      WireError::malformed("File checksum verification failed."));
        }
        EXPECT_EQ(namesIn(receive), (std::vector<std::string>{".staging"}));
        receiver->cleanup();
    }
}

TEST_F(FileTransferOperations, AFalseAnswerWhileTheVerifierFinishesCancelsAndMovesNothing) {
    const auto bytes = patterned(40 * 65'536, 13);
    const auto send = sendOf({source("a.bin", bytes)});
    auto receiver = receiverOf(send.offer);
    receiver->accept();
    for (const auto& chunk : enumerate(send).chunks) {
        receiver->receive(chunk);
    }
    int asked = 0;
    EXPECT_EQ(
        thrownError<FileTransferFileError>([&] { receiver->verifyAndCommit([&] { return ++asked == 1; }); }),
        FileTransferFileError::cancelled());
    EXPECT_EQ(asked, 2); // the check before any work, then while waiting
    EXPECT_EQ(namesIn(receive), (std::vector<std::string>{".staging"}));
    // Asked again, it commits what was verified.
    EXPECT_EQ(receiver->verifyAndCommit([] { return true; }), std::vector<std::string>{"a.bin"});
    EXPECT_EQ(contentsOf(receive / "a.bin"), bytes);
}

TEST_F(FileTransferOperations, CleanupWhileChunksArriveStopsTheVerifierAndReleasesTheFiles) {
    const auto send = sendOf({source("big.bin", patterned(96 * 65'536, 11)), source("b.bin", patterned(9))});
    const auto chunks = enumerate(send).chunks;
    for (const std::size_t before : {std::size_t{0}, std::size_t{30}, chunks.size()}) {
        SCOPED_TRACE(before);
        auto receiver = receiverOf(send.offer);
        receiver->accept();
        const auto staging = receiver->stagingRoot();
        for (std::size_t k = 0; k < before; ++k) {
            receiver->receive(chunks[k]);
        }
        // From another thread while this one goes on writing.
        auto cleanup = std::async(std::launch::async, [&] { receiver->cleanup(); });
        std::size_t cancelled = 0;
        for (std::size_t k = before; k < chunks.size(); ++k) {
            try {
                receiver->receive(chunks[k]);
            } catch (const FileTransferFileError& error) {
                EXPECT_EQ(error, FileTransferFileError::cancelled());
                ++cancelled;
            }
        }
        EXPECT_EQ(cleanup.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        EXPECT_EQ(thrownError<FileTransferFileError>([&] { receiver->verifyAndCommit({}); }),
                  FileTransferFileError::cancelled());
        // Nothing keeps the removed files: the verifier closed its own descriptors.
        EXPECT_TRUE(eventually([&] { return !fs::exists(staging) && descriptorsUnder(staging) == 0; }));
        receiver.reset(); // joins the verifier
        EXPECT_EQ(namesIn(receive / ".staging"), std::vector<std::string>{});
    }
}

// Bytes this process has passed to read() and pread() so far, every thread counted.
std::int64_t bytesReadByProcess() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::int64_t value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") {
            return value;
        }
    }
    ADD_FAILURE() << "no rchar in /proc/self/io";
    return 0;
}

TEST_F(FileTransferOperations, HeldChunksAreHashedWithoutReadingTheFileAgainAndAChangeOnDiskIsStillFound) {
    const auto big = patterned(64 * 65'536 + 17, 3);
    const auto send =
        sendOf({source("big.bin", big), source("empty.bin", {}), source("small.bin", patterned(9))});
    // As they come from the connection: checked packets whose buffers the receiver may hold.
    std::vector<FileChunkFrame> chunks;
    for (const auto& chunk : enumerate(send).chunks) {
        chunks.push_back(FileChunkFrame::fromCheckedPacket(
            WorkspaceFileBinaryCodec::checkPacket(chunk.binaryPacket())));
    }
    const auto bigSize = static_cast<std::int64_t>(big.size());
    enum class Reads { nothing, some, everything }; // of the big file, to hash it
    struct Case {
        std::optional<std::size_t> held;
        Reads reads;
    };
    for (const auto& [held, reads] :
         {Case{std::nullopt, Reads::nothing}, Case{1, Reads::some}, Case{0, Reads::everything}}) {
        for (const bool changed : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "held " << (held ? std::to_string(*held) : "by default")
                                              << (changed ? ", changed on disk" : ""));
            FileReceiveEnvironment environment;
            environment.heldChunks = held;
            auto receiver = receiverOf(send.offer, std::move(environment));
            receiver->accept();
            const auto before = bytesReadByProcess();
            for (const auto& chunk : chunks) {
                receiver->receive(chunk);
            }
            if (!changed) {
                EXPECT_EQ(receiver->verifyAndCommit([] { return true; }),
                          (std::vector<std::string>{"big.bin", "empty.bin", "small.bin"}));
                const auto read = bytesReadByProcess() - before;
                if (reads == Reads::nothing) {
                    EXPECT_LT(read, 65'536);
                } else if (reads == Reads::everything) {
                    EXPECT_GE(read, bigSize);
                }
                EXPECT_EQ(contentsOf(receive / "big.bin"), big);
                for (const auto& name : {"big.bin", "empty.bin", "small.bin"}) {
                    fs::remove(receive / name);
                }
                continue;
            }
            // Past the file system's clock tick of the last chunk, as any later change is.
            ASSERT_TRUE(pastTheClockTick());
            {
                std::fstream file(receiver->stagingRoot() / "0.part",
                                  std::ios::binary | std::ios::in | std::ios::out);
                file.seekp(3 * 65'536 + 5);
                file.put(static_cast<char>(big[3 * 65'536 + 5] ^ 0x80));
            }
            EXPECT_EQ(thrownError<WireError>([&] { receiver->verifyAndCommit({}); }),
                      WireError::malformed("File checksum verification failed."));
            EXPECT_EQ(namesIn(receive), (std::vector<std::string>{".staging"}));
            receiver->cleanup();
        }
    }
}

} // namespace
} // namespace file_transfer_operation_tests
