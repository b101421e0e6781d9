#include "Core/Diagnostics/DiagnosticEventLog.hpp"

#include "Platform/Files/Files.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Process/Process.hpp"
#include "Platform/Text/Text.hpp"
#include "Platform/Text/Unicode.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <set>
#include <stdexcept>

namespace quandrel {

namespace fs = std::filesystem;
using platform::Json;
using platform::JsonObjectReader;
using platform::JsonReadError;

namespace {

// One byte as JSON escapes it: a quote, a backslash or a control character.
char* writeEscaped(char* out, unsigned char c) {
    static constexpr char hex[] = "0123456789abcdef";
    *out++ = '\\';
    switch (c) {
    case '"':
        *out++ = '"';
        break;
    case '\\':
        *out++ = '\\';
        break;
    case '\b':
        *out++ = 'b';
        break;
    case '\f':
        *out++ = 'f';
        break;
    case '\n':
        *out++ = 'n';
        break;
    case '\r':
        *out++ = 'r';
        break;
    case '\t':
        *out++ = 't';
        break;
    default:
        std::memcpy(out, "u00", 3);
        out[3] = hex[c >> 4];
        out[4] = hex[c & 0x0F];
        out += 5;
    }
    return out;
}

// Room a line needs past its worst case: the string writer stores 8 bytes at a time.
constexpr std::size_t storeSlack = 8;

// Up to eight bytes of text as one word, the first byte lowest, zeros after the text.
std::uint64_t loadWord(const char* in, std::size_t count) {
    std::uint64_t word = 0;
    if (count == 8) {
        std::memcpy(&word, in, 8);
    } else if (count >= 4) {
        // Two overlapping reads: no byte is read past the text.
        std::uint32_t low = 0;
        std::uint32_t high = 0;
        std::memcpy(&low, in, 4);
        std::memcpy(&high, in + count - 4, 4);
        word = low | (static_cast<std::uint64_t>(high) << (8 * (count - 4)));
    } else {
        word = static_cast<unsigned char>(in[0]) |
               (static_cast<std::uint64_t>(static_cast<unsigned char>(in[count / 2])) << (8 * (count / 2))) |
               (static_cast<std::uint64_t>(static_cast<unsigned char>(in[count - 1])) << (8 * (count - 1)));
    }
    return word;
}

// The high bit of every byte of the word that needs escaping (a control, a quote or a
// backslash). Above the first such byte a borrow can mark others: only the lowest
// mark is exact, and it is the only one used.
std::uint64_t escapeMarks(std::uint64_t word) {
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t highs = 0x8080808080808080ull;
    const std::uint64_t quotes = word ^ (ones * '"');
    const std::uint64_t backslashes = word ^ (ones * '\\');
    return ((word - ones * 0x20) | (quotes - ones) | (backslashes - ones)) & ~word & highs;
}

// JSON string escaping as the row format needs it: only what JSON requires. Writes
// at `out`, which has room for six bytes per byte of `text`, two quotes and
// `storeSlack` bytes past the worst case of the whole line; returns the end of what
// was written.
char* writeJsonString(char* out, std::string_view text) {
    *out++ = '"';
    const char* in = text.data();
    std::size_t left = text.size();
    if constexpr (std::endian::native == std::endian::little) {
        // Eight bytes at a time, stored whole; the output then moves past the bytes
        // before the first that needs escaping.
        while (left > 0) {
            const std::size_t count = std::min<std::size_t>(left, 8);
            std::uint64_t word = 0;
            if (count < 8 && text.size() >= 8) {
                // The text's last eight bytes, moved down: one load for the tail.
                std::memcpy(&word, in + count - 8, 8);
                word >>= 8 * (8 - count);
            } else {
                word = loadWord(in, count);
            }
            std::uint64_t marks = escapeMarks(word);
            if (count < 8) {
                marks &= (std::uint64_t{1} << (8 * count)) - 1; // the zeros after the text
            }
            std::memcpy(out, &word, 8);
            if (marks == 0) {
                out += count;
                in += count;
                left -= count;
                continue;
            }
            const auto plain = static_cast<std::size_t>(std::countr_zero(marks) / 8);
            out = writeEscaped(out + plain, static_cast<unsigned char>(in[plain]));
            in += plain + 1;
            left -= plain + 1;
        }
    } else {
        for (; left > 0; ++in, --left) {
            const auto c = static_cast<unsigned char>(*in);
            if (c >= 0x20 && c != '"' && c != '\\') {
                *out++ = static_cast<char>(c);
            } else {
                out = writeEscaped(out, c);
            }
        }
    }
    *out++ = '"';
    return out;
}

// `"key":"value"` with the separator before it (none for the first member).
char* writeMember(char* out, char separator, std::string_view key, std::string_view value) {
    if (separator != 0) {
        *out++ = separator;
    }
    out = writeJsonString(out, key);
    *out++ = ':';
    return writeJsonString(out, value);
}

DiagnosticDetails detailsFromJson(const Json& object, std::string_view key) {
    DiagnosticDetails details;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().is_string()) {
            throw JsonReadError::typeMismatch(std::string(key) + "." + it.key(), "string");
        }
        details.emplace(it.key(), it.value().get<std::string>());
    }
    return details;
}

