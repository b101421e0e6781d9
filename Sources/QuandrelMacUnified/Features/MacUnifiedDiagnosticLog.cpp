#include "QuandrelMacUnified/Features/MacUnifiedDiagnosticLog.hpp"

#include "BuildFacts.hpp"
#include "Platform/Files/Files.hpp"
#include "Platform/Process/Process.hpp"
#include "Platform/Text/Text.hpp"
#include "Platform/Text/Unicode.hpp"
#include "QuandrelApple/AppleCrashDiagnosticCollector.hpp"
#include "QuandrelApple/AppleErrorDiagnostics.hpp"

#include <stdexcept>

namespace quandrel {

namespace fs = std::filesystem;

namespace {

// All instances in the process, also two that share a file, write one at a time.
std::mutex& persistenceLock() {
    static std::mutex lock;
    return lock;
}

std::string normalized(std::string_view value, std::string_view fallback) {
    std::string trimmed = platform::trimWhitespaceAndNewlines(platform::repairedUtf8(value));
    return trimmed.empty() ? std::string(fallback) : trimmed;
}

std::string cut(std::string_view text) {
    return platform::prefixCharacters(text, MacUnifiedDiagnosticLog::maximumTextCharacters);
}

// Runs `body` while this process holds the log's lock file exclusively, so writes,
// rotations and bundles of every process that logs to the same file never overlap.
template <class Body>
auto withCrossProcessLock(const fs::path& logURL, const fs::path& lockURL, Body&& body) {
    platform::createDirectories(logURL.parent_path());
    const platform::ExclusiveFileLock held(lockURL);
    return body();
}

} // namespace

MacUnifiedDiagnosticLog::MacUnifiedDiagnosticLog(fs::path logURL, std::int64_t maxBytes, int retainedFiles,
                                                 std::optional<std::string> appVersion)
    : logURL_(std::move(logURL)), maxBytes_(maxBytes), retainedFiles_(retainedFiles),
      appVersion_(appVersion ? std::move(*appVersion) : currentAppVersion()) {
    if (maxBytes_ <= 0 || retainedFiles_ <= 0) {
        throw std::invalid_argument("MacUnifiedDiagnosticLog: maxBytes and retainedFiles must be above 0");
    }
}

std::string MacUnifiedDiagnosticLog::versionText(const std::optional<std::string>& shortVersion,
                                                 const std::optional<std::string>& build) {
    const bool hasShort = shortVersion && !shortVersion->empty();
    const bool hasBuild = build && !build->empty();
    if (hasShort && hasBuild) {
        return *shortVersion + "+" + *build;
    }
    if (hasShort) {
        return *shortVersion;
    }
    if (hasBuild) {
        return *build;
    }
    return "unknown";
}

std::string MacUnifiedDiagnosticLog::currentAppVersion() {
    return versionText(std::string(buildfacts::marketingVersion), std::string(buildfacts::bundleVersion));
}

fs::path MacUnifiedDiagnosticLog::archiveURL(int n) const {
    const std::string extension = platform::pathExtension(logURL_);
    const std::string stem = platform::lastComponentDeletingPathExtension(logURL_);
    const std::string name =
        extension.empty() ? stem + "." + std::to_string(n) : stem + "." + std::to_string(n) + "." + extension;
    return logURL_.parent_path() / name;
}

fs::path MacUnifiedDiagnosticLog::lockFileURL() const {
    return logURL_.parent_path() / (logURL_.filename().string() + ".lock");
}

DiagnosticDetails MacUnifiedDiagnosticLog::redacted(const DiagnosticDetails& details) {
    DiagnosticDetails out;
    for (const auto& [key, value] : details) {
        const std::string lower = platform::lowercased(key);
        bool secret = false;
        for (std::string_view word :
             {"secret", "token", "password", "private", "key", "payload", "content", "clipboard", "file_name",
              "file_path", "keystroke", "frame_bytes", "screen_pixels"}) {
            if (lower.find(word) != std::string::npos) {
                secret = true;
                break;
            }
        }
        out.emplace_hint(out.end(), key,
                         secret ? std::string(DiagnosticEventLogger::redactedValue)
                                : cut(platform::repairedUtf8(value)));
    }
    return out;
}

void MacUnifiedDiagnosticLog::rotateIfNeeded() const {
    if (!platform::fileExists(logURL_)) {
        return;
    }
    if (platform::fileSize(logURL_) < maxBytes_) {
        return;
    }
    try {
        platform::removeItem(archiveURL(retainedFiles_));
    } catch (const platform::FileError&) {
    }
    for (int n = retainedFiles_ - 1; n >= 1; --n) {
        const fs::path from = archiveURL(n);
        if (platform::fileExists(from)) {
            try {
                platform::removeItem(archiveURL(n + 1));
            } catch (const platform::FileError&) {
            }
            platform::moveItem(from, archiveURL(n + 1));
        }
    }
    platform::moveItem(logURL_, archiveURL(1));
}

void MacUnifiedDiagnosticLog::record(std::string_view category, std::string_view event,
                                     std::string_view result, std::string_view level,
                                     std::string_view sessionID, std::string_view correlationID,
                                     const DiagnosticDetails& details, const std::exception* error,
                                     SystemTime date) {
    const std::string flow = normalized(category, "runtime");
    const std::string eventName = normalized(event, "state");
    const std::string message = cut(normalized(result, "none"));
    const std::string upperLevel = platform::uppercased(normalized(level, "INFO"));
    const std::string session = normalized(sessionID, "none");
    const std::string correlation = normalized(correlationID, "none");

    DiagnosticDetails rowDetails = redacted(details);
    rowDetails["app_version"] = appVersion_;
    rowDetails["process_id"] = platform::decimal(static_cast<std::int64_t>(platform::currentProcessID()));
    rowDetails["thread_id"] = platform::decimal(platform::currentThreadID());
    if (error != nullptr) {
        for (auto& [key, value] : AppleErrorDiagnostics::details(*error)) {
            rowDetails[key] = std::move(value);
        }
        rowDetails["exception_type"] = AppleErrorDiagnostics::qualifiedTypeName(*error);
        // An error's text is outside text (paths, addresses, URLs with tokens): it is
        // stored only after the same sanitizing support reports apply.
        rowDetails["exception_message"] = cut(DiagnosticEventLogger::sanitizeText(error->what()));
    }

    std::optional<DiagnosticLogEvent> written;
    Observer observer;
    {
        std::lock_guard persistence(persistenceLock());
        try {
            written = withCrossProcessLock(logURL_, lockFileURL(), [&] {
                rotateIfNeeded();
                const DiagnosticEventLogger writer(logURL_);
                return writer.recordApple(surface, flow, eventName, upperLevel, session, correlation, message,
                                          rowDetails, date);
            });
        } catch (const std::exception&) {
            // The row stays in memory only; a failed write is not reported further.
        }
        DiagnosticLogEvent row = written ? *written
                                         : DiagnosticLogEvent{DiagnosticEventLogger::formatUTC(date),
                                                              std::string(DiagnosticEventLogger::appleSide),
                                                              std::string(surface),
                                                              flow,
                                                              eventName,
                                                              upperLevel,
                                                              session,
                                                              correlation,
                                                              message,
                                                              rowDetails};
        std::lock_guard instance(lock_);
        events_.push_back(std::move(row));
        while (events_.size() > retainedEventCount) {
            events_.pop_front();
        }
        if (written) {
            observer = observer_;
        }
    }
    // After every lock: an observer that records a row of its own must not deadlock.
    if (observer) {
        observer(*written);
    }
}

void MacUnifiedDiagnosticLog::setObserver(Observer observer) {
    std::lock_guard instance(lock_);
    observer_ = std::move(observer);
}

std::vector<fs::path> MacUnifiedDiagnosticLog::existingLogURLs() const {
    std::lock_guard persistence(persistenceLock());
    std::vector<fs::path> urls;
    if (platform::fileExists(logURL_)) {
        urls.push_back(logURL_);
    }
    for (int n = 1; n <= retainedFiles_; ++n) {
        fs::path archive = archiveURL(n);
        if (platform::fileExists(archive)) {
            urls.push_back(std::move(archive));
        }
    }
    for (auto& crashLog : AppleCrashDiagnosticCollector::existingLogURLs()) {
        if (platform::fileExists(crashLog)) {
            urls.push_back(std::move(crashLog));
        }
    }
    return urls;
}

std::vector<DiagnosticLogEvent> MacUnifiedDiagnosticLog::events() const {
    std::lock_guard instance(lock_);
    return {events_.begin(), events_.end()};
}

Bytes MacUnifiedDiagnosticLog::exportData() const {
    platform::Json list = platform::Json::array();
    for (const auto& row : events()) {
        list.push_back(row.toJson());
    }
    return bytesOf(platform::writeJson(list, platform::JsonWriteOptions::manifest()));
}

DiagnosticBundleResult MacUnifiedDiagnosticLog::createBundle(const fs::path& outputURL) const {
    std::lock_guard persistence(persistenceLock());
    return withCrossProcessLock(logURL_, lockFileURL(), [&] {
        std::map<std::string, fs::path> sources{{"apple", logURL_}};
        for (int n = 1; n <= retainedFiles_; ++n) {
            sources.emplace("apple-" + std::to_string(n), archiveURL(n));
        }
        return DiagnosticEventLogger::createBundle(outputURL, sources, std::chrono::system_clock::now());
    });
}

} // namespace quandrel
