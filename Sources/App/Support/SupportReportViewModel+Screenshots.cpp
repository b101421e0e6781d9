// Screenshots: the application window's picture and copies of chosen images, kept
// in a folder only this user can read, and their share of the attachment budget.

#include "App/Support/SupportReportViewModel.hpp"

#include "Platform/Files/Files.hpp"
#include "Platform/Text/Text.hpp"
#include "Platform/Uuid/Uuid.hpp"
#include "App/Text/Strings.hpp"
#include "App/Text/StringsCatalogue.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace quandrel {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t mebibyte = 1'048'576;

std::string lookup(const SupportTextRow& row) {
    return Strings::text(row);
}

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    if (b > 0 && a > std::numeric_limits<std::int64_t>::max() - b) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return a + b;
}

std::optional<fs::path> absoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') {
        return std::nullopt;
    }
    return fs::path(value);
}

std::string lowercasedExtension(const fs::path& url) {
    std::string extension = url.extension().string();
    if (!extension.empty() && extension.front() == '.') {
        extension.erase(0, 1);
    }
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return extension;
}

std::string mebibytes(std::int64_t bytes) {
    return platform::fixedDecimal(static_cast<double>(bytes) / static_cast<double>(mebibyte), 2);
}

} // namespace

std::optional<fs::path> SupportReportViewModel::defaultScreenshotFolder() {
    const fs::path below = fs::path("Quandrel") / "Support" / "Screenshots";
    if (const auto runtime = absoluteVariable("XDG_RUNTIME_DIR")) {
        return *runtime / below;
    }
    if (const auto cache = absoluteVariable("XDG_CACHE_HOME")) {
        return *cache / below;
    }
    if (const auto home = absoluteVariable("HOME")) {
        return *home / ".cache" / below;
    }
    return std::nullopt;
}

// The folder, made 0700 where missing, used only when it is a real folder of this
// user that no group or other user may enter.
fs::path SupportReportViewModel::checkedScreenshotFolder() const {
    const auto folder = screenshotFolder_ ? screenshotFolder_ : defaultScreenshotFolder();
    if (!folder) {
        throw platform::FileError::posix("screenshot folder", fs::path(), ENOENT);
    }
    platform::createDirectories(*folder, 0700);
    const int descriptor = ::open(folder->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) {
        throw platform::FileError::posix("open", *folder, errno);
    }
    struct stat info {};
    const int status = ::fstat(descriptor, &info);
    const int code = errno;
    ::close(descriptor);
    if (status != 0) {
        throw platform::FileError::posix("fstat", *folder, code);
    }
    if (info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
        throw platform::FileError::posix("screenshot folder", *folder, EACCES);
    }
    return *folder;
}

bool SupportReportViewModel::canEditScreenshots() const {
    return !isClosed_ && !isBusy_ && step_ == Step::describe && !hasPendingSubmission_;
}

bool SupportReportViewModel::canAddScreenshots() const {
    return canEditScreenshots() && screenshotURLs_.size() < maximumScreenshotCount;
}

std::int64_t SupportReportViewModel::screenshotBytes() const {
    std::int64_t total = 0;
    for (const auto& url : screenshotURLs_) {
        std::error_code error;
        const auto size = fs::file_size(url, error);
        const bool readable =
            !error && size <= static_cast<std::uintmax_t>(std::numeric_limits<std::int64_t>::max());
        total = saturatingAdd(total, readable ? static_cast<std::int64_t>(size) : unreadableScreenshotBytes);
    }
    return total;
}

bool SupportReportViewModel::attachmentBudgetExceeded() const {
    const auto diagnostics = bundle_ ? std::optional<std::int64_t>(bundle_->bytes) : std::nullopt;
    return SupportUploadPolicy::usedBytes(screenshotBytes(), diagnostics) >
           SupportUploadPolicy::maximumTotalBytes;
}

std::string SupportReportViewModel::attachmentUsage() const {
    const std::int64_t images = screenshotBytes();
    const std::int64_t diagnostics =
        bundle_ ? bundle_->bytes : SupportUploadPolicy::diagnosticReserveBytes;
    const std::int64_t total = saturatingAdd(images, diagnostics);
    const auto& row = bundle_ ? supportPlaceOfUseText::usage : supportPlaceOfUseText::usageReserved;
    return Strings::text(row, {mebibytes(images), mebibytes(diagnostics), mebibytes(total)});
}

namespace {

// A chosen file begins as the format its extension names does: one merely named .png
// would reach the support service labelled as a picture it is not. (The window's own
// capture is a PNG by construction.)
bool startsAsNamed(const Bytes& data, const std::string& extension) {
    static constexpr std::array<std::uint8_t, 8> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    static constexpr std::array<std::uint8_t, 3> jpeg{0xFF, 0xD8, 0xFF};
    const auto startsWith = [&data](const auto& signature) {
        return data.size() >= signature.size() && std::equal(signature.begin(), signature.end(), data.begin());
    };
    return extension == "png" ? startsWith(png) : startsWith(jpeg);
}

} // namespace