Json detailsToJson(const DiagnosticDetails& details) {
    Json object = Json::object();
    for (const auto& [key, value] : details) {
        object[key] = value;
    }
    return object;
}

std::string trimmedRequired(std::string_view value, const char* field) {
    std::string trimmed = platform::isValidUtf8(value)
                              ? platform::trimWhitespaceAndNewlines(value)
                              : platform::trimWhitespaceAndNewlines(platform::repairedUtf8(value));
    if (trimmed.empty()) {
        throw std::invalid_argument(std::string("diagnostic row field is empty: ") + field);
    }
    return trimmed;
}

bool isSecretKey(std::string_view key) {
    return platform::lowercasedContainsAny(key, {"secret", "token", "password", "private", "key"});
}

// The last log file appended to, kept open while its path still names it. Guarded by
// the writers' persistence lock.
struct RetainedFile {
    fs::path path;
    platform::UniqueFd fd;
    platform::FileStatus status;
    std::uint64_t generation = 0;
};

RetainedFile& retainedFile() {
    static RetainedFile file;
    return file;
}

// Appends one line to what the path names now (`status`), or starts the file with an
// atomic write when there is none. Runs under the persistence lock.
void appendLine(const fs::path& path, ByteView bytes, const std::optional<platform::FileStatus>& status) {
    if (status) {
        RetainedFile& retained = retainedFile();
        const std::uint64_t generation = platform::forkGeneration();
        if (!retained.fd.valid() || retained.generation != generation || !retained.status.sameFile(*status) ||
            retained.path != path) {
            retained = RetainedFile{};
            if (auto opened = platform::openExistingForAppending(path)) {
                retained = RetainedFile{path, std::move(opened->fd), opened->status, generation};
            }
        }
        if (retained.fd.valid()) {
            try {
                platform::writeAll(retained.fd.get(), bytes, path);
            } catch (...) {
                retained = RetainedFile{};
                throw;
            }
            return;
        }
        // Gone since it was looked at: start it afresh.
    }
    // Rows hold device names, addresses and errors: for this user's eyes only.
    platform::createDirectories(path.parent_path(), 0700);
    platform::writeFileAtomically(path, bytes, 0600);
}

} // namespace

// ---- DiagnosticLogEvent ----

Json DiagnosticLogEvent::toJson() const {
    Json object = Json::object();
    object["timestampUtc"] = timestampUtc;
    object["side"] = side;
    object["surface"] = surface;
    object["flow"] = flow;
    object["eventName"] = eventName;
    object["level"] = level;
    object["sessionId"] = sessionId;
    object["correlationId"] = correlationId;
    object["message"] = message;
    object["details"] = detailsToJson(details);
    return object;
}

