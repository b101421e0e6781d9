#pragma once

// The workspaces this computer hosted recently (at most 50, none older than seven
// days), kept so that a peer's support contribution deferred to a later report can be
// matched to the workspace it names.

#include "Platform/Dates/Iso8601.hpp"
#include "Core/Support/SupportReportProtocol.hpp"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

class WorkspaceSessionHistory {
public:
    // One hosted workspace run: its five ownership identifiers and when it became active.
    struct Record {
        std::string requestID;
        std::string hostDeviceID;
        std::string clientDeviceID;
        std::string sessionID;
        std::string connectionInstanceID;
        platform::SystemTime startedAtUTC;

        bool operator==(const Record&) const = default;
    };

    static constexpr std::string_view schema = "quandrel.mac-session-history.v1";
    static constexpr std::string_view fileName = "mac-session-history.json";
    static constexpr double maximumAge = 604'800.0; // seconds
    static constexpr std::size_t maximumRecords = 50;

    // The application's shared history, in `persistentFileURL()` as it was at first use.
    static std::shared_ptr<WorkspaceSessionHistory> persistent();
    // <data>/Quandrel/Support/mac-session-history.json (the temporary folder when there
    // is no data folder). Creates nothing.
    static std::filesystem::path persistentFileURL();

    // Kept in the file, or in memory without one. Touches no file.
    explicit WorkspaceSessionHistory(std::optional<std::filesystem::path> fileURL = std::nullopt);
    WorkspaceSessionHistory(const WorkspaceSessionHistory&) = delete;
    WorkspaceSessionHistory& operator=(const WorkspaceSessionHistory&) = delete;

    // Appends the run unless one with the same session and connection instance is kept;
    // the 50 newest stay. A failed write keeps the old file and is reported to the
    // system log. The time is the caller's.
    void record(const Record& record, platform::SystemTime now);
    // Whether a kept run has all five identifiers of the deferral.
    bool contains(const SupportReportContributionDeferral& deferral, platform::SystemTime now) const;
    // The kept runs, oldest first. An unreadable file, or one of another schema, is empty.
    std::vector<Record> records(platform::SystemTime now) const;

    const std::optional<std::filesystem::path>& fileURL() const { return fileURL_; }

private:
    std::vector<Record> loadPruned(platform::SystemTime now) const;
    std::vector<Record> load() const;
    void write(const std::vector<Record>& records);

    mutable std::mutex lock_;
    const std::optional<std::filesystem::path> fileURL_;
    std::vector<Record> memorySessions_;
};

} // namespace quandrel
