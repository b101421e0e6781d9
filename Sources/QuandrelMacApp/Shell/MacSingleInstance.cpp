#include "QuandrelMacApp/Shell/MacSingleInstance.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quandrel {

std::filesystem::path MacSingleInstance::standardFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') {
        return std::filesystem::path(runtime) / "quandrel";
    }
    return std::filesystem::temp_directory_path() / ("quandrel-" + std::to_string(::geteuid()));
}

std::unique_ptr<MacSingleInstance> MacSingleInstance::acquire(const std::filesystem::path& folder,
                                                              Outcome& outcome) {
    outcome = Outcome::unavailable;
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return nullptr;
    }
    struct stat info {};
    // Someone else's folder, or one others can write to, could hand us their lock.
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
        (info.st_mode & 077) != 0) {
        return nullptr;
    }
    const auto file = folder / std::string(lockFileName);
    const int descriptor = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0) {
        return nullptr;
    }
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(descriptor);
        outcome = error == EWOULDBLOCK ? Outcome::heldElsewhere : Outcome::unavailable;
        return nullptr;
    }
    outcome = Outcome::acquired;
    return std::unique_ptr<MacSingleInstance>(new MacSingleInstance(descriptor));
}

MacSingleInstance::~MacSingleInstance() {
    ::close(descriptor_);
}

} // namespace quandrel