DiagnosticLogEvent DiagnosticLogEvent::fromJson(const Json& object) {
    const JsonObjectReader reader(object);
    DiagnosticLogEvent event;
    event.timestampUtc = reader.requiredString("timestampUtc");
    event.side = reader.requiredString("side");
    event.surface = reader.requiredString("surface");
    event.flow = reader.requiredString("flow");
    event.eventName = reader.requiredString("eventName");
    event.level = reader.requiredString("level");
    event.sessionId = reader.requiredString("sessionId");
    event.correlationId = reader.requiredString("correlationId");
    event.message = reader.requiredString("message");
    event.details = detailsFromJson(reader.requiredObject("details"), "details");
    return event;
}

DiagnosticLogEvent DiagnosticLogEvent::fromLine(std::string_view line) {
    return fromJson(platform::parseJsonObject(line));
}

namespace {

// Room for the row's line in the worst case (every byte escaped as \u00XX), with the
// string writer's slack.
std::size_t worstCaseLineBytes(const DiagnosticLogEvent& row) {
    std::size_t textBytes = row.timestampUtc.size() + row.side.size() + row.surface.size() + row.flow.size() +
                            row.eventName.size() + row.level.size() + row.sessionId.size() +
                            row.correlationId.size() + row.message.size();
    std::size_t members = 9;
    for (const auto& [key, value] : row.details) {
        textBytes += key.size() + value.size();
        ++members;
    }
    // The row's own member names (77 bytes), its braces and the "details" framing; the
    // quotes, colon and separator of every member are in `6 * members`.
    constexpr std::size_t keyBytes = 96;
    return keyBytes + 6 * textBytes + 6 * members + 16 + storeSlack;
}

// A member of the row itself: its name needs no escaping, so it is copied with its
// quotes, colon and separator.
template <std::size_t N> char* writeOwnMember(char* out, const char (&nameText)[N], std::string_view value) {
    std::memcpy(out, nameText, N - 1);
    return writeJsonString(out + N - 1, value);
}

// The line in one pass at `p`, which has `worstCaseLineBytes` of room; returns its end.
char* writeLine(char* p, const DiagnosticLogEvent& row) {
    // Keys in ascending order at every level; the map already sorts "details".
    p = writeOwnMember(p, "{\"correlationId\":", row.correlationId);
    constexpr std::string_view detailsOpen = ",\"details\":{";
    std::memcpy(p, detailsOpen.data(), detailsOpen.size());
    p += detailsOpen.size();
    char separator = 0;
    for (const auto& [key, value] : row.details) {
        p = writeMember(p, separator, key, value);
        separator = ',';
    }
    *p++ = '}';
    p = writeOwnMember(p, ",\"eventName\":", row.eventName);
    p = writeOwnMember(p, ",\"flow\":", row.flow);
    p = writeOwnMember(p, ",\"level\":", row.level);
    p = writeOwnMember(p, ",\"message\":", row.message);
    p = writeOwnMember(p, ",\"sessionId\":", row.sessionId);
    p = writeOwnMember(p, ",\"side\":", row.side);
    p = writeOwnMember(p, ",\"surface\":", row.surface);
    p = writeOwnMember(p, ",\"timestampUtc\":", row.timestampUtc);
    *p++ = '}';
    return p;
}

} // namespace

std::string DiagnosticLogEvent::encodedLine() const {
    // Room for the worst case, written in one pass and cut to what was written: no
    // growth, no per-character append.
    std::string out(worstCaseLineBytes(*this), '\0');
    out.resize(static_cast<std::size_t>(writeLine(out.data(), *this) - out.data()));
    return out;
}

