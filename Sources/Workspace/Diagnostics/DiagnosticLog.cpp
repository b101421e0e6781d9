#include "Workspace/Diagnostics/DiagnosticLog.hpp"

#include "BuildFacts.hpp"
#include "Platform/Files/Files.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Process/Process.hpp"
#include "Platform/Text/Text.hpp"
#include "Platform/Text/Unicode.hpp"
#include "Core/Diagnostics/CrashDiagnosticCollector.hpp"
#include "Core/Diagnostics/ErrorDiagnostics.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace quandrel {

namespace fs = std::filesystem;

namespace {

// All instances in the process, also two that share a file, write one at a time.
std::mutex& persistenceLock() {
    static std::mutex lock;
    return lock;
}

// Most text of a row is ASCII: eight bytes at a time here, the rest by the full check.
bool validUtf8(std::string_view text) {
    constexpr std::uint64_t highs = 0x8080808080808080ull;
    const char* data = text.data();
    const std::size_t size = text.size();
    std::uint64_t seen = 0;
    std::size_t at = 0;
    for (; at + 8 <= size; at += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, data + at, 8);
        seen |= word;
    }
    if (at < size) {
        std::uint64_t word = 0;
        if (size >= 8) {
            std::memcpy(&word, data + size - 8, 8); // overlapping what was seen
        } else {
            std::memcpy(&word, data, size);
        }
        seen |= word;
    }
    return (seen & highs) == 0 || platform::isValidUtf8(text);
}

std::string normalized(std::string_view value, std::string_view fallback) {
    std::string trimmed = platform::isValidUtf8(value)
                              ? platform::trimWhitespaceAndNewlines(value)
                              : platform::trimWhitespaceAndNewlines(platform::repairedUtf8(value));
    return trimmed.empty() ? std::string(fallback) : trimmed;
}

// The first 4096 characters, as valid UTF-8.
std::string cut(std::string_view text) {
    if (text.size() <= DiagnosticLog::maximumTextCharacters) {
        return platform::repairedUtf8(text);
    }
    return platform::prefixCharacters(text, DiagnosticLog::maximumTextCharacters);
}

} // namespace

DiagnosticLog::DiagnosticLog(fs::path logURL, std::int64_t maxBytes, int retainedFiles,
                                                 std::optional<std::string> appVersion)
    : logURL_(std::move(logURL)), maxBytes_(maxBytes), retainedFiles_(retainedFiles),
      appVersion_(appVersion ? std::move(*appVersion) : currentAppVersion()),
      appVersionIsValidUtf8_(platform::isValidUtf8(appVersion_)),
      lockFile_(logURL_.parent_path() / (logURL_.filename().string() + ".lock")) {
    if (maxBytes_ <= 0 || retainedFiles_ <= 0) {
        throw std::invalid_argument("DiagnosticLog: maxBytes and retainedFiles must be above 0");
    }
}

