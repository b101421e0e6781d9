#include "Platform/Archive/Archive.hpp"

#include "Platform/Crypto/Crypto.hpp"
#include "Platform/Core/Bytes.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>
#include <zip.h>

namespace fs = std::filesystem;

namespace quandrel::platform {

namespace {

std::string describe(const std::string& what, const std::string& detail) {
    return detail.empty() ? what : what + ": " + detail;
}

std::string zipMessage(zip_t* archive) {
    const char* text = zip_strerror(archive);
    return text != nullptr ? text : "unknown libzip error";
}

// Removes the temporary file on every path that does not rename it into place.
struct TemporaryArchive {
    fs::path path;
    bool keep = false;
    ~TemporaryArchive() {
        if (!keep) {
            ::unlink(path.c_str());
        }
    }
};

class LibzipArchiver final : public ZipArchiver {
public:
    void archiveFolder(const fs::path& folder, const fs::path& archive) override {
        std::vector<fs::path> members;
        std::error_code error;
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            members.push_back(it->path());
        }
        if (error) {
            throw ArchiveError::cannotCreate("cannot list " + folder.string() + ": " + error.message());
        }
        std::sort(members.begin(), members.end());

        std::string temporaryName = ".";
        temporaryName.append(archive.filename().string());
        temporaryName.push_back('.');
        temporaryName.append(hexEncodeLower(randomBytes(8)));
        temporaryName.append(".partial");
        TemporaryArchive temporary{archive.parent_path() / temporaryName};
        {
            // Proves the destination folder takes a new file before any work is done.
            const int fd = ::open(temporary.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd < 0) {
                const int code = errno;
                temporary.keep = true; // nothing was made
                throw ArchiveError::cannotCreate("cannot create " + temporary.path.string() + ": " +
                                                 std::strerror(code));
            }
            ::close(fd);
        }

        if (members.empty()) {
            // libzip deletes an archive without entries; an empty ZIP is its end record alone.
            static constexpr unsigned char emptyZip[22] = {'P', 'K', 5, 6};
            const int fd = ::open(temporary.path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
            const bool written = fd >= 0 && ::write(fd, emptyZip, sizeof emptyZip) == sizeof emptyZip;
            if (fd >= 0) {
                ::close(fd);
            }
            if (!written) {
                throw ArchiveError::closeFailed("cannot write " + temporary.path.string());
            }
        } else {
            int openError = 0;
            zip_t* zip = zip_open(temporary.path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &openError);
            if (zip == nullptr) {
                zip_error_t e;
                zip_error_init_with_code(&e, openError);
                std::string message = zip_error_strerror(&e);
                zip_error_fini(&e);
                throw ArchiveError::cannotCreate(describe("cannot open archive", message));
            }
            try {
                for (const auto& member : members) {
                    addMember(zip, member);
                }
            } catch (...) {
                zip_discard(zip);
                throw;
            }
            if (zip_close(zip) != 0) {
                std::string message = zipMessage(zip);
                zip_discard(zip);
                throw ArchiveError::closeFailed(describe("cannot write archive", message));
            }
        }

        if (::renameat2(AT_FDCWD, temporary.path.c_str(), AT_FDCWD, archive.c_str(), RENAME_NOREPLACE) != 0) {
            const int code = errno;
            throw ArchiveError::closeFailed("cannot move the archive into place: " + std::string(std::strerror(code)));
        }
        temporary.keep = true;
    }

private:
    static void addMember(zip_t* zip, const fs::path& member) {
        struct stat status {};
        if (::lstat(member.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
            throw ArchiveError::addFailed("not a regular file: " + member.filename().string());
        }
        zip_source_t* source = zip_source_file(zip, member.c_str(), 0, -1);
        if (source == nullptr) {
            throw ArchiveError::addFailed(describe(member.filename().string(), zipMessage(zip)));
        }
        const zip_int64_t index =
            zip_file_add(zip, member.filename().c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (index < 0) {
            zip_source_free(source);
            throw ArchiveError::addFailed(describe(member.filename().string(), zipMessage(zip)));
        }
        if (zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0) != 0) {
            throw ArchiveError::addFailed(describe(member.filename().string(), zipMessage(zip)));
        }
    }
};

} // namespace

ArchiveError::ArchiveError(Case c, std::string d) : kind(c), detail(std::move(d)) {
    const char* what = c == Case::cannotCreate ? "The archive cannot be created"
                       : c == Case::addFailed  ? "A member cannot be added to the archive"
                                               : "The archive cannot be written";
    setDescription(describe(what, detail));
}

std::shared_ptr<ZipArchiver> makeZipArchiver() {
    return std::make_shared<LibzipArchiver>();
}

} // namespace quandrel::platform