std::string_view DiagnosticLogEvent::encodedLine(std::string& buffer) const {
    const std::size_t room = worstCaseLineBytes(*this) + 1;
    if (buffer.size() < room) {
        buffer.resize(room);
    }
    char* const end = writeLine(buffer.data(), *this);
    *end = '\n';
    return {buffer.data(), static_cast<std::size_t>(end + 1 - buffer.data())};
}

// ---- SupportDiagnosticEvent ----

Json SupportDiagnosticEvent::toJson() const {
    Json object = Json::object();
    object["timestamp_utc"] = timestampUTC;
    object["severity"] = severity;
    object["category"] = category;
    object["flow"] = flow;
    object["event_id"] = eventID;
    object["product_id"] = productID;
    object["summary"] = summary;
    if (details) {
        object["details"] = detailsToJson(*details);
    }
    return object;
}

SupportDiagnosticEvent SupportDiagnosticEvent::fromJson(const Json& object) {
    const JsonObjectReader reader(object);
    SupportDiagnosticEvent event;
    event.timestampUTC = reader.requiredString("timestamp_utc");
    event.severity = reader.requiredString("severity");
    event.category = reader.requiredString("category");
    event.flow = reader.requiredString("flow");
    event.eventID = reader.requiredString("event_id");
    event.productID = reader.requiredString("product_id");
    event.summary = reader.requiredString("summary");
    if (const Json* details = reader.optionalObject("details")) {
        event.details = detailsFromJson(*details, "details");
    }
    return event;
}

std::string SupportDiagnosticEvent::encodedLine() const {
    return platform::writeJson(toJson(), platform::JsonWriteOptions::log());
}

// ---- Bundle records ----

Json DiagnosticBundleFile::toJson() const {
    Json object = Json::object();
    object["label"] = label;
    object["sourcePath"] = sourcePath;
    object["bundlePath"] = bundlePath;
    object["bytes"] = bytes;
    return object;
}

DiagnosticBundleFile DiagnosticBundleFile::fromJson(const Json& object) {
    const JsonObjectReader reader(object);
    DiagnosticBundleFile file;
    file.label = reader.requiredString("label");
    file.sourcePath = reader.requiredString("sourcePath");
    file.bundlePath = reader.requiredString("bundlePath");
    file.bytes = reader.required<std::int64_t>("bytes");
    return file;
}

Json DiagnosticBundleResult::toJson() const {
    Json object = Json::object();
    object["bundleDirectory"] = bundleDirectory;
    object["manifestPath"] = manifestPath;
    Json list = Json::array();
    for (const auto& file : files) {
        list.push_back(file.toJson());
    }
    object["files"] = std::move(list);
    return object;
}

DiagnosticBundleResult DiagnosticBundleResult::fromJson(const Json& object) {
    const JsonObjectReader reader(object);
    DiagnosticBundleResult result;
    result.bundleDirectory = reader.requiredString("bundleDirectory");
    result.manifestPath = reader.requiredString("manifestPath");
    for (const auto& file : reader.requiredArray("files")) {
        result.files.push_back(DiagnosticBundleFile::fromJson(file));
    }
    return result;
}

// ---- DiagnosticEventLogger ----

DiagnosticEventLogger::DiagnosticEventLogger(fs::path logURL, std::optional<std::int64_t> maxBytes,
                                             int retainedFiles)
    : logURL_(std::move(logURL)), maxBytes_(maxBytes), retainedFiles_(retainedFiles) {
    if (maxBytes_ ? (*maxBytes_ <= 0 || retainedFiles_ < 0) : retainedFiles_ != 0) {
        throw std::invalid_argument("DiagnosticEventLogger: inconsistent maxBytes and retainedFiles");
    }
}

std::mutex& DiagnosticEventLogger::persistenceLock() {
    static std::mutex lock;
    return lock;
}

fs::path DiagnosticEventLogger::defaultAppleLogURL() {
    return platform::applicationLogsDirectory() / std::string(defaultAppleFileName);
}

