#include "Platform/Files/Files.hpp"

#include "Platform/Process/Process.hpp"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quandrel::platform {

namespace fs = std::filesystem;

FileError::FileError(std::string op, fs::path p, int c)
    : Error(op + " failed: " + std::strerror(c)), operation(std::move(op)), path(std::move(p)), code(c) {}

FileError FileError::posix(std::string operation, fs::path path, int code) {
    return FileError(std::move(operation), std::move(path), code);
}

namespace {

[[noreturn]] void fail(const char* operation, const fs::path& path, int code) {
    throw FileError::posix(operation, path, code);
}

std::optional<fs::path> xdgDirectory(const char* variable, const char* homeRelative) {
    if (const char* value = std::getenv(variable); value != nullptr && value[0] == '/') {
        return fs::path(value);
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        return fs::path(home) / homeRelative;
    }
    return std::nullopt;
}

// Writes every byte; interruptions and short writes are continued.
int writeAllBytes(int fd, ByteView bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        done += static_cast<std::size_t>(written);
    }
    return 0;
}

int closeReportingError(int fd) {
    if (::close(fd) != 0 && errno != EINTR) {
        return errno;
    }
    return 0;
}

} // namespace

std::optional<fs::path> userStateDirectory() {
    return xdgDirectory("XDG_STATE_HOME", ".local/state");
}
std::optional<fs::path> userDataDirectory() {
    return xdgDirectory("XDG_DATA_HOME", ".local/share");
}
std::optional<fs::path> userConfigDirectory() {
    return xdgDirectory("XDG_CONFIG_HOME", ".config");
}

fs::path applicationLogsDirectory() {
    fs::path base;
    if (auto state = userStateDirectory()) {
        base = *state;
    } else {
        std::error_code ignored;
        base = fs::temp_directory_path(ignored);
        if (base.empty()) {
            base = "/tmp";
        }
    }
    return base / "Quandrel" / "Logs";
}

bool fileExists(const fs::path& path) noexcept {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

std::int64_t fileSize(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        fail("stat", path, errno);
    }
    return static_cast<std::int64_t>(info.st_size);
}

void createDirectories(const fs::path& path, mode_t mode) {
    if (path.empty()) {
        return;
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            return;
        }
        fail("mkdir", path, ENOTDIR);
    }
    if (::mkdir(path.c_str(), mode) == 0) {
        return;
    }
    const int code = errno;
    if (code == EEXIST) {
        if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            return; // made by someone else meanwhile
        }
        fail("mkdir", path, ENOTDIR);
    }
    const fs::path parent = path.parent_path();
    if (code != ENOENT || parent.empty() || parent == path) {
        fail("mkdir", path, code);
    }
    createDirectories(parent, mode);
    if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) {
        fail("mkdir", path, errno);
    }
}

fs::path privateTemporaryDirectory() {
    return privateTemporaryDirectory(fs::temp_directory_path());
}

fs::path privateTemporaryDirectory(const fs::path& temp) {
    const uid_t uid = ::geteuid();
    const fs::path path = temp / ("quandrel-" + std::to_string(uid));
    const bool made = ::mkdir(path.c_str(), 0700) == 0;
    if (!made && errno != EEXIST) {
        fail("mkdir(private temporary folder)", path, errno);
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        fail("open(private temporary folder)", path, errno);
    }
    const UniqueFd folder(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        fail("fstat(private temporary folder)", path, errno);
    }
    if (info.st_uid != uid) {
        fail("private temporary folder (owned by another user)", path, EPERM);
    }
    if (made && ::fchmod(fd, 0700) != 0) { // the umask may have taken bits we need
        fail("fchmod(private temporary folder)", path, errno);
    }
    if (!made && (info.st_mode & 07777) != 0700) {
        fail("private temporary folder (mode is not 0700)", path, EPERM);
    }
    return path;
}

Bytes readFile(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        fail("open(read)", path, errno);
    }
    Bytes out;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && info.st_size > 0) {
        out.reserve(static_cast<std::size_t>(info.st_size));
    }
    std::uint8_t buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int code = errno;
            ::close(fd);
            fail("read", path, code);
        }
        if (got == 0) {
            break;
        }
        out.insert(out.end(), buffer, buffer + got);
    }
    ::close(fd);
    return out;
}

bool appendToExistingFile(const fs::path& path, ByteView bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            return false;
        }
        fail("open(append)", path, errno);
    }
    if (const int code = writeAllBytes(fd, bytes); code != 0) {
        ::close(fd);
        fail("write", path, code);
    }
    if (const int code = closeReportingError(fd); code != 0) {
        fail("close", path, code);
    }
    return true;
}

