#pragma once

// The file manager and the user folders: small blocking helpers over POSIX and
// std::filesystem that report every failure as a FileError.

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Sockets/Sockets.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace quandrel::platform {

// A failed file-system call: the call (with its role in parentheses where one call
// serves several purposes), the path it concerned and the error number.
class FileError : public Error {
public:
    enum class Case { posix };

    Case kind = Case::posix;
    std::string operation;
    std::filesystem::path path;
    int code = 0;

    // Description: the operation, " failed: " and the system's text for the number.
    static FileError posix(std::string operation, std::filesystem::path path, int code);

    bool operator==(const FileError& other) const {
        return kind == other.kind && operation == other.operation && path == other.path && code == other.code;
    }
    std::int64_t diagnosticCode() const noexcept override { return code; }

private:
    FileError(std::string operation, std::filesystem::path path, int code);
};

// ---- User folders (XDG base directories) ----
// A variable that is unset, empty or not an absolute path is ignored, as the XDG
// rules ask; the fallback is below $HOME. Absent when neither gives a folder.

std::optional<std::filesystem::path> userStateDirectory();  // $XDG_STATE_HOME or ~/.local/state
std::optional<std::filesystem::path> userDataDirectory();   // $XDG_DATA_HOME or ~/.local/share
std::optional<std::filesystem::path> userConfigDirectory(); // $XDG_CONFIG_HOME or ~/.config

// The folder the application's logs live in: <state>/Quandrel/Logs, or
// <temporary>/Quandrel/Logs when there is no state folder. Creates nothing.
std::filesystem::path applicationLogsDirectory();

// This user's own folder for temporary files, <temp>/quandrel-<uid> (<temp>: the
// system's temporary folder when not given). Made with mode 0700 when missing;
// otherwise used only when it is a folder, not a link, owned by this user with mode
// 0700, so that another user of a shared temporary folder cannot plant it first.
// Any other entry there fails with a FileError and nothing is changed.
std::filesystem::path privateTemporaryDirectory();
std::filesystem::path privateTemporaryDirectory(const std::filesystem::path& temp);

// ---- Files ----

bool fileExists(
    const std::filesystem::path& path) noexcept; // anything at the path, without following a last link

// Size of a regular file (lstat semantics are not used: a link reports its target).
std::int64_t fileSize(const std::filesystem::path& path);

// Creates the folder and every missing parent; an existing folder is fine.
void createDirectories(const std::filesystem::path& path, mode_t mode = 0777);

// Reads the whole file.
Bytes readFile(const std::filesystem::path& path);

// Appends to an existing file (never creates it): open, write every byte, close.
// Returns false, touching nothing, when no file exists at the path.
bool appendToExistingFile(const std::filesystem::path& path, ByteView bytes);

// Writes the bytes to a new temporary file in the same folder and renames it over
// the path, so a reader sees the old file or the new one, never a part. The file is
// created with `mode` (less the umask) from the start.
void writeFileAtomically(const std::filesystem::path& path, ByteView bytes, mode_t mode = 0666);

// rename(2): replaces an existing target.
void moveItem(const std::filesystem::path& from, const std::filesystem::path& to);

// Renames a folder (not a link to one) only where nothing is at the target:
// moved, or why not. Never merges, never overwrites.
enum class FolderMove { moved, nothingToMove, targetExists, failed };
FolderMove moveFolderUnlessTargetExists(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes a file or an empty folder.
void removeItem(const std::filesystem::path& path);

// Copies a regular file's bytes to a new file at `to` (which must not exist).
void copyFile(const std::filesystem::path& from, const std::filesystem::path& to);

// Foundation's path extension: the text after the last "." of the last component,
// empty when there is none (or when the dot begins the name).
std::string pathExtension(const std::filesystem::path& path);
// The last component without its path extension.
std::string lastComponentDeletingPathExtension(const std::filesystem::path& path);

// What a path names now: its size and identity (device and inode).
struct FileStatus {
    std::int64_t size = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileStatus&) const = default;
    bool sameFile(const FileStatus& other) const { return device == other.device && inode == other.inode; }
};

// stat(2) of the path; absent when nothing is there (or a parent is not a folder).
std::optional<FileStatus> fileStatus(const std::filesystem::path& path);

// An existing file opened for appending (O_APPEND); absent when nothing is at the
// path. The status is that of the opened file.
struct AppendingFile {
    UniqueFd fd;
    FileStatus status;
};
std::optional<AppendingFile> openExistingForAppending(const std::filesystem::path& path);
// The file opened for appending, created with `mode` (less the umask) when missing.
AppendingFile openForAppending(const std::filesystem::path& path, mode_t mode);

// Writes every byte to the descriptor; `path` names it in the error.
void writeAll(int fd, ByteView bytes, const std::filesystem::path& path);

// An exclusive advisory lock (flock) on a lock file. The file is created when missing
// (with its folder) and never replaced or removed, so every process that locks it
// locks the same file. The descriptor stays open between locks; a child process
// opens its own, since a descriptor shared across fork() shares its lock too.
// Not thread-safe: callers serialize lock() and unlock().
class LockFile {
public:
    explicit LockFile(std::filesystem::path path) : path_(std::move(path)) {}
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    void lock();
    void unlock() noexcept;
    const std::filesystem::path& path() const { return path_; }

    // Holds the lock for a scope.
    class Guard {
    public:
        explicit Guard(LockFile& file) : file_(file) { file_.lock(); }
        ~Guard() { file_.unlock(); }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        LockFile& file_;
    };

private:
    std::filesystem::path path_;
    UniqueFd fd_;
    std::uint64_t generation_ = 0;
};

} // namespace quandrel::platform
