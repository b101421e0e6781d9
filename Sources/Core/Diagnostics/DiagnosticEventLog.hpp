#pragma once

// The JSONL diagnostic event logs: one row per line, sorted keys, redacted details,
// size rotation with numbered archives; reading rows back; diagnostic bundles.

#include "Platform/Dates/Iso8601.hpp"
#include "Platform/Files/Files.hpp"
#include "Platform/Json/JsonFwd.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

using DiagnosticDetails = std::map<std::string, std::string>;
using SystemTime = platform::SystemTime;

// One row of a JSONL event log. Every key is always written; "details" as {} when empty.
struct DiagnosticLogEvent {
    std::string timestampUtc;
    std::string side;
    std::string surface;
    std::string flow;
    std::string eventName;
    std::string level;
    std::string sessionId;
    std::string correlationId;
    std::string message;
    DiagnosticDetails details;

    bool operator==(const DiagnosticLogEvent&) const = default;

    platform::Json toJson() const;
    // Requires all ten keys, strings, and "details" an object of strings; unknown keys
    // are ignored. Throws platform::JsonReadError.
    static DiagnosticLogEvent fromJson(const platform::Json& object);
    // One line of a log (surrounding JSON white space allowed).
    static DiagnosticLogEvent fromLine(std::string_view line);
    // The row's line without its line feed: compact, keys sorted at every level,
    // "/" and non-ASCII unescaped.
    std::string encodedLine() const;
    // The same line and its line feed written at the start of `buffer`, which grows to
    // the worst case when shorter and is never cleared or shrunk, so one kept between
    // rows costs no allocation; returns what was written.
    std::string_view encodedLine(std::string& buffer) const;
};

// One sanitized line of a support report.
struct SupportDiagnosticEvent {
    std::string timestampUTC;
    std::string severity;
    std::string category;
    std::string flow;
    std::string eventID;
    std::string productID;
    std::string summary;
    std::optional<DiagnosticDetails> details;

    bool operator==(const SupportDiagnosticEvent&) const = default;

    platform::Json toJson() const; // "details" left out when absent
    // Requires the seven texts; "details" absent or null gives none. Throws JsonReadError.
    static SupportDiagnosticEvent fromJson(const platform::Json& object);
    // Compact, sorted keys, "/" unescaped.
    std::string encodedLine() const;
};

// One log file copied into a diagnostic bundle.
struct DiagnosticBundleFile {
    std::string label;
    std::string sourcePath;
    std::string bundlePath;
    std::int64_t bytes = 0;

    bool operator==(const DiagnosticBundleFile&) const = default;
    platform::Json toJson() const;
    static DiagnosticBundleFile fromJson(const platform::Json& object);
};

struct DiagnosticBundleResult {
    std::string bundleDirectory;
    std::string manifestPath;
    std::vector<DiagnosticBundleFile> files;

    bool operator==(const DiagnosticBundleResult&) const = default;
    platform::Json toJson() const;
    static DiagnosticBundleResult fromJson(const platform::Json& object);
};

// Writer and reader of one JSONL log. Immutable; make one whenever needed. All writes
// of all loggers of the process are serialized by one lock.
class DiagnosticEventLogger {
public:
    static constexpr std::string_view appleSide = "apple";
    static constexpr std::string_view defaultAppleFileName = "quandrel-apple.jsonl";
    static constexpr std::string_view manifestFileName = "diagnostic-bundle-manifest.json";
    static constexpr std::string_view bundleSchema = "quandrel.diagnostic-bundle.v1";
    static constexpr std::string_view bundlePurpose =
        "Collect Windows and Apple JSONL logs so failures can be diagnosed from a merged timeline.";
    static constexpr std::string_view redactedValue = "[redacted]";

    // With `maxBytes` it must be above 0 and `retainedFiles` 0 or more; without it
    // `retainedFiles` must be 0. Otherwise throws std::invalid_argument.
    DiagnosticEventLogger(std::filesystem::path logURL, std::optional<std::int64_t> maxBytes = std::nullopt,
                          int retainedFiles = 0);

    const std::filesystem::path& logURL() const { return logURL_; }
    std::optional<std::int64_t> maxBytes() const { return maxBytes_; }
    int retainedFiles() const { return retainedFiles_; }

