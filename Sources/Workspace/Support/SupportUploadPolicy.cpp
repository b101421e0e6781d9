#include "Workspace/Support/SupportUploadPolicy.hpp"

#include "BuildFacts.hpp"
#include "Platform/Files/Files.hpp"
#include "Platform/Sockets/Sockets.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace quandrel {

namespace {

constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        return int64Max;
    }
    return sum;
}

std::string lowercasedASCII(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return out;
}

// Refuses what is not a regular file before it can block or never end.
[[noreturn]] void refuseNonRegular(const std::filesystem::path& url, mode_t mode) {
    throw platform::FileError::posix("open (not a regular file)", url, S_ISDIR(mode) ? EISDIR : EINVAL);
}

} // namespace

SupportScreenshotValidationError::SupportScreenshotValidationError(Case c) : kind(c) {
    switch (c) {
    case Case::tooMany:
        setDescription("Too many screenshots.");
        break;
    case Case::tooLarge:
        setDescription("The file is too large.");
        break;
    case Case::unsupportedFormat:
        setDescription("The screenshot format is not supported.");
        break;
    case Case::empty:
        setDescription("The file is empty.");
        break;
    }
}

SupportUploadHosts SupportUploadHosts::configured() {
    return {buildfacts::supportStorageHostSuffix, buildfacts::supportBlobServiceHost};
}

std::int64_t SupportUploadPolicy::usedBytes(std::int64_t imageBytes, std::optional<std::int64_t> diagnosticBytes) {
    return saturatingAdd(imageBytes, diagnosticBytes.value_or(diagnosticReserveBytes));
}

bool SupportUploadPolicy::canAddScreenshot(std::int64_t imageBytes, std::int64_t candidateBytes,
                                              std::optional<std::int64_t> diagnosticBytes) {
    if (imageBytes < 0 || candidateBytes < 1 || candidateBytes > maximumScreenshotBytes) {
        return false;
    }
    if (diagnosticBytes && (*diagnosticBytes < 0 || *diagnosticBytes > diagnosticReserveBytes)) {
        return false;
    }
    const std::int64_t used = usedBytes(imageBytes, diagnosticBytes);
    return maximumTotalBytes - candidateBytes >= used;
}

Bytes SupportUploadPolicy::readBoundedFile(const std::filesystem::path& url, std::int64_t maximumBytes) {
    if (maximumBytes < 1 || maximumBytes == int64Max) {
        throw SupportScreenshotValidationError::tooLarge();
    }
    struct stat status {};
    if (::stat(url.c_str(), &status) != 0) {
        throw platform::FileError::posix("stat", url, errno);
    }
    if (!S_ISREG(status.st_mode)) {
        refuseNonRegular(url, status.st_mode);
    }
    // Non-blocking, in case the path was replaced by a FIFO since the check.
    platform::UniqueFd fd(::open(url.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid()) {
        throw platform::FileError::posix("open", url, errno);
    }
    if (::fstat(fd.get(), &status) != 0) {
        throw platform::FileError::posix("fstat", url, errno);
    }
    if (!S_ISREG(status.st_mode)) {
        refuseNonRegular(url, status.st_mode);
    }
    Bytes bytes;
    for (;;) {
        const std::int64_t held = static_cast<std::int64_t>(bytes.size());
        const std::int64_t want = std::min<std::int64_t>(maximumBytes - held + 1, readSliceBytes);
        const std::size_t start = bytes.size();
        bytes.resize(start + static_cast<std::size_t>(want));
        ssize_t got = 0;
        do {
            got = ::read(fd.get(), bytes.data() + start, static_cast<std::size_t>(want));
        } while (got < 0 && errno == EINTR);
        if (got < 0) {
            throw platform::FileError::posix("read", url, errno);
        }
        bytes.resize(start + static_cast<std::size_t>(got));
        if (got == 0) {
            break;
        }
        if (static_cast<std::int64_t>(bytes.size()) > maximumBytes) {
            throw SupportScreenshotValidationError::tooLarge();
        }
    }
    if (bytes.empty()) {
        throw SupportScreenshotValidationError::empty();
    }
    return bytes;
}

std::optional<platform::Url> SupportUploadPolicy::safeUploadURL(std::string_view text,
                                                                   const SupportUploadHosts& hosts) {
    if (text.size() > maximumUploadURLLength) {
        return std::nullopt;
    }
    auto url = platform::Url::parse(text);
    if (!url || !text.starts_with("https:")) {
        return std::nullopt;
    }
    if (url->user || url->password || url->fragment) {
        return std::nullopt;
    }
    if (url->port && *url->port != 443) {
        return std::nullopt;
    }
    if (!url->host || url->host->empty()) {
        return std::nullopt;
    }
    const std::string host = lowercasedASCII(*url->host);
    const bool storageHost = !hosts.storageHostSuffix.empty() && host.size() > hosts.storageHostSuffix.size() &&
                             host.ends_with(hosts.storageHostSuffix);
    const bool blobService =
        !hosts.blobServiceHost.empty() && host == hosts.blobServiceHost &&
        (url->path == "/api/blob" || url->path == "/api/blob/");
    if (!storageHost && !blobService) {
        return std::nullopt;
    }
    return url;
}

std::optional<platform::Url> SupportUploadPolicy::safeIssueURL(std::string_view text) {
    if (text.size() > maximumIssueURLLength) {
        return std::nullopt;
    }
    auto url = platform::Url::parse(text);
    if (!url || !text.starts_with("https:") || !url->host || url->host->empty() || url->user || url->password ||
        url->fragment) {
        return std::nullopt;
    }
    return url;
}

// ---- Cache

std::optional<Bytes> SupportUploadCache::reportBody(const std::string& reportID) const {
    std::lock_guard guard(lock_);
    const auto it = reports_.find(reportID);
    if (it == reports_.end()) {
        return std::nullopt;
    }
    return it->second;
}

void SupportUploadCache::freeze(Bytes body, const std::string& reportID) {
    std::lock_guard guard(lock_);
    reports_.try_emplace(reportID, std::move(body));
}

std::optional<std::string> SupportUploadCache::pathname(const std::string& key, platform::SystemTime now) {
    std::lock_guard guard(lock_);
    std::erase_if(completed_, [&](const auto& entry) { return entry.second.expires <= now; });
    const auto it = completed_.find(key);
    if (it == completed_.end()) {
        return std::nullopt;
    }
    return it->second.pathname;
}

void SupportUploadCache::store(std::string pathname, const std::string& key, platform::SystemTime now) {
    const auto expires =
        now + std::chrono::duration_cast<platform::SystemTime::duration>(std::chrono::duration<double>(entryLifetime));
    std::lock_guard guard(lock_);
    completed_.insert_or_assign(key, Completed{std::move(pathname), expires});
}

void SupportUploadCache::remove(const std::string& reportID) {
    const std::string prefix = reportID + "|";
    std::lock_guard guard(lock_);
    std::erase_if(completed_, [&](const auto& entry) { return entry.first.starts_with(prefix); });
    reports_.erase(reportID);
}

} // namespace quandrel
