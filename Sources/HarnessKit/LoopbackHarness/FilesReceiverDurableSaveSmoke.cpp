#include "HarnessKit/LoopbackHarness/FilesReceiverDurableSaveSmoke.hpp"

#include "Platform/Crypto/Base64.hpp"
#include "Platform/Desktop/FileManager.hpp"
#include "Platform/Files/Files.hpp"
#include "Platform/Sockets/Sockets.hpp"
#include "Platform/Text/Characters.hpp"
#include "Platform/Text/Unicode.hpp"
#include "Platform/Uuid/Uuid.hpp"
#include "Core/FileTransfer/FileTransferChunkValidator.hpp"
#include "Core/Protocol/FrameTransport.hpp"
#include "HarnessKit/LoopbackHarness/HarnessRoots.hpp"
#include "HarnessKit/LoopbackHarness/LoopbackSmokeFrame.hpp"

#include <array>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quandrel {

namespace fs = std::filesystem;
using platform::FileError;

FilesReceiverDurableSaveSmokeError
FilesReceiverDurableSaveSmokeError::invalidDurableSaveEvidence() {
    return {Case::invalidDurableSaveEvidence,
            "Apple Files receiver durable save smoke did not expose the required "
            "saved-item proof and no-save safety evidence."};
}

FilesReceiverDurableSaveSmokeError FilesReceiverDurableSaveSmokeError::persistedChecksumMismatch() {
    return {Case::persistedChecksumMismatch,
            "Persisted Apple Inbox item checksum did not match the accepted transfer payload."};
}

namespace {

[[noreturn]] void fail(const char* operation, const fs::path& path, int code = errno) {
    throw FileError::posix(operation, path, code);
}

Bytes readAll(int fd, const fs::path& path) {
    Bytes out;
    std::uint8_t buffer[65536];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("read(read back)", path);
        }
        if (count == 0) {
            return out;
        }
        out.insert(out.end(), buffer, buffer + count);
    }
}

// The hidden new file of one save; removed unless it was given its final name.
class TemporaryEntry {
public:
    TemporaryEntry(int folder, std::string name) : folder_(folder), name_(std::move(name)) {}
    ~TemporaryEntry() {
        if (!name_.empty()) {
            ::unlinkat(folder_, name_.c_str(), 0);
        }
    }
    TemporaryEntry(const TemporaryEntry&) = delete;
    TemporaryEntry& operator=(const TemporaryEntry&) = delete;
    const std::string& name() const { return name_; }
    void release() { name_.clear(); }

private:
    int folder_;
    std::string name_;
};

} // namespace

std::string DurableInboxStore::safePathComponent(std::string_view name) {
    std::string_view component = name;
    while (component.size() > 1 && component.back() == '/') {
        component.remove_suffix(1);
    }
    if (const auto slash = component.rfind('/'); slash != std::string_view::npos && component.size() > 1) {
        component.remove_prefix(slash + 1);
    }
    std::string out;
    for (const char32_t scalar : platform::unicodeScalars(component)) {
        if (platform::isAlphanumericScalar(scalar) || scalar == U'-' || scalar == U'.' || scalar == U'_') {
            platform::appendUtf8(out, scalar);
        } else {
            out += '_';
        }
    }
    const auto first = out.find_first_not_of('.');
    if (first == std::string::npos) {
        return "inbox-item";
    }
    return out.substr(first, out.find_last_not_of('.') - first + 1);
}

