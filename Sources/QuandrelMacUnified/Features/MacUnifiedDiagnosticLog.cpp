#include "QuandrelMacUnified/Features/MacUnifiedDiagnosticLog.hpp"

#include "BuildFacts.hpp"
#include "Platform/Files/Files.hpp"
#include "Platform/Process/Process.hpp"
#include "Platform/Text/Text.hpp"
#include "Platform/Text/Unicode.hpp"
#include "QuandrelApple/Diagnostics/AppleCrashDiagnosticCollector.hpp"
#include "QuandrelApple/Diagnostics/AppleErrorDiagnostics.hpp"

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
    std::string trimmed = platform::isValidUtf8(value)
                              ? platform::trimWhitespaceAndNewlines(value)
                              : platform::trimWhitespaceAndNewlines(platform::repairedUtf8(value));
    return trimmed.empty() ? std::string(fallback) : trimmed;
}

// The first 4096 characters, as valid UTF-8.
std::string cut(std::string_view text) {
    if (text.size() <= MacUnifiedDiagnosticLog::maximumTextCharacters) {
        return platform::repairedUtf8(text);
    }
    return platform::prefixCharacters(text, MacUnifiedDiagnosticLog::maximumTextCharacters);
}

} // namespace

MacUnifiedDiagnosticLog::MacUnifiedDiagnosticLog(fs::path logURL, std::int64_t maxBytes, int retainedFiles,
                                                 std::optional<std::string> appVersion)
    : logURL_(std::move(logURL)), maxBytes_(maxBytes), retainedFiles_(retainedFiles),
      appVersion_(appVersion ? std::move(*appVersion) : currentAppVersion()), writer_(logURL_),
      lockFile_(logURL_.parent_path() / (logURL_.filename().string() + ".lock")) {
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
    return lockFile_.path();
}

DiagnosticDetails MacUnifiedDiagnosticLog::redacted(const DiagnosticDetails& details) {
    DiagnosticDetails out;
    for (const auto& [key, value] : details) {
        const bool secret = platform::lowercasedContainsAny(
            key, {"secret", "token", "password", "private", "key", "payload", "content", "clipboard",
                  "file_name", "file_path", "keystroke", "frame_bytes", "screen_pixels"});
        out.emplace_hint(out.end(), key,
                         secret ? std::string(DiagnosticEventLogger::redactedValue) : cut(value));
    }
    return out;
}

std::optional<platform::FileStatus>
MacUnifiedDiagnosticLog::rotateIfNeeded(const std::optional<platform::FileStatus>& status) const {
    if (!status || status->size < maxBytes_) {
        return status;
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
    return std::nullopt;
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
    // Identifiers come from the peer: cut like the message, so that one long id
    // cannot swell every row of its workspace.
    const std::string session = cut(normalized(sessionID, "none"));
    const std::string correlation = cut(normalized(correlationID, "none"));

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
            // Writes, rotations and bundles of every process that logs to this file take
            // its lock file in turn; the rotation runs under the writer's lock, just
            // before the append.
            const platform::LockFile::Guard crossProcess(lockFile_);
            written = writer_.recordApple(
                surface, flow, eventName, upperLevel, session, correlation, message, rowDetails, date,
                [this](const std::optional<platform::FileStatus>& status) { return rotateIfNeeded(status); });
        } catch (const std::exception&) {
            // The row stays in memory only; a failed write is not reported further.
        }
        std::lock_guard instance(lock_);
        if (written && observer_) {
            observer = observer_;
            events_.push_back(*written);
        } else if (written) {
            events_.push_back(std::move(*written));
            written.reset();
        } else {
            events_.push_back(DiagnosticLogEvent{DiagnosticEventLogger::formatUTC(date),
                                                 std::string(DiagnosticEventLogger::appleSide),
                                                 std::string(surface), flow, eventName, upperLevel, session,
                                                 correlation, message, std::move(rowDetails)});
        }
        while (events_.size() > retainedEventCount) {
            events_.pop_front();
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
    const platform::LockFile::Guard crossProcess(lockFile_);
    std::map<std::string, fs::path> sources{{"apple", logURL_}};
    for (int n = 1; n <= retainedFiles_; ++n) {
        sources.emplace("apple-" + std::to_string(n), archiveURL(n));
    }
    return DiagnosticEventLogger::createBundle(outputURL, sources, std::chrono::system_clock::now());
}

} // namespace quandrel