std::string DiagnosticLog::versionText(const std::optional<std::string>& shortVersion,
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

std::string DiagnosticLog::currentAppVersion() {
    return versionText(std::string(buildfacts::marketingVersion), std::string(buildfacts::bundleVersion));
}

fs::path DiagnosticLog::archiveURL(int n) const {
    const std::string extension = platform::pathExtension(logURL_);
    const std::string stem = platform::lastComponentDeletingPathExtension(logURL_);
    const std::string name =
        extension.empty() ? stem + "." + std::to_string(n) : stem + "." + std::to_string(n) + "." + extension;
    return logURL_.parent_path() / name;
}

fs::path DiagnosticLog::lockFileURL() const {
    return lockFile_.path();
}

namespace {

// Whether text holds a word naming a secret, a content, a file name or path,
// keystrokes or pixels. `fold` gives a byte's lower case: ASCII keys are compared as
// they are, folding as they go; others only once lowercased. The words by their first
// letter, each compared at a fixed length ("keystroke" holds "key").
template <typename Fold> bool holdsSecretOrContentWord(std::string_view text, Fold fold) {
    // Each word's length known when compiled: the comparisons need no call.
    const auto at = [&text, &fold]<std::size_t N>(std::size_t i, const char(&word)[N]) {
        if (text.size() - i < N - 1) {
            return false;
        }
        for (std::size_t j = 1; j < N - 1; ++j) {
            if (fold(text[i + j]) != word[j]) {
                return false;
            }
        }
        return true;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool found = false;
        switch (fold(text[i])) {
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
    constexpr std::uint64_t highs = 0x8080808080808080ull;
    std::uint64_t seen = 0;
    std::size_t at = 0;
    for (; at + 8 <= key.size(); at += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, key.data() + at, 8);
        seen |= word;
    }
    for (; at < key.size(); ++at) {
        seen |= static_cast<unsigned char>(key[at]);
    }
    if ((seen & highs) == 0) {
        return holdsSecretOrContentWord(
            key, [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    }
    // Beyond ASCII the case folding is Unicode's.
    return holdsSecretOrContentWord(platform::lowercased(key), [](char c) { return c; });
}

// The value as a row keeps it (redacted, or cut), written into a string that may
// already hold room for it.
void writeRedacted(std::string& out, bool secret, std::string_view value) {
    if (secret) {
        out.assign(DiagnosticEventLogger::redactedValue);
    } else if (value.size() <= DiagnosticLog::maximumTextCharacters && validUtf8(value)) {
        out.assign(value);
    } else {
        out = cut(value);
    }
}

// Whether two texts of one size, at least one word and at most two, are equal: their
// first and last words (which overlap when shorter than two) are compared.
template <typename Word> bool sameEnds(std::string_view a, std::string_view b) {
    constexpr std::size_t n = sizeof(Word);
    Word words[4];
    std::memcpy(&words[0], a.data(), n);
    std::memcpy(&words[1], a.data() + a.size() - n, n);
    std::memcpy(&words[2], b.data(), n);
    std::memcpy(&words[3], b.data() + b.size() - n, n);
    return ((words[0] ^ words[2]) | (words[1] ^ words[3])) == 0;
}

// Whether two texts are equal. Keys are mostly short: compared in words, with no call.
bool sameText(std::string_view a, std::string_view b) {
    const std::size_t size = a.size();
    if (size != b.size()) {
        return false;
    }
    if (size >= 8 && size <= 16) {
        return sameEnds<std::uint64_t>(a, b);
    }
    if (size >= 4 && size < 8) {
        return sameEnds<std::uint32_t>(a, b);
    }
    return size == 0 || std::memcmp(a.data(), b.data(), size) == 0;
}

// a <= b as std::string orders them; most keys differ in their first byte.
bool notAfter(std::string_view a, std::string_view b) {
    if (!a.empty() && !b.empty() && a.front() != b.front()) {
        return static_cast<unsigned char>(a.front()) < static_cast<unsigned char>(b.front());
    }
    return a <= b;
}

// Rebuilds `out` (an evicted row's details, or empty) as the caller's details
// redacted, with the row's process facts in their places: a caller's value under a
// fact's key gives way. Entries come in key order: while they match the keys already
// there only the values are written (rows of one kind follow each other), and once
// one differs the remaining nodes are reused for the rest (their strings keep their
// room). Returns whether every caller's key is valid UTF-8.
bool rebuildWithProcessFacts(DiagnosticDetails& out, const DiagnosticDetails& details,
                             std::string_view appVersion) {
    auto cursor = out.begin();
    std::vector<DiagnosticDetails::node_type> spare;
    const auto put = [&](std::string_view key, const auto& assign) {
        if (cursor != out.end()) {
            if (sameText(cursor->first, key)) {
                assign(cursor->second);
                ++cursor;
                return;
            }
            while (cursor != out.end()) {
                spare.push_back(out.extract(cursor++));
            }
        }
        if (spare.empty()) {
            std::string value;
            assign(value);
            out.emplace_hint(out.end(), key, std::move(value));
            return;
        }
        DiagnosticDetails::node_type node = std::move(spare.back());
        spare.pop_back();
        node.key().assign(key);
        assign(node.mapped());
        out.insert(out.end(), std::move(node));
    };
    // The thread's identifiers as text, written again only in a forked child.
    struct Identifiers {
        std::uint64_t generation = 0;
        bool written = false;
        char processID[24];
        std::size_t processIDSize = 0;
        char threadID[24];
        std::size_t threadIDSize = 0;
    };
    thread_local Identifiers identifiers;
    if (const std::uint64_t generation = platform::forkGeneration();
        !identifiers.written || identifiers.generation != generation) {
        const auto decimal = [](char(&buffer)[24], auto value) {
            return static_cast<std::size_t>(std::to_chars(buffer, buffer + sizeof buffer, value).ptr -
                                            buffer);
        };
        identifiers.processIDSize =
            decimal(identifiers.processID, static_cast<std::int64_t>(platform::currentProcessID()));
        identifiers.threadIDSize = decimal(identifiers.threadID, platform::currentThreadID());
        identifiers.generation = generation;
        identifiers.written = true;
    }
    const std::pair<std::string_view, std::string_view> facts[] = {
        {"app_version", appVersion},
        {"process_id", std::string_view(identifiers.processID, identifiers.processIDSize)},
        {"thread_id", std::string_view(identifiers.threadID, identifiers.threadIDSize)}};
    std::size_t next = 0;
    // The fact just put: a caller's entry under its key gives way. The caller's keys
    // are unique, so no other key needs looking at.
    std::optional<std::string_view> lastFact;
    // Facts are the row's own text: added as they are.
    const auto addFactsBefore = [&](const std::string* key) {
        while (next < std::size(facts) && (key == nullptr || notAfter(facts[next].first, *key))) {
            put(facts[next].first, [&](std::string& value) { value.assign(facts[next].second); });
            lastFact = facts[next].first;
            ++next;
        }
    };
    // What a key's text says (redacted or not, valid or not) is known from the last row
    // this thread gave with that key in that place: rows of one kind repeat their keys.
    struct KnownKey {
        std::string key;
        bool secret = false; // as the empty key is
        bool valid = true;
    };
    thread_local std::vector<KnownKey> knownKeys;
    std::size_t place = 0;
    bool keysValid = true;
    for (const auto& entry : details) {
        addFactsBefore(&entry.first);
        if (!lastFact || !sameText(*lastFact, entry.first)) {
            KnownKey looked;
            KnownKey* known = place < knownKeys.size() ? &knownKeys[place] : nullptr;
            if (known == nullptr || !sameText(known->key, entry.first)) {
                looked.secret = namesSecretOrContent(entry.first);
                looked.valid = validUtf8(entry.first);
                if (entry.first.size() <= 256 && place < 64) {
                    if (known == nullptr) {
                        known = &knownKeys.emplace_back();
                    }
                    known->key.assign(entry.first);
                    known->secret = looked.secret;
                    known->valid = looked.valid;
                } else {
                    known = &looked;
                }
            }
            ++place;
            put(entry.first,
                [&](std::string& written) { writeRedacted(written, known->secret, entry.second); });
            keysValid = keysValid && known->valid;
            lastFact.reset();
        }
    }
    addFactsBefore(nullptr);
    out.erase(cursor, out.end());
    return keysValid;
}

} // namespace

DiagnosticDetails DiagnosticLog::redacted(const DiagnosticDetails& details) {
    DiagnosticDetails out;
    for (const auto& [key, value] : details) {
        std::string written;
        writeRedacted(written, namesSecretOrContent(key), value);
        out.emplace_hint(out.end(), key, std::move(written));
    }
    return out;
}

namespace {

// Freeing a dropped archive's pages takes milliseconds, far longer beside heavy disk
// work, and the writer that rotates waits for none of it: the name goes at once,
// while a descriptor kept open holds the pages until a short-lived thread closes it.
// No thread is kept: a process of one thread keeps its cheaper descriptor lookups.
void releaseLater(platform::UniqueFd fd) {
    try {
        std::thread([held = fd.get()] { ::close(held); }).detach();
        fd.release();
    } catch (const std::system_error&) {
        // No thread to be had: closed here.
    }
}

// Removes the oldest archive's name; its pages are freed off the writer's path.
void dropArchive(const fs::path& archive) {
    platform::UniqueFd held(::open(archive.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat info {};
    const bool regular = held.valid() && ::fstat(held.get(), &info) == 0 && S_ISREG(info.st_mode);
    try {
        platform::removeItem(archive);
    } catch (const platform::FileError&) {
        return; // usually there is none
    }
    if (regular && info.st_nlink == 1) {
        releaseLater(std::move(held));
    }
}

} // namespace

std::optional<platform::FileStatus>
DiagnosticLog::rotateIfNeeded(const std::optional<platform::FileStatus>& status) const {
    if (!status || status->size < maxBytes_) {
        return status;
    }
    dropArchive(archiveURL(retainedFiles_));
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

void DiagnosticLog::appendLine(ByteView line) {
    ActiveFile& active = active_;
    const std::uint64_t generation = platform::forkGeneration();
    const bool lookUp = !active.fd.valid() || active.forkGeneration != generation || active.full ||
                        ++active.rowsSinceLookup >= rowsBetweenLookups;
    if (lookUp && active.fd.valid() && active.forkGeneration == generation && !active.full) {
        // A look needs no lock file while the path still names the file held and that
        // file is not full: nothing is rotated, created or reopened then. Writers rotate
        // only a full file, so most looks ask the file held (no walk of the path): its
        // size, and whether something removed it; every few the path is looked at, for a
        // move by something else.
        if (++active.looksSincePathLook < looksBetweenPathLooks) {
            struct stat held {};
            if (::fstat(active.fd.get(), &held) == 0 && held.st_nlink > 0 && held.st_size < maxBytes_) {
                active.status.size = held.st_size; // other writers' rows included
                active.rowsSinceLookup = 0;
                writeHeld(line);
                return;
            }
        }
        active.looksSincePathLook = 0;
        const std::optional<platform::FileStatus> status = platform::fileStatus(logURL_);
        if (status && active.status.sameFile(*status) && status->size < maxBytes_) {
            active.status.size = status->size; // other writers' rows included
            active.rowsSinceLookup = 0;
            writeHeld(line);
            return;
        }
    }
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

void DiagnosticLog::writeHeld(ByteView line) {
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

bool plainAscii(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u > 0x20 && u < 0x80;
}

// Text that normalizing leaves as it is: printable ASCII at both ends (nothing to
// trim), short enough that no cut applies, valid UTF-8. Most fields are.
bool isPlain(std::string_view text) {
    return !text.empty() && text.size() <= DiagnosticLog::maximumTextCharacters &&
           plainAscii(text.front()) && plainAscii(text.back()) && validUtf8(text);
}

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

// A name of the row (flow, event): trimmed valid UTF-8, the fallback when empty.
void assignName(std::string& out, std::string_view value, std::string_view fallback) {
    if (isPlain(value)) {
        out.assign(value);
    } else {
        out = normalized(value, fallback);
    }
}

// A text of the row (message, identifiers): as a name, then cut to 4096 characters;
// only a cut can leave white space at its end again.
void assignText(std::string& out, std::string_view value, std::string_view fallback) {
    if (isPlain(value)) {
        out.assign(value);
    } else {
        out = platform::trimWhitespaceAndNewlines(cut(normalized(value, fallback)));
    }
}

void assignLevel(std::string& out, std::string_view level) {
    const bool ascii =
        std::all_of(level.begin(), level.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii && isPlain(level)) {
        out.assign(level);
        for (char& c : out) {
            if (c >= 'a' && c <= 'z') {
                c = static_cast<char>(c - 32);
            }
        }
    } else {
        out = uppercasedText(platform::trimWhitespaceAndNewlines(uppercasedText(normalized(level, "INFO"))));
    }
}

// "2025-03-14T09:26:53.589Z": the text up to the milliseconds is kept per second.
void assignTimestamp(std::string& out, SystemTime date) {
    struct Second {
        std::int64_t second = 0;
        std::string prefix; // all but "mmmZ"; empty before the first row
    };
    thread_local Second cached;
    const auto ms = std::chrono::floor<std::chrono::milliseconds>(date);
    const auto second = std::chrono::floor<std::chrono::seconds>(ms);
    if (cached.prefix.empty() || cached.second != second.time_since_epoch().count()) {
        std::string text = DiagnosticEventLogger::formatUTC(date);
        if (text.size() < 5) {
            out = std::move(text);
            return;
        }
        text.resize(text.size() - 4);
        cached = Second{second.time_since_epoch().count(), std::move(text)};
    }
    const auto milliseconds = static_cast<int>((ms - second).count());
    out.assign(cached.prefix);
    const char tail[4] = {static_cast<char>('0' + milliseconds / 100),
                          static_cast<char>('0' + milliseconds / 10 % 10),
                          static_cast<char>('0' + milliseconds % 10), 'Z'};
    out.append(tail, sizeof tail);
}

bool isWriterSecretKey(std::string_view key) {
    return platform::lowercasedContainsAny(key, {"secret", "token", "password", "private", "key"});
}

// The most room a thread keeps for encoding rows between them.
constexpr std::size_t keptLineBufferBytes = 65'536;

} // namespace

void DiagnosticLog::record(std::string_view category, std::string_view event,
                                     std::string_view result, std::string_view level,
                                     std::string_view sessionID, std::string_view correlationID,
                                     const DiagnosticDetails& details, const std::exception* error,
                                     SystemTime date) {
    // An evicted row's storage, kept by the thread that evicted it: taking it needs no lock.
    thread_local std::shared_ptr<DiagnosticLogEvent> spareRow;
    std::shared_ptr<DiagnosticLogEvent> row = std::move(spareRow);
    if (!row) {
        row = std::make_shared<DiagnosticLogEvent>();
    }

    // The row as the file gets it, built once in the evicted row's storage: normalized
    // fields (identifiers come from the peer: cut like the message, so that one long id
    // cannot swell every row of its workspace), redacted details with the process
    // facts, then the writer's rules (every key and value valid UTF-8, keys naming
    // secrets redacted). Our redaction already covers the writer's words, and what was
    // added is valid text, so most rows pass those unchanged.
    assignTimestamp(row->timestampUtc, date);
    row->side.assign(DiagnosticEventLogger::appleSide);
    row->surface.assign(surface);
    assignName(row->flow, category, "runtime");
    assignName(row->eventName, event, "state");
    assignLevel(row->level, level);
    assignText(row->sessionId, sessionID, "none");
    assignText(row->correlationId, correlationID, "none");
    assignText(row->message, result, "none");
    thread_local std::string lineBuffer;
    std::string_view line;
    try {
        const bool keysValid = rebuildWithProcessFacts(row->details, details, appVersion_);
        if (error != nullptr) {
            for (auto& [key, value] : ErrorDiagnostics::details(*error)) {
                row->details[key] = std::move(value);
            }
            row->details["exception_type"] = ErrorDiagnostics::qualifiedTypeName(*error);
            // An error's text is outside text (paths, addresses, URLs with tokens): it is
            // stored only after the same sanitizing support reports apply.
            row->details["exception_message"] = cut(DiagnosticEventLogger::sanitizeText(error->what()));
        }
        if (error != nullptr || !appVersionIsValidUtf8_ || !keysValid) {
            DiagnosticDetails written;
            for (const auto& [key, value] : row->details) {
                written.emplace_hint(written.end(), platform::repairedUtf8(key),
                                     isWriterSecretKey(key)
                                         ? std::string(DiagnosticEventLogger::redactedValue)
                                         : platform::repairedUtf8(value));
            }
            row->details = std::move(written);
        }
        line = row->encodedLine(lineBuffer);
    } catch (const std::exception&) {
        // Kept in memory only, with nothing of the evicted row's details left in it.
        line = {};
        row->details.clear();
    }

    Observer observer;
    std::shared_ptr<const DiagnosticLogEvent> observed;
    {
        std::lock_guard persistence(persistenceLock());
        bool written = false;
        if (!line.empty()) {
            try {
                appendLine(ByteView(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()));
                written = true;
            } catch (const std::exception&) {
                // The row stays in memory only; a failed write is not reported further.
            }
        }
        std::lock_guard instance(lock_);
        if (written && observer_) {
            observer = observer_;
            observed = row;
        }
        events_.push_back(std::move(row));
        while (events_.size() > retainedEventCount) {
            // Only this ring and observers hold rows, and an observer's share never comes
            // back once dropped: a row held by the ring alone is safe to build over.
            if (!spareRow && events_.front().use_count() == 1) {
                spareRow = std::const_pointer_cast<DiagnosticLogEvent>(std::move(events_.front()));
            }
            events_.pop_front();
        }
    }
    if (lineBuffer.size() > keptLineBufferBytes) {
        // One huge row leaves the thread no room held.
        lineBuffer.clear();
        lineBuffer.shrink_to_fit();
    }
    // After every lock: an observer that records a row of its own must not deadlock.
    if (observer) {
        observer(*observed);
    }
}

void DiagnosticLog::setObserver(Observer observer) {
    std::lock_guard instance(lock_);
    observer_ = std::move(observer);
}

std::vector<fs::path> DiagnosticLog::existingLogURLs() const {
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
    for (auto& crashLog : CrashDiagnosticCollector::existingLogURLs()) {
        if (platform::fileExists(crashLog)) {
            urls.push_back(std::move(crashLog));
        }
    }
    return urls;
}

std::vector<DiagnosticLogEvent> DiagnosticLog::events() const {
    std::lock_guard instance(lock_);
    std::vector<DiagnosticLogEvent> rows;
    rows.reserve(events_.size());
    for (const auto& row : events_) {
        rows.push_back(*row);
    }
    return rows;
}

Bytes DiagnosticLog::exportData() const {
    platform::Json list = platform::Json::array();
    for (const auto& row : events()) {
        list.push_back(row.toJson());
    }
    return bytesOf(platform::writeJson(list, platform::JsonWriteOptions::manifest()));
}

DiagnosticBundleResult DiagnosticLog::createBundle(const fs::path& outputURL) const {
    std::lock_guard persistence(persistenceLock());
    const platform::LockFile::Guard crossProcess(lockFile_);
    std::map<std::string, fs::path> sources{{"apple", logURL_}};
    for (int n = 1; n <= retainedFiles_; ++n) {
        sources.emplace("apple-" + std::to_string(n), archiveURL(n));
    }
    return DiagnosticEventLogger::createBundle(outputURL, sources, std::chrono::system_clock::now());
}

} // namespace quandrel