DurableInboxSavedItem DurableInboxStore::save(ByteView payload, std::string_view fileName,
                                                        std::string_view transferId,
                                                        std::string_view expectedSha256) const {
    const fs::path folderPath = rootURL_ / safePathComponent(transferId);
    platform::createDirectories(folderPath);
    const platform::UniqueFd folder(
        ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid()) {
        fail("open(transfer folder)", folderPath);
    }
    const std::string storedName = safePathComponent(fileName);
    const fs::path storedPath = folderPath / storedName;

    // Hidden, so a count never sees it; a name of our own, so nothing planted is written through.
    TemporaryEntry temporary(folder.get(), ".quandrel-save-" + platform::Uuid::random().lowercaseString());
    {
        const platform::UniqueFd out(::openat(folder.get(), temporary.name().c_str(),
                                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!out.valid()) {
            fail("openat(new file)", folderPath / temporary.name());
        }
        platform::writeAll(out.get(), payload, storedPath);
        if (::fsync(out.get()) != 0) {
            fail("fsync(new file)", storedPath);
        }
    }
    Bytes readBack;
    {
        const platform::UniqueFd in(
            ::openat(folder.get(), temporary.name().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!in.valid()) {
            fail("openat(read back)", storedPath);
        }
        readBack = readAll(in.get(), storedPath);
    }
    const std::string digest = FileTransferChunkValidator::sha256Hex(readBack);
    if (expectedSha256.empty() || platform::lowercased(expectedSha256) != digest) {
        throw FilesReceiverDurableSaveSmokeError::persistedChecksumMismatch();
    }

    // A later save of the same transfer and name replaces a regular file; a folder or
    // link there is not ours to replace.
    struct stat existing {};
    if (::fstatat(folder.get(), storedName.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(existing.st_mode)) {
            fail("rename(saved file is not a regular file)", storedPath, EEXIST);
        }
        if (::renameat(folder.get(), temporary.name().c_str(), folder.get(), storedName.c_str()) != 0) {
            fail("renameat(saved file)", storedPath);
        }
    } else if (errno != ENOENT) {
        fail("fstatat(saved file)", storedPath);
    } else if (::renameat2(folder.get(), temporary.name().c_str(), folder.get(), storedName.c_str(),
                           RENAME_NOREPLACE) != 0) {
        fail("renameat2(saved file)", storedPath);
    }
    temporary.release();
    ::fsync(folder.get()); // the new name survives a crash; the file is already in place either way

    struct stat stored {};
    const bool revealReady = ::fstatat(folder.get(), storedName.c_str(), &stored, AT_SYMLINK_NOFOLLOW) == 0;
    const bool openReady =
        revealReady && ::faccessat(folder.get(), storedName.c_str(), R_OK, AT_EACCESS) == 0;
    return {storedName, storedPath,  static_cast<std::int64_t>(readBack.size()),
            digest,     revealReady, openReady};
}

std::int64_t DurableInboxStore::savedItemCount() const {
    std::error_code error;
    if (!fs::exists(fs::symlink_status(rootURL_, error))) {
        return 0;
    }
    fs::recursive_directory_iterator walk(rootURL_, fs::directory_options::none, error);
    if (error) {
        return 0;
    }
    std::int64_t count = 0;
    for (; walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        if (error) {
            throw FileError::posix("readdir(inbox)", rootURL_, error.value());
        }
        const fs::path& path = walk->path();
        if (path.filename().string().starts_with('.')) {
            walk.disable_recursion_pending();
            continue;
        }
        const fs::file_status status = walk->symlink_status(error);
        if (error) {
            throw FileError::posix("lstat(inbox entry)", path, error.value());
        }
        if (fs::is_regular_file(status)) {
            ++count;
        }
    }
    if (error) {
        throw FileError::posix("readdir(inbox)", rootURL_, error.value());
    }
    return count;
}

namespace FilesReceiverDurableSaveSmoke {

namespace {

constexpr std::string_view payloadText = "hello bridge file chunk";
constexpr std::string_view sampleDigest = "5a90ecde476d502769bf7d5af1cdd9af4fd46f396e5200eda486154d1382d455";
constexpr std::string_view sessionId = "session-file-001";
constexpr std::string_view transferId = "transfer-001";

ByteView payload() {
    return ByteView(reinterpret_cast<const std::uint8_t*>(payloadText.data()), payloadText.size());
}

std::int64_t payloadLength() {
    return static_cast<std::int64_t>(payloadText.size());
}

FileTransferInit sampleOffer() {
    return {"file.transfer.init",
            std::string(sessionId),
            std::string(transferId),
            {FileTransferItem{"bridge-session-sample.txt", payloadLength(), "text/plain",
                              std::string(sampleDigest), std::nullopt}}};
}

FileTransferChunk sampleChunk() {
    // The place in the transfer is the chunk's base, so it comes first.
    return {{0, 0, 0, payloadLength(), 1, std::string(sampleDigest)},
            "file.transfer.chunk",
            std::string(sessionId),
            std::string(transferId),
            platform::base64Encode(payload())};
}

FileTransferProgressEvidence sampleProgress() {
    return {"file.transfer.progress", std::string(sessionId), std::string(transferId),
            payloadLength(),          payloadLength(),        100.0,
            payloadLength()};
}

// Out through the frame codec and back: the run goes on with the decoded copy only.
template <class Record> Record codecPass(const Record& record) {
    const FrameCodec codec;
    const Bytes payloadBytes = codec.decodePayload(codec.encodeJSON(record.toJson()));
    return Record::fromJson(platform::parseJsonObject(
        std::string_view(reinterpret_cast<const char*>(payloadBytes.data()), payloadBytes.size())));
}

bool checksumMismatchExposedSavedFile() {
    FileTransferInit offer = sampleOffer();
    offer.items.front().sha256 = std::string(64, '0');
    FileTransferReceiver receiver;
    receiver.offer(offer);
    receiver.accept();
    const std::array chunks{sampleChunk()};
    return receiver.verifyChecksum(chunks).hasSavedFile();
}

bool declinedExposedSavedFile() {
    FileTransferReceiver receiver;
    receiver.offer(sampleOffer());
    return receiver.decline("QV_TRANSFER_DECLINED").hasSavedFile();
}

bool cancelledExposedSavedFile() {
    FileTransferReceiver receiver;
    receiver.offer(sampleOffer());
    receiver.accept();
    receiver.progress(8, 23, 0);
    return receiver.cancel().hasSavedFile();
}

bool offlineFailureExposedSavedFile() {
    FileTransferReceiver receiver;
    receiver.offer(sampleOffer());
    return receiver.fail("QV_SESSION_OFFLINE", true, std::nullopt).hasSavedFile();
}

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items) {
        out += (out.empty() ? "" : ",") + item;
    }
    return out;
}

} // namespace

namespace detail {

void validate(const FilesReceiverDurableSaveSmokeResult& r) {
    const std::vector<std::string> inputTypes{"file.transfer.init", "file.transfer.chunk",
                                              "file.transfer.progress"};
    const std::vector<std::string> emittedTypes{"bridge.session.feature.ack", "file.transfer.checksum",
                                                "file.transfer.complete"};
    const auto& rows = r.completedInbox.rows;
    const bool ok = r.inputFrameTypes == inputTypes && r.emittedFrameTypes == emittedTypes &&
                    r.featureAck.accepted && r.featureAck.featureType == "file.transfer.chunk" &&
                    r.checksum.verified && r.checksum.sha256 == sampleDigest &&
                    r.complete.savedItems.size() == 1 && r.savedItemCount == 1 &&
                    r.savedItem.byteLength == payloadLength() && r.savedItem.sha256 == sampleDigest &&
                    r.savedItem.revealReady && r.savedItem.openReady && !rows.empty() &&
                    rows.front().status == FileTransferReceiverPhase::completed && rows.front().canOpen() &&
                    !r.checksumMismatchExposedSavedFile && !r.declineExposedSavedFile &&
                    !r.cancelExposedSavedFile && !r.offlineFailureExposedSavedFile;
    if (!ok) {
        throw FilesReceiverDurableSaveSmokeError::invalidDurableSaveEvidence();
    }
}

} // namespace detail

FilesReceiverDurableSaveSmokeResult run(const std::optional<std::filesystem::path>& rootURL) {
    const DurableInboxStore store(rootURL ? *rootURL
                                               : HarnessRoots::freshDefaultRoot(defaultRootFolder));
    const FileTransferInit offer = codecPass(sampleOffer());
    const FileTransferChunk chunk = codecPass(sampleChunk());
    const FileTransferProgressEvidence progress = codecPass(sampleProgress());

    FileTransferReceiver receiver;
    receiver.offer(offer);
    receiver.accept();
    FileTransferChunkValidator::validate(chunk);
    receiver.progress(progress.bytesSent, progress.totalBytes, progress.lastVerifiedOffset);
    const std::array chunks{chunk};
    receiver.verifyChecksum(chunks);
    const Bytes file = FileTransferChunkReassembler::reassemble(chunks);
    if (offer.items.empty()) {
        throw FileTransferReceiverError::invalidMessage("file.transfer.init must include at least one item.");
    }
    const FileTransferItem& item = offer.items.front();

    FilesReceiverDurableSaveSmokeResult result;
    result.savedItem = store.save(file, item.fileName, offer.transferID, item.sha256);
    const std::string savedPath = result.savedItem.path().string();
    // Answers are built only now that the file is persisted.
    result.featureAck = codecPass(FileTransferFeatureAck{"bridge.session.feature.ack", offer.sessionID,
                                                               "file.transfer.chunk", "files",
                                                               offer.transferID + ":chunk:0", true});
    result.checksum = codecPass(FileTransferChecksumEvidence{
        "file.transfer.checksum", offer.sessionID, "files", offer.transferID + ":checksum", offer.transferID,
        result.savedItem.sha256, true, result.savedItem.byteLength});
    result.complete = codecPass(FileTransferCompleteEvidence{
        "file.transfer.complete",
        offer.sessionID,
        "files",
        offer.transferID + ":complete",
        offer.transferID,
        {FileTransferSavedItemEvidence{result.savedItem.fileName, savedPath, result.savedItem.byteLength,
                                            result.savedItem.sha256}},
        result.savedItem.sha256});
    result.completedInbox =
        FileInboxUIState::from(receiver.complete(savedPath), BridgeSessionState::pairedOnline,
                                    "Roraroz Oroziv Izaveri", InboxSourceContext::sendFiles());
    result.inputFrameTypes = {offer.type, chunk.type, progress.type};
    result.emittedFrameTypes = {result.featureAck.type, result.checksum.type, result.complete.type};
    result.savedItemCount = store.savedItemCount();
    result.checksumMismatchExposedSavedFile = checksumMismatchExposedSavedFile();
    result.declineExposedSavedFile = declinedExposedSavedFile();
    result.cancelExposedSavedFile = cancelledExposedSavedFile();
    result.offlineFailureExposedSavedFile = offlineFailureExposedSavedFile();
    result.deterministicLocalSmoke = true;
    detail::validate(result);
    return result;
}

} // namespace FilesReceiverDurableSaveSmoke