fs::path DiagnosticEventLogger::archiveURL(int n) const {
    const fs::path stem = logURL_.parent_path() / platform::lastComponentDeletingPathExtension(logURL_);
    return fs::path(stem.string() + "." + std::to_string(n) + ".jsonl");
}

std::vector<fs::path> DiagnosticEventLogger::existingLogURLs() const {
    std::vector<fs::path> urls{logURL_};
    for (int n = 1; n <= retainedFiles_; ++n) {
        fs::path archive = archiveURL(n);
        if (platform::fileExists(archive)) {
            urls.push_back(std::move(archive));
        }
    }
    return urls;
}

std::string DiagnosticEventLogger::formatUTC(SystemTime time) {
    return platform::formatInternetDateTimeMilliseconds(time);
}

DiagnosticDetails DiagnosticEventLogger::redacted(const DiagnosticDetails& details) {
    DiagnosticDetails out;
    for (const auto& [key, value] : details) {
        out.emplace_hint(out.end(), key, isSecretKey(key) ? std::string(redactedValue) : value);
    }
    return out;
}

std::optional<platform::FileStatus>
DiagnosticEventLogger::rotateIfNeeded(const std::optional<platform::FileStatus>& status) const {
    if (!maxBytes_ || retainedFiles_ < 1 || !status || status->size < *maxBytes_) {
        return status;
    }
    try {
        platform::removeItem(archiveURL(retainedFiles_));
    } catch (const platform::FileError&) {
        // Usually it does not exist.
    }
    for (int i = retainedFiles_ - 1; i >= 1; --i) {
        const fs::path from = archiveURL(i);
        if (platform::fileExists(from)) {
            try {
                platform::removeItem(archiveURL(i + 1));
            } catch (const platform::FileError&) {
            }
            platform::moveItem(from, archiveURL(i + 1));
        }
    }
    platform::moveItem(logURL_, archiveURL(1));
    return std::nullopt;
}

DiagnosticLogEvent DiagnosticEventLogger::recordApple(
    std::string_view surface, std::string_view flow, std::string_view eventName, std::string_view level,
    std::string_view sessionId, std::string_view correlationId, std::string_view message,
    const DiagnosticDetails& details, SystemTime date, const RotationStep& rotation) const {
    DiagnosticLogEvent event;
    event.timestampUtc = formatUTC(date);
    event.side = trimmedRequired(appleSide, "side");
    event.surface = trimmedRequired(surface, "surface");
    event.flow = trimmedRequired(flow, "flow");
    event.eventName = trimmedRequired(eventName, "eventName");
    event.level = platform::uppercased(trimmedRequired(level, "level"));
    event.sessionId = trimmedRequired(sessionId, "sessionId");
    event.correlationId = trimmedRequired(correlationId, "correlationId");
    event.message = trimmedRequired(message, "message");
    for (const auto& [key, value] : details) {
        event.details.emplace_hint(event.details.end(), platform::repairedUtf8(key),
                                   isSecretKey(key) ? std::string(redactedValue)
                                                    : platform::repairedUtf8(value));
    }

    std::string line = event.encodedLine();
    line += '\n';
    const ByteView bytes(reinterpret_cast<const std::uint8_t*>(line.data()), line.size());

    std::lock_guard lock(persistenceLock());
    std::optional<platform::FileStatus> status = platform::fileStatus(logURL_);
    status = rotation ? rotation(status) : rotateIfNeeded(status);
    appendLine(logURL_, bytes, status);
    return event;
}

DiagnosticLogEvent DiagnosticEventLogger::recordApple(
    std::string_view surface, std::string_view flow, std::string_view eventName, std::string_view level,
    std::string_view sessionId, std::string_view correlationId, std::string_view message,
    const DiagnosticDetails& details, SystemTime date) const {
    return recordApple(surface, flow, eventName, level, sessionId, correlationId, message, details, date,
                       nullptr);
}