    // <state>/Quandrel/Logs/quandrel-apple.jsonl; creates nothing.
    static std::filesystem::path defaultAppleLogURL();

    // Archive n (1 is the newest): the live name without its last extension, ".n.jsonl".
    std::filesystem::path archiveURL(int n) const;
    // The live file (whether or not it exists), then the archives 1...N that exist.
    std::vector<std::filesystem::path> existingLogURLs() const;

    // Records one row and returns it as written. Each text is trimmed of white space
    // and line breaks and must not be empty then (std::invalid_argument, nothing
    // written); the level is upper-cased; details are redacted. File failures throw
    // platform::FileError and leave the files as they are.
    DiagnosticLogEvent recordApple(std::string_view surface, std::string_view flow,
                                   std::string_view eventName, std::string_view level,
                                   std::string_view sessionId, std::string_view correlationId,
                                   std::string_view message, const DiagnosticDetails& details,
                                   SystemTime date) const;

    // Runs under the write lock just before the append, with what the log's path names
    // now; returns what it names afterwards (absent once a rotation moved the file away).
    using RotationStep =
        std::function<std::optional<platform::FileStatus>(const std::optional<platform::FileStatus>&)>;
    // The same with the caller's own rotation in place of this logger's.
    DiagnosticLogEvent recordApple(std::string_view surface, std::string_view flow,
                                   std::string_view eventName, std::string_view level,
                                   std::string_view sessionId, std::string_view correlationId,
                                   std::string_view message, const DiagnosticDetails& details,
                                   SystemTime date, const RotationStep& rotation) const;

    // The same on the default log, never rotated.
    static DiagnosticLogEvent recordDefaultApple(std::string_view surface, std::string_view flow,
                                                 std::string_view eventName, std::string_view level,
                                                 std::string_view sessionId, std::string_view correlationId,
                                                 std::string_view message, const DiagnosticDetails& details,
                                                 SystemTime date);

    // Every row of one file in order; a missing file is empty. Invalid UTF-8 reads as
    // U+FFFD. Throws the read error, or the decoding error of the first bad non-blank
    // line (then no rows at all).
    static std::vector<DiagnosticLogEvent> readEvents(const std::filesystem::path& logURL);

    // "2025-03-14T09:26:53.589Z" (milliseconds truncated).
    static std::string formatUTC(SystemTime time);

    // Copies the existing sources into the folder (labels in ascending order) and
    // writes the manifest. Two labels never share a copy: a later name that is already
    // taken in this bundle gets "-2", "-3", ... before its extension.
    static DiagnosticBundleResult createBundle(const std::filesystem::path& outputURL,
                                               const std::map<std::string, std::filesystem::path>& sourceLogs,
                                               SystemTime date);

    // The label with / \ ? % * | " < > : each replaced by "-", trimmed; "log" when empty.
    static std::string safeFileName(std::string_view label);

    // Values of keys whose lower-cased form contains "secret", "token", "password",
    // "private" or "key" become "[redacted]"; keys are kept as they are.
    static DiagnosticDetails redacted(const DiagnosticDetails& details);

    // ---- Support lines: short, safe extracts of the logs for a support report ----

    static constexpr std::string_view defaultProductID = "tessaly";
    static constexpr std::int64_t maxSupportLines = 1000;
    static constexpr std::size_t maxSupportLineBytes = 2048;     // one line made from a row
    static constexpr std::size_t maxSupportLinesBytes = 262'144; // all lines of one call
    static constexpr std::size_t maxSummaryCharacters = 240;
    static constexpr std::size_t maxLabelCharacters = 64;

    // The detail keys of crash rows, in priority order.
    // clang-format off
    static constexpr std::array<std::string_view, 27> stackDetailKeys{
        "diagnostic_report_code",  "binary_uuid",           "binary_offset",
        "stack_frame_index",       "stack_thread_index",    "stack_kind",
        "diagnostic_source",       "diagnostic_kind",       "app_build",
        "report_window_start_utc", "report_window_end_utc", "signal_code",
        "exception_type_code",     "exception_code",        "exception_domain",
        "underlying_error_domain", "underlying_error_code", "underlying_error_count",
        "exception_stack_kind",    "exception_stack_fingerprint", "exception_top_frame",
        "stack_frame_count",       "stack_truncated_status", "device_model",
        "process_architecture",    "os_version",            "app_version"};
    // clang-format on

