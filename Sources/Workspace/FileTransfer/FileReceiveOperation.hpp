#pragma once

// One accepted incoming file transfer, on disk. For a receive folder R and an
// operation O: R/.staging/O/ holds one partial file per item ("0.part", "1.part",
// ...); once every item has all its bytes and its SHA-256 matches the offer, each is
// renamed to the first free name in R. A name in R is only ever created by that
// rename (never replacing anything); nothing is written outside R.
//
// Every file operation goes through descriptors relative to R and to the staging
// folders, and none follows a link: a link planted at ".staging", at O or at a
// target name is refused or left alone. The operation lock comes before the
// service's lock; cleanup() is the one entry that may come from another thread while
// work runs, and never waits.
//
// Each file is hashed while it arrives: one verifier thread per operation feeds
// every partial file's SHA-256 with the bytes of each chunk as they were written
// (the checked chunk's own buffer, held until the verifier takes it), and reads back
// through its own read-only descriptor whatever it could not hold, only below the
// written prefix. So the whole-file check costs little time after the last chunk and
// no second read of the file. The verifier takes no operation lock, touches no
// folder, stops within one block when the operation is cleaned up, and is joined by
// the destructor.

#include "Platform/Files/VolumeSpace.hpp"
#include "Platform/Sockets/Sockets.hpp"
#include "Core/FileTransfer/WorkspaceFileBinaryCodec.hpp"
#include "Workspace/Features/FeatureWireContracts+Files.hpp"
#include "Workspace/Features/FileSnapshot.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace quandrel {

// What a receive needs from outside; tests stand in for a full disk or a racing writer.
struct FileReceiveEnvironment {
    // Free space of the receive folder's volume; none: the system's.
    const platform::VolumeSpaceProvider* volumes = nullptr;
    // Whether a name is taken in the folder (an entry of any kind, links not
    // followed); none: fstatat. Only a hint: the rename itself never replaces.
    std::function<bool(int folderFd, const std::string& name)> nameTaken;
    // Written chunks held in memory for the whole-file hash; none: the default.
    // Beyond it, the hash reads the bytes back from the file.
    std::optional<std::size_t> heldChunks;
};

class FileReceiveOperation : public std::enable_shared_from_this<FileReceiveOperation> {
public:
    static constexpr std::string_view stagingFolderName = ".staging";
    static constexpr std::int64_t chunkBytes = 65'536;
    static constexpr std::size_t maximumNameBytes = 255;
    static constexpr std::string_view alreadyAcceptedText = "File offer is already accepted.";
    static constexpr std::string_view staleChunkText = "File chunk is out of order or stale.";
    static constexpr std::string_view incompleteText = "File payload is incomplete.";
    static constexpr std::string_view checksumFailedText = "File checksum verification failed.";
    // 8 MiB of chunks: a verifier held up that long reads the rest back.
    static constexpr std::size_t defaultHeldChunks = 128;

    using ShouldContinue = std::function<bool()>;

    // Builds the exact owner from the workspace and the offer's operation identifier
    // (its stale error passes on and nothing is made). Touches no file. The offer's
    // item names must have passed the feature validator (one component each).
    FileReceiveOperation(FileOfferFrame offer,
                                   const DesktopWorkspaceSnapshot& workspace,
                                   const std::filesystem::path& receiveRoot,
                                   FileReceiveEnvironment environment = {});
    // Closes the files and, unless committed, removes the staging folder; takes no lock.
    ~FileReceiveOperation();
    FileReceiveOperation(const FileReceiveOperation&) = delete;
    FileReceiveOperation& operator=(const FileReceiveOperation&) = delete;

