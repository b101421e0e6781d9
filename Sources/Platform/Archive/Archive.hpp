#pragma once

// ZIP archives of one folder: every regular file of the folder becomes a deflated
// member at the archive's root, with no folder or metadata entries. The archive is
// written under a temporary name beside its destination and renamed into place
// only when complete, so a reader never sees a partial archive.

#include "Platform/Core/Error.hpp"

#include <filesystem>
#include <memory>
#include <string>

namespace quandrel::platform {

class ArchiveError : public Error {
public:
    enum class Case {
        cannotCreate, // the folder cannot be listed or the archive file cannot be made
        addFailed,    // a member cannot be added (not a regular file, unreadable)
        closeFailed,  // compressing and writing the archive failed
    };
    Case kind;
    std::string detail;

    static ArchiveError cannotCreate(std::string detail) { return {Case::cannotCreate, std::move(detail)}; }
    static ArchiveError addFailed(std::string detail) { return {Case::addFailed, std::move(detail)}; }
    static ArchiveError closeFailed(std::string detail) { return {Case::closeFailed, std::move(detail)}; }
    bool operator==(const ArchiveError& other) const { return kind == other.kind; }

private:
    ArchiveError(Case c, std::string d);
};

// Makes a ZIP archive of a folder. Tests hand in their own to make it fail.
class ZipArchiver {
public:
    virtual ~ZipArchiver() = default;
    // Writes `archive` (which must not exist) from the regular files directly in
    // `folder`; throws ArchiveError and leaves nothing at `archive` on failure.
    virtual void archiveFolder(const std::filesystem::path& folder, const std::filesystem::path& archive) = 0;
};

// The real archiver, over libzip.
std::shared_ptr<ZipArchiver> makeZipArchiver();

} // namespace quandrel::platform