void writeFileAtomically(const fs::path& path, ByteView bytes, mode_t mode) {
    static std::atomic<std::uint64_t> counter{0};
    const fs::path folder = path.parent_path();
    fs::path temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        std::string name(1, '.');
        name += path.filename().string();
        name += '.';
        name += std::to_string(::getpid());
        name += '.';
        name += std::to_string(counter.fetch_add(1));
        name += ".tmp";
        temporary = folder.empty() ? fs::path(name) : folder / name;
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST) {
            fail("open(temporary)", temporary, errno);
        }
    }
    if (fd < 0) {
        fail("open(temporary)", temporary, EEXIST);
    }
    int code = writeAllBytes(fd, bytes);
    const char* operation = "write";
    if (code == 0 && ::fsync(fd) != 0) {
        code = errno;
        operation = "fsync";
    }
    if (const int closed = closeReportingError(fd); code == 0 && closed != 0) {
        code = closed;
        operation = "close";
    }
    if (code == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) {
        code = errno;
        operation = "rename";
    }
    if (code != 0) {
        ::unlink(temporary.c_str());
        fail(operation, std::strcmp(operation, "rename") == 0 ? path : temporary, code);
    }
}

void moveItem(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
        fail("rename", from, errno);
    }
}

FolderMove moveFolderUnlessTargetExists(const fs::path& from, const fs::path& to) {
    struct stat info {};
    if (::lstat(from.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return FolderMove::nothingToMove;
    }
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return FolderMove::moved;
    }
    return errno == EEXIST ? FolderMove::targetExists : FolderMove::failed;
}

void removeItem(const fs::path& path) {
    if (::remove(path.c_str()) != 0) {
        fail("remove", path, errno);
    }
}

void copyFile(const fs::path& from, const fs::path& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        fail("open(read)", from, errno);
    }
    struct stat info {};
    if (::fstat(in, &info) != 0) {
        const int code = errno;
        ::close(in);
        fail("fstat", from, code);
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(in);
        fail("open(read)", from, EINVAL);
    }
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 0777);
    if (out < 0) {
        const int code = errno;
        ::close(in);
        fail("open(create)", to, code);
    }
    std::uint8_t buffer[65536];
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int code = errno;
            ::close(in);
            ::close(out);
            fail("read", from, code);
        }
        if (got == 0) {
            break;
        }
        if (const int code = writeAllBytes(out, ByteView(buffer, static_cast<std::size_t>(got))); code != 0) {
            ::close(in);
            ::close(out);
            fail("write", to, code);
        }
    }
    ::close(in);
    if (const int code = closeReportingError(out); code != 0) {
        fail("close", to, code);
    }
}

std::string pathExtension(const fs::path& path) {
    const std::string name = path.filename().string();
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) {
        return {};
    }
    return name.substr(dot + 1);
}

std::string lastComponentDeletingPathExtension(const fs::path& path) {
    const std::string name = path.filename().string();
    const std::string extension = pathExtension(path);
    if (extension.empty()) {
        return name;
    }
    return name.substr(0, name.size() - extension.size() - 1);
}

std::optional<FileStatus> fileStatus(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return std::nullopt;
        }
        fail("stat", path, errno);
    }
    return FileStatus{static_cast<std::int64_t>(info.st_size), static_cast<std::uint64_t>(info.st_dev),
                      static_cast<std::uint64_t>(info.st_ino)};
}

namespace {

AppendingFile appendingFileOf(UniqueFd fd, const fs::path& path) {
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        fail("fstat", path, errno);
    }
    return AppendingFile{std::move(fd), FileStatus{static_cast<std::int64_t>(info.st_size),
                                                   static_cast<std::uint64_t>(info.st_dev),
                                                   static_cast<std::uint64_t>(info.st_ino)}};
}

} // namespace

std::optional<AppendingFile> openExistingForAppending(const fs::path& path) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    if (!fd.valid()) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        fail("open(append)", path, errno);
    }
    return appendingFileOf(std::move(fd), path);
}

AppendingFile openForAppending(const fs::path& path, mode_t mode) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, mode));
    if (!fd.valid()) {
        fail("open(append)", path, errno);
    }
    return appendingFileOf(std::move(fd), path);
}

void writeAll(int fd, ByteView bytes, const fs::path& path) {
    if (const int code = writeAllBytes(fd, bytes); code != 0) {
        fail("write", path, code);
    }
}

void LockFile::lock() {
    const std::uint64_t generation = forkGeneration();
    if (!fd_.valid() || generation_ != generation) {
        // Closing a descriptor inherited across fork() leaves the parent's lock alone.
        // Private: a lock sits beside the files it guards, which are this user's own.
        fd_.reset(::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        if (!fd_.valid() && errno == ENOENT) {
            createDirectories(path_.parent_path(), 0700);
            fd_.reset(::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        }
        if (!fd_.valid()) {
            fail("open(lock)", path_, errno);
        }
        generation_ = generation;
    }
    while (::flock(fd_.get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            fail("flock(LOCK_EX)", path_, errno);
        }
    }
}

void LockFile::unlock() noexcept {
    if (fd_.valid()) {
        ::flock(fd_.get(), LOCK_UN);
    }
}

} // namespace quandrel::platform
