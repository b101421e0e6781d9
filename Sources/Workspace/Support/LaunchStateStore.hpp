#pragma once

// One small file that describes the current run: its launch identifier, when it
// started and whether it ended cleanly. A run that never got its clean-exit mark
// ended some other way (a crash, a forced quit, a power loss), and the next launch
// reports it as an unexpected-exit incident.

#include "Platform/Dates/Iso8601.hpp"
#include "Platform/Json/JsonFwd.hpp"

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

// A previous run that ended without its clean-exit mark.
struct UnexpectedExitIncident {
    std::string launchID;
    platform::SystemTime startedAtUTC; // as stored: whole seconds
    platform::SystemTime detectedAtUTC;

    bool operator==(const UnexpectedExitIncident&) const = default;
    // {"launchID", "startedAtUTC", "detectedAtUTC"}, dates in whole seconds.
    platform::Json toJson() const;
    static UnexpectedExitIncident fromJson(const platform::Json& json); // throws JsonReadError
};

// Reports no errors: every failure ends in a defined result. Each operation holds
// the store's lock for its whole duration, file work included; any thread.
class LaunchStateStore {
public:
    static constexpr std::string_view schema = "quandrel.mac-launch-state.v1";
    static constexpr std::string_view fileName = "mac-launch-state.json";

    // <data>/Quandrel/Support/mac-launch-state.json (the temporary folder when there
    // is no data folder).
    static std::filesystem::path defaultFileURL();
    // 32 lower-case hexadecimal digits of a fresh random UUID.
    static std::string makeLaunchID();

    // Touches nothing on disk; the folders are made by the first write.
    explicit LaunchStateStore(std::optional<std::filesystem::path> fileURL = std::nullopt);
    LaunchStateStore(const LaunchStateStore&) = delete;
    LaunchStateStore& operator=(const LaunchStateStore&) = delete;

    // Reads the previous run's record, writes this run's ("cleanExit" false), and
    // returns the incident when the previous record was readable, of this schema and
    // not cleanly exited. The incident comes back even when the write failed.
    std::optional<UnexpectedExitIncident> beginLaunch(platform::SystemTime now);
    // Whether this run's latest write reached the disk.
    bool hasPersistentCurrentLaunchMarker() const;
    // Marks this run's record as cleanly exited at `now`; false when there was no
    // beginLaunch, the file no longer holds this run's record, or the write failed.
    bool markCleanExit(platform::SystemTime now);

    const std::filesystem::path& fileURL() const { return fileURL_; }

private:
    struct LaunchState {
        std::string schema;
        std::string launchID;
        platform::SystemTime startedAtUTC;
        bool cleanExit = false;
        std::optional<platform::SystemTime> cleanExitAtUTC;
    };

    // The record in the file; none when it is missing, unreadable, not a record or
    // of another schema.
    std::optional<LaunchState> readState() const;
    // Creates the folders and replaces the file atomically; throws the failure.
    void writeState(const LaunchState& state) const;

    mutable std::mutex lock_;
    const std::filesystem::path fileURL_;
    std::optional<std::string> currentLaunchID_;
    bool currentLaunchMarkerPersisted_ = false;
};

} // namespace quandrel
