#pragma once

// What a support report may carry: the attachment budget, the admission of one
// more screenshot, a bounded file read, and the checks on the upload address and
// the issue link the support service hands out. And the per-window cache that lets
// a retried submission send the same body and skip finished uploads.

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Dates/Iso8601.hpp"
#include "Platform/Http/Url.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

class SupportScreenshotValidationError : public Error {
public:
    enum class Case { tooMany, tooLarge, unsupportedFormat, empty };
    Case kind;

    static SupportScreenshotValidationError tooMany() { return SupportScreenshotValidationError(Case::tooMany); }
    static SupportScreenshotValidationError tooLarge() { return SupportScreenshotValidationError(Case::tooLarge); }
    static SupportScreenshotValidationError unsupportedFormat() {
        return SupportScreenshotValidationError(Case::unsupportedFormat);
    }
    static SupportScreenshotValidationError empty() { return SupportScreenshotValidationError(Case::empty); }
    bool operator==(const SupportScreenshotValidationError& other) const { return kind == other.kind; }
    std::int64_t diagnosticCode() const noexcept override { return static_cast<std::int64_t>(kind); }

private:
    explicit SupportScreenshotValidationError(Case c);
};

// The storage hosts uploads may go to (lower case): a host ending with the suffix
// (which begins with a dot), or the storage service's own host on its upload paths.
struct SupportUploadHosts {
    std::string storageHostSuffix;
    std::string blobServiceHost;

    // The build's settings.
    static SupportUploadHosts configured();
};

struct SupportUploadPolicy {
    static constexpr std::int64_t maximumTotalBytes = 20'971'520;
    static constexpr std::int64_t diagnosticReserveBytes = 10'485'760;
    static constexpr std::int64_t maximumScreenshotBytes = 5'242'880;
    static constexpr std::int64_t readSliceBytes = 65'536;
    static constexpr std::size_t maximumUploadURLLength = 8'192;
    static constexpr std::size_t maximumIssueURLLength = 2'048;

    // Image bytes plus the ZIP's size, or the reserve while there is none; the
    // largest 64-bit value when the sum overflows.
    static std::int64_t usedBytes(std::int64_t imageBytes, std::optional<std::int64_t> diagnosticBytes);

    static bool canAddScreenshot(std::int64_t imageBytes, std::int64_t candidateBytes,
                                 std::optional<std::int64_t> diagnosticBytes);

    // The bytes of a regular file of 1 to `maximumBytes` bytes. Reads at most
    // maximumBytes + 1 bytes; anything but a regular file (a FIFO, a device, a
    // folder) is refused at once with the platform's error, without waiting on it.
    // Throws tooLarge (also for a limit below 1 or the largest 64-bit value),
    // empty, or platform::FileError.
    static Bytes readBoundedFile(const std::filesystem::path& url, std::int64_t maximumBytes);

    // The address to upload an attachment to, or none when it is not an https
    // address on an accepted storage host (no user information, fragment or port
    // other than 443; at most 8,192 characters).
    static std::optional<platform::Url> safeUploadURL(std::string_view text,
                                                      const SupportUploadHosts& hosts = SupportUploadHosts::configured());
    // The issue link of the service's answer, or none unless it is an https link
    // with a host, without user information or fragment, at most 2,048 characters.
    static std::optional<platform::Url> safeIssueURL(std::string_view text);
};

// The per-window memory of frozen report bodies and finished uploads. Thread-safe;
// nothing is written to disk.
class SupportUploadCache {
public:
    static constexpr double entryLifetime = 82'800.0; // seconds

    SupportUploadCache() = default;
    SupportUploadCache(const SupportUploadCache&) = delete;
    SupportUploadCache& operator=(const SupportUploadCache&) = delete;

    std::optional<Bytes> reportBody(const std::string& reportID) const;
    // The first body frozen for a report is kept.
    void freeze(Bytes body, const std::string& reportID);
    // Drops the entries expired at `now` (expiring exactly then included) first.
    std::optional<std::string> pathname(const std::string& key, platform::SystemTime now);
    // `key` begins with the report ID and "|".
    void store(std::string pathname, const std::string& key, platform::SystemTime now);
    // Forgets every upload whose key begins with the report ID and "|", and the body.
    void remove(const std::string& reportID);

private:
    struct Completed {
        std::string pathname;
        platform::SystemTime expires;
    };
    mutable std::mutex lock_;
    std::map<std::string, Completed> completed_;
    std::map<std::string, Bytes> reports_;
};

} // namespace quandrel
