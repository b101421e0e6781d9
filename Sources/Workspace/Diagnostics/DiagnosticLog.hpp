#pragma once

// The Mac application's structured diagnostic log: every step of the workspace
// service writes one row through `record`. Rows are normalized, redacted and given
// process and error facts, appended under a process-wide lock (each row one
// O_APPEND write, whole against other processes), rotated by size under a
// cross-process lock file, and the last 500 are kept in memory for an observer
// and for export.

#include "Platform/Core/Bytes.hpp"
#include "Platform/Files/Files.hpp"
#include "Core/Diagnostics/DiagnosticEventLog.hpp"

#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

class DiagnosticLog {
public:
    using Observer = std::function<void(const DiagnosticLogEvent&)>;

    static constexpr std::int64_t defaultMaxBytes = 5'242'880;
    static constexpr int defaultRetainedFiles = 5;
    static constexpr std::size_t retainedEventCount = 500;
    static constexpr std::size_t maximumTextCharacters = 4096;
    static constexpr std::string_view surface = "mac_unified_app";

    // `maxBytes` and `retainedFiles` must be above 0 (std::invalid_argument otherwise).
    // Without `appVersion` the build's own version is used. Touches no file. The
    // workspace service's log is the default Apple log with the default limits.
    explicit DiagnosticLog(
        std::filesystem::path logURL = DiagnosticEventLogger::defaultAppleLogURL(),
        std::int64_t maxBytes = defaultMaxBytes, int retainedFiles = defaultRetainedFiles,
        std::optional<std::string> appVersion = std::nullopt);
    DiagnosticLog(const DiagnosticLog&) = delete;
    DiagnosticLog& operator=(const DiagnosticLog&) = delete;

    // Records one row; never fails. When the file cannot be written the row is still
    // kept in memory (the observer is not told of it). The observer runs on the
    // calling thread after every lock is released, so it may record rows itself.
    void record(std::string_view category, std::string_view event, std::string_view result,
                std::string_view level = "INFO", std::string_view sessionID = "none",
                std::string_view correlationID = "none", const DiagnosticDetails& details = {},
                const std::exception* error = nullptr, SystemTime date = std::chrono::system_clock::now());

    void setObserver(Observer observer);

    // The files that exist now: the active file, its archives 1...N, then the crash logs.
    std::vector<std::filesystem::path> existingLogURLs() const;

    // The rows in memory (at most 500) as one pretty, key-sorted JSON array.
    Bytes exportData() const;
    // A snapshot of the rows in memory, oldest first.
    std::vector<DiagnosticLogEvent> events() const;

    // Copies the active file and its archives into a bundle folder with a manifest.
    DiagnosticBundleResult createBundle(const std::filesystem::path& outputURL) const;

    const std::filesystem::path& logURL() const { return logURL_; }
    std::int64_t maxBytes() const { return maxBytes_; }
    int retainedFiles() const { return retainedFiles_; }
    const std::string& appVersion() const { return appVersion_; }

    // Archive n: "<stem>.<n>.<extension>", or "<name>.<n>" without an extension.
    std::filesystem::path archiveURL(int n) const;
    // "<name>.lock" beside the active file.
    std::filesystem::path lockFileURL() const;

    // Short version "+" build, either alone when the other is absent (or empty),
    // "unknown" when neither is given.
    static std::string versionText(const std::optional<std::string>& shortVersion,
                                   const std::optional<std::string>& build);
    // The version of this build.
    static std::string currentAppVersion();

    // Values of keys naming secrets, contents, file names or paths, keystrokes or
    // pixels become "[redacted]"; the others are cut to 4096 characters.
    static DiagnosticDetails redacted(const DiagnosticDetails& details);

private:
    std::optional<platform::FileStatus>
    rotateIfNeeded(const std::optional<platform::FileStatus>& status) const;
    // Appends one whole line, rotating first when the file is full. Under the
    // persistence lock; takes the lock file only to rotate, create or reopen.
    void appendLine(ByteView line);
    void writeHeld(ByteView line);

    std::filesystem::path logURL_;
    std::int64_t maxBytes_;
    int retainedFiles_;
    std::string appVersion_;

    bool appVersionIsValidUtf8_;

    // The active file, held open between rows. Every writer of this file rotates
    // under the lock file, and rotates only a full file: while the file held is not
    // full, the path still names it. Its size is what stat said at the last look plus
    // this writer's rows since (no system call per row); the file is looked at again
    // when that reaches the limit and every `rowsBetweenLookups` rows, for another
    // writer's rows or a removal, and the path every `looksBetweenPathLooks` looks,
    // for a move (rows up to then go to the file held).
    // Rows are appended without the lock file, each by one O_APPEND write; a writer
    // whose rows come after another's rotation puts them past the limit into the
    // archive until its next look finds the new file.
    static constexpr int rowsBetweenLookups = 16;
    static constexpr int looksBetweenPathLooks = 4;
    struct ActiveFile {
        platform::UniqueFd fd;
        platform::FileStatus status; // its size as counted above
        std::uint64_t forkGeneration = 0;
        int rowsSinceLookup = 0;
        int looksSincePathLook = 0;
        bool full = false; // at or past `maxBytes` by the count
    };
    ActiveFile active_; // under the persistence lock
    // The cross-process lock file, open between rows; used under the persistence lock.
    mutable platform::LockFile lockFile_;

    mutable std::mutex lock_;
    // Rows by pointer: the ring moves no row, and an evicted row's storage (its strings
    // and detail nodes keep their room) is where the recording thread builds its next
    // row. An observer shares the row it is shown; a row still shared is not built over.
    std::deque<std::shared_ptr<const DiagnosticLogEvent>> events_;
    Observer observer_;
};

} // namespace quandrel