    // The rows of the given logs whose time lies in [reportAt - window, reportAt], as
    // support lines, oldest first, bounded like `boundedSupportLines`. Unreadable
    // files, rows that do not decode or convert and lines the validator refuses are
    // left out; never fails.
    static std::vector<std::string> sanitizedSupportLines(const std::vector<std::filesystem::path>& logURLs,
                                                          std::int64_t limit, SystemTime reportAt,
                                                          double window, bool includeDetails);
    // Support lines from elsewhere (a peer's) rebuilt in canonical form, then bounded.
    static std::vector<std::string> normalizeSupportLines(const std::vector<std::string>& lines,
                                                          std::int64_t limit);
    // The line recording that a report was requested; absent when it is refused.
    static std::optional<std::string> supportReportRequestedLine(std::string_view platform,
                                                                 std::string_view surface,
                                                                 std::string_view peerPlatform,
                                                                 SystemTime reportAt);

    // One row as a support line: absent when its event name gives no support event
    // identifier, when the line passes 2048 bytes or when the validator refuses it.
    static std::optional<std::string> supportLine(const DiagnosticLogEvent& row, bool includeDetails);
    // The lines that decode and pass the validator, sorted by timestamp text; above
    // min(limit, 1000) the newest non-INFO lines first, filled with the newest INFO
    // lines; then at most 262,144 bytes in all, a line that does not fit skipped.
    static std::vector<std::string> boundedSupportLines(const std::vector<std::string>& lines,
                                                        std::int64_t limit);

    // Trimmed, lower-cased, every character but letters, numbers and "." made "_".
    static std::string supportEventIDCandidate(std::string_view eventName);
    // The first of discover, pair, workspace, screen, control, clipboard, file, camera,
    // support, transport, connect, app found in the lower-cased flow; "other" if none.
    static std::string normalizedCategory(std::string_view flow);
    // FATAL, ERROR, WARN (also for WARNING), INFO for everything else.
    static std::string normalizedSeverity(std::string_view level);
    // Each scalar but ASCII letters, digits and ". : - _" made "_"; 64 at most;
    // "unknown" when empty.
    static std::string safeLabel(std::string_view text);
    // 1 to 24 characters: an optional "-", then one or two runs of number characters
    // joined by ".".
    static bool isNumericDetailValue(std::string_view value);
    // Free text made safe for a report: credentials masked, IPv4-like addresses and
    // user paths replaced, texts naming content replaced whole, cut to 240 characters.
    static std::string sanitizeText(std::string_view text);
    // The entries under details keys with values of at most 64 characters, the 8 with
    // the smallest keys; absent when none is left.
    static std::optional<DiagnosticDetails>
    normalizedDetails(const std::optional<DiagnosticDetails>& details);
    // Whether one detail of the row may appear in its summary.
    static bool isSummaryDetail(const DiagnosticLogEvent& row, std::string_view key, std::string_view value,
                                const DiagnosticDetails& timingDetails);
    // The allow-listed details as "key=value" pairs joined by "; ", in priority order;
    // "event=recorded" when none; at most 240 characters.
    static std::string sanitizedSummary(const DiagnosticLogEvent& row);
    // The elapsed and time-out milliseconds (and the time-out reason) of a screen
    // start row of the service; empty for every other row.
    static DiagnosticDetails screenStartTimingDetails(const DiagnosticLogEvent& row);
    // The allow-listed, checked details a support line may carry; absent when none.
    static std::optional<DiagnosticDetails> supportDetails(const DiagnosticLogEvent& row);

    // The process-wide lock every writer holds while it rotates and appends.
    static std::mutex& persistenceLock();

    // Writers keep the last log file they appended to open between rows (while its
    // path still names it), so a row costs one write(2). This closes it.
    static void closeRetainedFile();

private:
    std::optional<platform::FileStatus>
    rotateIfNeeded(const std::optional<platform::FileStatus>& status) const;

    std::filesystem::path logURL_;
    std::optional<std::int64_t> maxBytes_;
    int retainedFiles_ = 0;
};

} // namespace quandrel
