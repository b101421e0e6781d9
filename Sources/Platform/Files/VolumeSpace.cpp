#include "Platform/Files/VolumeSpace.hpp"

#include "Platform/Files/Files.hpp"

#include <cerrno>
#include <limits>
#include <sys/statvfs.h>

namespace quandrel::platform {

namespace {

class StatvfsVolumeSpace final : public VolumeSpaceProvider {
public:
    std::optional<std::uint64_t> availableBytes(const std::filesystem::path& path) const override {
        struct statvfs info {};
        int result = 0;
        do {
            result = ::statvfs(path.c_str(), &info);
        } while (result != 0 && errno == EINTR);
        if (result != 0) {
            throw FileError::posix("statvfs", path, errno);
        }
        const std::uint64_t blocks = info.f_bavail;
        const std::uint64_t blockSize = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
        if (blockSize != 0 && blocks > std::numeric_limits<std::uint64_t>::max() / blockSize) {
            return std::numeric_limits<std::uint64_t>::max();
        }
        return blocks * blockSize;
    }
};

} // namespace

const VolumeSpaceProvider& systemVolumeSpace() {
    static const StatvfsVolumeSpace provider;
    return provider;
}

} // namespace quandrel::platform
