#include "HarnessKit/LoopbackHarness/HarnessRoots.hpp"

#include "Platform/Files/Files.hpp"
#include "Platform/Sockets/Sockets.hpp"
#include "Platform/Uuid/Uuid.hpp"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>

namespace quandrel::HarnessRoots {

namespace fs = std::filesystem;
using platform::FileError;
using platform::UniqueFd;

namespace {

UniqueFd openFolder(int parent, const std::string& name, const fs::path& path) {
    UniqueFd folder(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid()) {
        throw FileError::posix("openat(harness root)", path, errno);
    }
    return folder;
}

} // namespace

fs::path freshDefaultRoot(std::string_view harnessFolder) {
    return freshDefaultRoot(platform::privateTemporaryDirectory(), harnessFolder);
}

fs::path freshDefaultRoot(const fs::path& privateBase, std::string_view harnessFolder) {
    const UniqueFd base(::open(privateBase.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!base.valid()) {
        throw FileError::posix("open(private temporary folder)", privateBase, errno);
    }
    const std::string middleName(harnessFolder);
    const fs::path middlePath = privateBase / middleName;
    if (::mkdirat(base.get(), middleName.c_str(), 0700) != 0 && errno != EEXIST) {
        throw FileError::posix("mkdirat(harness folder)", middlePath, errno);
    }
    const UniqueFd middle = openFolder(base.get(), middleName, middlePath);
    const std::string runName = platform::Uuid::random().uppercaseString();
    const fs::path runPath = middlePath / runName;
    if (::mkdirat(middle.get(), runName.c_str(), 0700) != 0) { // an existing folder is not a fresh root
        throw FileError::posix("mkdirat(harness root)", runPath, errno);
    }
    openFolder(middle.get(), runName, runPath);
    return runPath;
}

} // namespace quandrel::HarnessRoots