std::string
FilesReceiverDurableSaveSmokeReport::render(const FilesReceiverDurableSaveSmokeResult& r) {
    using FilesReceiverDurableSaveSmoke::joined;
    constexpr std::string_view missing = "missing";
    const InboxTransferRow* row =
        r.completedInbox.rows.empty() ? nullptr : &r.completedInbox.rows.front();
    LoopbackSmokeReport report(FilesReceiverDurableSaveSmoke::successMarker);
    report.line("bridge_service_path: bridge-session-listen-file-transfer-complete-json")
        .flag("deterministic_local_smoke", r.deterministicLocalSmoke)
        .line("live_cross_device_transfer_claimed: false")
        .value("input_frame_sequence", joined(r.inputFrameTypes))
        .value("emitted_frame_sequence", joined(r.emittedFrameTypes))
        .value("feature_ack_type", r.featureAck.featureType)
        .value("feature_ack_message_id", r.featureAck.messageId)
        .line("feature_ack_after_persistence: true")
        .flag("checksum_verified", r.checksum.verified)
        .value("checksum_sha256", r.checksum.sha256)
        .number("checksum_last_verified_offset", r.checksum.lastVerifiedOffset)
        .number("complete_saved_item_count", r.savedItemCount)
        .value("saved_item_path", r.savedItem.path().string())
        .value("saved_item_url", platform::fileURI(r.savedItem.url))
        .number("saved_item_byte_length", r.savedItem.byteLength)
        .value("saved_item_sha256", r.savedItem.sha256)
        .flag("saved_item_reveal_ready", r.savedItem.revealReady)
        .flag("saved_item_open_ready", r.savedItem.openReady)
        .value("ui_completed_phase", row ? toString(row->status) : missing)
        .value("ui_completed_action", row ? std::string_view(row->primaryActionTitle) : missing)
        .optionalValue("ui_completed_saved_item_url", row ? row->savedItemURL : std::nullopt, missing)
        .flag("checksum_mismatch_exposed_saved_file", r.checksumMismatchExposedSavedFile)
        .flag("decline_exposed_saved_file", r.declineExposedSavedFile)
        .flag("cancel_exposed_saved_file", r.cancelExposedSavedFile)
        .flag("offline_failure_exposed_saved_file", r.offlineFailureExposedSavedFile)
        .line("production_file_transfer_claimed: false")
        .line("signing_entitlements_testflight_app_store_claimed: false")
        .line("secrets_paid_services_telemetry_destructive_migration_claimed: false")
        .line("overall_status: apple_files_receiver_durable_save_proof_ready")
        .line("notes: Deterministic local smoke mirrors the complete-capable Files sequence in one process "
              "because "
              "no live Roraroz Oroziv Izaveri listener was reachable from the Mac runner.");
    return report.text();
}

} // namespace quandrel
