#include "QuandrelMacUnified/Features/MacUnifiedDiagnosticLog.hpp"

#include "BuildFacts.hpp"
#include "Platform/Files/Files.hpp"
#include "Platform/Process/Process.hpp"
#include "Platform/Text/Text.hpp"
#include "Platform/Text/Unicode.hpp"
#include "QuandrelApple/Diagnostics/AppleCrashDiagnosticCollector.hpp"
#include "QuandrelApple/Diagnostics/AppleErrorDiagnostics.hpp"

#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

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
      appVersion_(appVersion ? std::move(*appVersion) : currentAppVersion()),
      appVersionIsValidUtf8_(platform::isValidUtf8(appVersion_)),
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

namespace {

// Whether lowercased text holds a word naming a secret, a content, a file name or
// path, keystrokes or pixels. The words by their first letter, each compared at a
// fixed length ("keystroke" holds "key").
bool holdsSecretOrContentWord(std::string_view lower) {
    const auto at = [&lower](std::size_t i, std::string_view word) {
        return lower.size() - i >= word.size() && std::memcmp(lower.data() + i, word.data(), word.size()) == 0;
    };
    for (std::size_t i = 0; i < lower.size(); ++i) {
        bool found = false;
        switch (lower[i]) {
        case 's':
            found = at(i, "secret") || at(i, "screen_pixels");
            break;
        case 't':
            found = at(i, "token");
            break;
        case 'p':
            found = at(i, "password") || at(i, "private") || at(i, "payload");
            break;
        case 'k':
            found = at(i, "key");
            break;
        case 'c':
            found = at(i, "content") || at(i, "clipboard");
            break;
        case 'f':
            found = at(i, "file_name") || at(i, "file_path") || at(i, "frame_bytes");
            break;
        default:
            break;
        }
        if (found) {
            return true;
        }
    }
    return false;
}

// Whether a key names a secret, a content, a file name or path, keystrokes or pixels,
// in any case.
bool namesSecretOrContent(std::string_view key) {
    char buffer[64];
    bool ascii = key.size() <= sizeof buffer;
    for (std::size_t i = 0; ascii && i < key.size(); ++i) {
        const auto c = static_cast<unsigned char>(key[i]);
        ascii = c < 0x80;
        buffer[i] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
    // Beyond ASCII (or a long key) the case folding is Unicode's.
    return ascii ? holdsSecretOrContentWord(std::string_view(buffer, key.size()))
                 : holdsSecretOrContentWord(platform::lowercased(key));
}

// The value as a row keeps it (redacted, or cut), written into a string that may
// already hold room for it.
void writeRedacted(std::string& out, std::string_view key, std::string_view value) {
    if (namesSecretOrContent(key)) {
        out.assign(DiagnosticEventLogger::redactedValue);
    } else if (value.size() <= MacUnifiedDiagnosticLog::maximumTextCharacters && platform::isValidUtf8(value)) {
        out.assign(value);
    } else {
        out = cut(value);
    }
}

// The caller's details redacted, with the row's process facts in their places: a
// caller's value under a fact's key gives way. Built in key order, each entry
// appended at the end of the map, in the nodes of an evicted row's details while
// they last (their strings keep their room).
DiagnosticDetails detailsWithProcessFacts(const DiagnosticDetails& details, const std::string& appVersion,
                                          DiagnosticDetails recycled) {
    DiagnosticDetails out;
    // Appends `key` with the value `assign` writes, in a recycled node while any is left.
    const auto append = [&](std::string_view key, const auto& assign) {
        if (recycled.empty()) {
            std::string value;
            assign(value);
            out.emplace_hint(out.end(), key, std::move(value));
            return;
        }
        auto node = recycled.extract(recycled.begin());
        node.key().assign(key);
        assign(node.mapped());
        out.insert(out.end(), std::move(node));
    };
    const std::string processID = platform::decimal(static_cast<std::int64_t>(platform::currentProcessID()));
    const std::string threadID = platform::decimal(platform::currentThreadID());
    const std::pair<std::string_view, std::string_view> facts[] = {
        {"app_version", appVersion}, {"process_id", processID}, {"thread_id", threadID}};
    std::size_t next = 0;
    // Facts are the row's own text: added as they are.
    const auto addFactsBefore = [&](const std::string* key) {
        while (next < std::size(facts) && (key == nullptr || facts[next].first <= *key)) {
            append(facts[next].first, [&](std::string& value) { value.assign(facts[next].second); });
            ++next;
        }
    };
    for (const auto& entry : details) {
        addFactsBefore(&entry.first);
        if (out.empty() || std::prev(out.end())->first != entry.first) {
            append(entry.first, [&](std::string& written) { writeRedacted(written, entry.first, entry.second); });
        }
    }
    addFactsBefore(nullptr);
    return out;
}

} // namespace

DiagnosticDetails MacUnifiedDiagnosticLog::redacted(const DiagnosticDetails& details) {
    DiagnosticDetails out;
    for (const auto& [key, value] : details) {
        std::string written;
        writeRedacted(written, key, value);
        out.emplace_hint(out.end(), key, std::move(written));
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

void MacUnifiedDiagnosticLog::appendLine(ByteView line) {
    ActiveFile& active = active_;
    const std::uint64_t generation = platform::forkGeneration();
    const bool lookUp = !active.fd.valid() || active.forkGeneration != generation || active.full ||
                        ++active.rowsSinceLookup >= rowsBetweenLookups;
    if (lookUp) {
        // Rotation, creation and reopening run under the lock file, so that one writer
        // rotates a full file once; a plain append needs no lock (below).
        const platform::LockFile::Guard crossProcess(lockFile_);
        std::optional<platform::FileStatus> status = rotateIfNeeded(platform::fileStatus(logURL_));
        if (status && active.fd.valid() && active.forkGeneration == generation &&
            active.status.sameFile(*status)) {
            active.status.size = status->size; // other writers' rows included
        } else if (status) {
            active = ActiveFile{};
            if (auto opened = platform::openExistingForAppending(logURL_)) {
                active = ActiveFile{std::move(opened->fd), opened->status, generation, 0,
                                    opened->status.size >= maxBytes_};
            }
        }
        if (!status || !active.fd.valid()) {
            active = ActiveFile{};
            // Rows hold device names, addresses and errors: for this user's eyes only.
            // A new file is started by its first append: no other writer starts one
            // while the lock file is held, and one write gives a reader the whole row.
            platform::createDirectories(logURL_.parent_path(), 0700);
            platform::AppendingFile created = platform::openForAppending(logURL_, 0600);
            active = ActiveFile{std::move(created.fd), created.status, generation, 0, false};
        }
        active.rowsSinceLookup = 0;
        active.full = false;
        writeHeld(line);
        return;
    }
    // One O_APPEND write(2) of the whole line: the kernel places it at the end of the
    // file as one piece, whatever other processes append at the same time. Another
    // writer may have rotated the file since the last look; the line then lands in the
    // newest archive, past its limit, until this writer's next look finds the new file.
    writeHeld(line);
}

void MacUnifiedDiagnosticLog::writeHeld(ByteView line) {
    ActiveFile& active = active_;
    try {
        platform::writeAll(active.fd.get(), line, logURL_);
    } catch (...) {
        active = ActiveFile{};
        throw;
    }
    active.status.size += static_cast<std::int64_t>(line.size());
    active.full = active.status.size >= maxBytes_;
}

namespace {

// ASCII needs no case tables.
std::string uppercasedText(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x80) {
            return platform::uppercased(text);
        }
        if (u >= 'a' && u <= 'z') {
            c = static_cast<char>(u - 32);
        }
    }
    return out;
}

// What the row writer makes of a field that is already trimmed valid text: only a
// cut can leave white space at its end.
std::string writtenField(const std::string& value) {
    return platform::trimWhitespaceAndNewlines(value);
}

bool isWriterSecretKey(std::string_view key) {
    return platform::lowercasedContainsAny(key, {"secret", "token", "password", "private", "key"});
}

} // namespace

void MacUnifiedDiagnosticLog::record(std::string_view category, std::string_view event,
                                     std::string_view result, std::string_view level,
                                     std::string_view sessionID, std::string_view correlationID,
                                     const DiagnosticDetails& details, const std::exception* error,
                                     SystemTime date) {
    const std::string flow = normalized(category, "runtime");
    const std::string eventName = normalized(event, "state");
    const std::string message = cut(normalized(result, "none"));
    const std::string upperLevel = uppercasedText(normalized(level, "INFO"));
    // Identifiers come from the peer: cut like the message, so that one long id
    // cannot swell every row of its workspace.
    const std::string session = cut(normalized(sessionID, "none"));
    const std::string correlation = cut(normalized(correlationID, "none"));

    DiagnosticDetails recycled;
    {
        std::lock_guard instance(lock_);
        recycled = std::move(recycledDetails_);
        recycledDetails_.clear();
    }
    DiagnosticDetails rowDetails = detailsWithProcessFacts(details, appVersion_, std::move(recycled));
    if (error != nullptr) {
        for (auto& [key, value] : AppleErrorDiagnostics::details(*error)) {
            rowDetails[key] = std::move(value);
        }
        rowDetails["exception_type"] = AppleErrorDiagnostics::qualifiedTypeName(*error);
        // An error's text is outside text (paths, addresses, URLs with tokens): it is
        // stored only after the same sanitizing support reports apply.
        rowDetails["exception_message"] = cut(DiagnosticEventLogger::sanitizeText(error->what()));
    }

    // The row as the file gets it: the writer's rules (every key and value valid
    // UTF-8, keys naming secrets redacted, fields trimmed) over what is above. Our
    // redaction already covers the writer's words, and what was added is valid text,
    // so most rows pass unchanged and keep their details without a copy.
    DiagnosticLogEvent row;
    bool detailsMoved = false;
    std::string line;
    try {
        row.timestampUtc = DiagnosticEventLogger::formatUTC(date);
        row.side = std::string(DiagnosticEventLogger::appleSide);
        row.surface = std::string(surface);
        row.flow = flow;
        row.eventName = eventName;
        row.level = uppercasedText(writtenField(upperLevel));
        row.sessionId = writtenField(session);
        row.correlationId = writtenField(correlation);
        row.message = writtenField(message);
        if (row.level.empty() || row.sessionId.empty() || row.correlationId.empty() || row.message.empty()) {
            throw std::invalid_argument("diagnostic row field is empty");
        }
        bool unchanged = error == nullptr && appVersionIsValidUtf8_;
        for (auto it = rowDetails.begin(); unchanged && it != rowDetails.end(); ++it) {
            unchanged = platform::isValidUtf8(it->first);
        }
        if (unchanged) {
            row.details = std::move(rowDetails);
            detailsMoved = true;
        } else {
            for (const auto& [key, value] : rowDetails) {
                row.details.emplace_hint(row.details.end(), platform::repairedUtf8(key),
                                         isWriterSecretKey(key)
                                             ? std::string(DiagnosticEventLogger::redactedValue)
                                             : platform::repairedUtf8(value));
            }
        }
        line = row.encodedLine();
        line += '\n';
    } catch (const std::exception&) {
        line.clear();
    }

    std::optional<DiagnosticLogEvent> written;
    Observer observer;
    {
        std::lock_guard persistence(persistenceLock());
        if (!line.empty()) {
            try {
                appendLine(ByteView(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()));
                written = std::move(row);
            } catch (const std::exception&) {
                // The row stays in memory only; a failed write is not reported further.
            }
        }
        if (!written && detailsMoved) {
            rowDetails = std::move(row.details);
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
            recycledDetails_ = std::move(events_.front().details);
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
