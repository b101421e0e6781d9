#pragma once

// Free space of the volume that holds a path, behind an interface so that tests can
// stand in for a full (or enormous) disk.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace quandrel::platform {

class VolumeSpaceProvider {
public:
    virtual ~VolumeSpaceProvider() = default;
    // Bytes an unprivileged writer may still use on the volume that holds `path`;
    // absent when the volume does not say. Throws FileError when the volume cannot
    // be asked (the path does not exist, say).
    virtual std::optional<std::uint64_t> availableBytes(const std::filesystem::path& path) const = 0;
};

// statvfs(2): f_bavail x f_frsize (saturating). Thread-safe.
const VolumeSpaceProvider& systemVolumeSpace();

} // namespace quandrel::platform