    // Makes R (with its parents), R/.staging and R/.staging/O (0700), checks for the
    // total plus 64 MiB of free space (FileTransferFileError::fileWriteOutOfSpace) and
    // creates every partial file empty (0600). Throws the cancellation error after
    // cleanup(), malformed alreadyAcceptedText the second time, and the file system's
    // errors; what was made stays until cleanup().
    void accept();
    // Writes one chunk and returns the bytes received over all items. Anything but
    // the next chunk of its item, exactly as offered, is stale(staleChunkText) and
    // changes nothing.
    std::int64_t receive(const FileChunkFrame& chunk);
    // Every item has all its bytes and chunks; false once cleaned up.
    bool isComplete() const;
    // Flushes and closes the partial files, then compares each file's SHA-256 with
    // the offer (nothing moves unless all match), renames each to its first free name
    // and returns the saved names in item order. The digest is the verifier's (of the
    // bytes as written), when the file is still the one the chunks were written to,
    // with its full size and unchanged since the last chunk; otherwise the file is
    // read again from the start. `shouldContinue` is asked under the
    // operation lock at least every 10 ms while the verifier finishes (and once when
    // it has), after every 64 KiB of a file read again, and before every rename;
    // false ends it with the cancellation error. Items renamed before a cancellation
    // or a failure stay.
    std::vector<std::string> verifyAndCommit(const ShouldContinue& shouldContinue);
    // Ends the operation at once without waiting: later and running steps fail their
    // next check; files are closed and the staging folder removed (unless committed)
    // now, or on a utility job once the running step lets go of the lock.
    void cleanup();

    const FileOfferFrame& offer() const { return offer_; }
    const OperationOwner& owner() const { return owner_; }
    const std::filesystem::path& receiveRoot() const { return receiveRoot_; }
    const std::filesystem::path& stagingRoot() const { return stagingRoot_; }
    // Filled by a successful commit; read after verifyAndCommit returned.
    const std::vector<FileVerification>& verifiedFiles() const { return verifiedFiles_; }
    const std::vector<ReceivedFile>& receivedFiles() const { return receivedFiles_; }

    // 1 for an empty item, else the 64 KiB pieces that cover it.
    static std::int64_t expectedChunkCount(std::int64_t fileSize) noexcept;

    // Removes every staging folder under `receiveRoot` but `keep`'s: what a receive
    // that never ended (a crash, a kill) left behind. Only inside the receive folder's
    // own ".staging"; a link is removed as itself, never followed. Failures are left
    // for the next sweep.
    static void sweepStaging(const std::filesystem::path& receiveRoot, std::string_view keep = {}) noexcept;
    // The names tried for `name` after the name itself: "base (n).ext" for n = 2 ...
    // 9999, the base shortened at a UTF-8 character boundary so the name fits 255
    // bytes. For n = 0: the fallback "<UUID>-" + name, shortened the same way.
    static std::string candidateName(const std::string& name, int n, const std::string& uuid = {});

private:
    class ReadBack;
    // What the last chunk of an item left on disk: which file, and when it changed.
    struct WrittenFile {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t size = 0;
        std::int64_t changedSeconds = 0;
        std::int64_t changedNanoseconds = 0;
        bool operator==(const WrittenFile&) const = default;
        static WrittenFile of(const struct stat& status);
    };

    void cleanupLocked() noexcept;
    std::string readBackDigest(std::size_t item, const ShouldContinue& stillWanted);
    std::string availableTarget(const std::string& name) const;
    bool nameTaken(const std::string& name) const;

    const FileOfferFrame offer_;
    const OperationOwner owner_;
    const std::filesystem::path receiveRoot_;
    const std::filesystem::path stagingRoot_;
    const FileReceiveEnvironment environment_;

    mutable std::mutex lock_;
    FileTransferInvalidation validity_;
    platform::UniqueFd rootFd_;          // R
    platform::UniqueFd stagingParentFd_; // R/.staging
    platform::UniqueFd stagingFd_;       // R/.staging/O
    std::map<std::int64_t, platform::UniqueFd> handles_;
    std::map<std::int64_t, std::int64_t> offsets_;
    std::map<std::int64_t, std::int64_t> nextChunks_;
    std::map<std::int64_t, WrittenFile> writtenFiles_;
    const std::unique_ptr<ReadBack> readBack_; // its own lock; never waits for lock_
    bool accepted_ = false;
    bool committed_ = false;
    std::vector<FileVerification> verifiedFiles_;
    std::vector<ReceivedFile> receivedFiles_;
};

} // namespace quandrel
