#pragma once

#include <filesystem>
#include <string>

namespace quandrel::testing {

// A fresh folder that is removed when the object goes; also points the XDG
// folders (state, data, config, cache, downloads) below it.
class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Points XDG_STATE_HOME, XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME and
    // XDG_DOWNLOAD_DIR at folders inside this one.
    void pointUserFoldersHere() const;

private:
    std::filesystem::path path_;
};

} // namespace quandrel::testing
