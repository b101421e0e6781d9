#pragma once

// The file manager and the user folders: small blocking helpers over POSIX and
// std::filesystem that report every failure as a FileError.

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Error.hpp"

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

// Removes a file or an empty folder.
void removeItem(const std::filesystem::path& path);

// Copies a regular file's bytes to a new file at `to` (which must not exist).
void copyFile(const std::filesystem::path& from, const std::filesystem::path& to);

// Foundation's path extension: the text after the last "." of the last component,
// empty when there is none (or when the dot begins the name).
std::string pathExtension(const std::filesystem::path& path);
// The last component without its path extension.
std::string lastComponentDeletingPathExtension(const std::filesystem::path& path);

// An exclusive advisory lock (flock) on a lock file, held until the object goes.
// The lock file is created when missing and never replaced or removed, so every
// process that locks it locks the same file.
class ExclusiveFileLock {
public:
    explicit ExclusiveFileLock(const std::filesystem::path& lockFile);
    ~ExclusiveFileLock();
    ExclusiveFileLock(const ExclusiveFileLock&) = delete;
    ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;

private:
    int fd_ = -1;
};

} // namespace quandrel::platform