void DiagnosticEventLogger::closeRetainedFile() {
    std::lock_guard lock(persistenceLock());
    retainedFile() = RetainedFile{};
}

DiagnosticLogEvent DiagnosticEventLogger::recordDefaultApple(
    std::string_view surface, std::string_view flow, std::string_view eventName, std::string_view level,
    std::string_view sessionId, std::string_view correlationId, std::string_view message,
    const DiagnosticDetails& details, SystemTime date) {
    return DiagnosticEventLogger(defaultAppleLogURL())
        .recordApple(surface, flow, eventName, level, sessionId, correlationId, message, details, date);
}

std::vector<DiagnosticLogEvent> DiagnosticEventLogger::readEvents(const fs::path& logURL) {
    if (!platform::fileExists(logURL)) {
        return {};
    }
    const Bytes raw = platform::readFile(logURL);
    const std::string text =
        platform::repairedUtf8(std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()));
    std::vector<DiagnosticLogEvent> events;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string_view piece(text.data() + start, end - start);
        start = end + 1;
        if (piece.empty() || platform::trimWhitespaceAndNewlines(piece).empty()) {
            continue;
        }
        events.push_back(DiagnosticLogEvent::fromLine(piece));
    }
    return events;
}

std::string DiagnosticEventLogger::safeFileName(std::string_view label) {
    std::string out;
    out.reserve(label.size());
    for (char c : label) {
        switch (c) {
        case '/':
        case '\\':
        case '?':
        case '%':
        case '*':
        case '|':
        case '"':
        case '<':
        case '>':
        case ':':
            out += '-';
            break;
        default:
            out += c;
        }
    }
    out = platform::trimWhitespaceAndNewlines(out);
    return out.empty() ? "log" : out;
}

DiagnosticBundleResult DiagnosticEventLogger::createBundle(const fs::path& outputURL,
                                                           const std::map<std::string, fs::path>& sourceLogs,
                                                           SystemTime date) {
    platform::createDirectories(outputURL);
    DiagnosticBundleResult result;
    // Names already given out in this bundle, the manifest's included, so no copy
    // ever replaces another copy or the manifest.
    std::set<std::string> taken{std::string(manifestFileName)};
    for (const auto& [label, source] : sourceLogs) {
        if (!platform::fileExists(source)) {
            continue;
        }
        const std::string stem = platform::repairedUtf8(safeFileName(label));
        std::string extension = platform::pathExtension(source);
        if (extension.empty()) {
            extension = "log";
        }
        std::string name = stem + "." + extension;
        for (int suffix = 2; taken.count(name) != 0; ++suffix) {
            name = stem + "-" + std::to_string(suffix) + "." + extension;
        }
        taken.insert(name);
        const fs::path copy = outputURL / name;
        if (platform::fileExists(copy)) {
            platform::removeItem(copy);
        }
        platform::copyFile(source, copy);
        std::int64_t size = 0;
        size = platform::fileSize(copy);
        result.files.push_back(
            DiagnosticBundleFile{platform::repairedUtf8(label), source.string(), copy.string(), size});
    }

    Json files = Json::array();
    for (const auto& file : result.files) {
        files.push_back(file.toJson());
    }
    Json manifest = Json::object();
    manifest["createdAtUtc"] = formatUTC(date);
    manifest["files"] = std::move(files);
    manifest["purpose"] = std::string(bundlePurpose);
    manifest["schema"] = std::string(bundleSchema);
    std::string text = platform::writeJson(manifest, platform::JsonWriteOptions::manifest());
    text += '\n';
    const fs::path manifestPath = outputURL / std::string(manifestFileName);
    platform::writeFileAtomically(manifestPath,
                                  ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    result.bundleDirectory = outputURL.string();
    result.manifestPath = manifestPath.string();
    return result;
}

} // namespace quandrel