void SupportReportViewModel::adoptScreenshotData(const Bytes& data, const std::string& extension) {
    const auto size = static_cast<std::int64_t>(data.size());
    const auto diagnostics = bundle_ ? std::optional<std::int64_t>(bundle_->bytes) : std::nullopt;
    if (!SupportUploadPolicy::canAddScreenshot(screenshotBytes(), size, diagnostics)) {
        throw SupportReportingError::bundle(lookup(supportPlaceOfUseText::addTooLarge));
    }
    if (data.empty() || (extension != "png" && extension != "jpg" && extension != "jpeg") ||
        size > SupportUploadPolicy::maximumScreenshotBytes) {
        throw SupportReportingError::bundle(Strings::supportInvalidScreenshot());
    }
    if (screenshotURLs_.size() >= maximumScreenshotCount) {
        throw SupportReportingError::bundle(Strings::supportScreenshotLimitReached());
    }
    const fs::path folder = checkedScreenshotFolder();
    const fs::path copy = folder / ("quandrel-report-screenshot-" + reportID_ + "-" +
                                    platform::Uuid::random().uppercaseString() + "." + extension);
    platform::writeFileAtomically(copy, data, 0600);
    ownedScreenshotURLs_.push_back(copy);
    auto urls = screenshotURLs_;
    urls.push_back(copy);
    set(screenshotURLs_, std::move(urls));
}

void SupportReportViewModel::adoptScreenshot(const fs::path& url) {
    if (!canEditScreenshots()) {
        return;
    }
    set(errorMessage_, std::optional<std::string>());
    if (screenshotURLs_.size() >= maximumScreenshotCount) {
        set(errorMessage_, std::optional<std::string>(Strings::supportScreenshotLimitReached()));
        return;
    }
    try {
        const Bytes data =
            SupportUploadPolicy::readBoundedFile(url, SupportUploadPolicy::maximumScreenshotBytes);
        const std::string extension = lowercasedExtension(url);
        if (!data.empty() && !startsAsNamed(data, extension)) {
            throw SupportScreenshotValidationError::unsupportedFormat();
        }
        adoptScreenshotData(data, extension);
    } catch (const SupportScreenshotValidationError&) {
        set(errorMessage_, std::optional<std::string>(Strings::supportInvalidScreenshot()));
    } catch (const SupportReportingError& failure) {
        set(errorMessage_, std::optional<std::string>(failure.message));
    } catch (...) {
        set(errorMessage_, std::optional<std::string>(lookup(supportPlaceOfUseText::readScreenshotFailed)));
    }
}

void SupportReportViewModel::captureApplicationWindow() {
    if (!canEditScreenshots()) {
        return;
    }
    set(errorMessage_, std::optional<std::string>());
    if (screenshotURLs_.size() >= maximumScreenshotCount) {
        set(errorMessage_, std::optional<std::string>(Strings::supportScreenshotLimitReached()));
        return;
    }
    try {
        const WindowCapture picture = capture_ ? capture_() : WindowCapture{};
        switch (picture.outcome) {
        case WindowCapture::Outcome::noWindow:
            throw SupportReportingError::bundle(lookup(supportPlaceOfUseText::captureUnavailable));
        case WindowCapture::Outcome::noBitmap:
            throw SupportReportingError::bundle(lookup(supportPlaceOfUseText::captureFailed));
        case WindowCapture::Outcome::picture:
            break;
        }
        if (picture.png.empty()) {
            throw SupportReportingError::bundle(lookup(supportPlaceOfUseText::pngFailed));
        }
        adoptScreenshotData(picture.png, "png");
    } catch (const SupportReportingError& failure) {
        set(errorMessage_, std::optional<std::string>(failure.message));
    } catch (const std::exception& failure) {
        set(errorMessage_, std::optional<std::string>(failure.what()));
    } catch (...) {
        set(errorMessage_, std::optional<std::string>(lookup(supportPlaceOfUseText::captureFailed)));
    }
}

void SupportReportViewModel::removeScreenshot(const fs::path& url) {
    if (!canEditScreenshots()) {
        return;
    }
    auto urls = screenshotURLs_;
    const auto found = std::find(urls.begin(), urls.end(), url);
    if (found == urls.end()) {
        return;
    }
    urls.erase(found);
    set(screenshotURLs_, std::move(urls));
    const auto owned = std::find(ownedScreenshotURLs_.begin(), ownedScreenshotURLs_.end(), url);
    if (owned != ownedScreenshotURLs_.end()) {
        ownedScreenshotURLs_.erase(owned);
        std::error_code ignored;
        fs::remove(url, ignored);
    }
    set(errorMessage_, std::optional<std::string>());
}

void SupportReportViewModel::removeAllScreenshots() {
    for (const auto& url : ownedScreenshotURLs_) {
        std::error_code ignored;
        fs::remove(url, ignored);
    }
    ownedScreenshotURLs_.clear();
    set(screenshotURLs_, std::vector<fs::path>());
}

} // namespace quandrel
