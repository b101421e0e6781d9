#pragma once

// A report whose sending failed, kept on disk so that closing its window or
// quitting never loses what the person wrote: the texts, the choices and copies of
// the screenshots, in one folder of the pending-reports folder. The next report
// window offers it again; only the person's Discard (or a successful send) removes it.

#include "Platform/Core/Bytes.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quandrel {

struct SupportUnsentReport {
    static constexpr std::string_view folderName = "unsent-report";
    static constexpr std::string_view recordName = "report.json";

    std::string reportID;
    std::string category;
    std::string summary;
    std::string whatHappened;
    std::string expectedResult;
    std::string reproductionSteps;
    std::string frequency;
    std::string impact;
    bool includeLogs = true;
    bool includeSystemSummary = true;
    // The screenshots' bytes with their extension ("png", "jpg", "jpeg").
    struct Screenshot {
        std::string extension;
        Bytes data;
        bool operator==(const Screenshot&) const = default;
    };
    std::vector<Screenshot> screenshots;

    bool operator==(const SupportUnsentReport&) const = default;

    // Replaces the kept report of `pendingRoot` as a whole (written beside it, then
    // renamed into place), its folder and files readable by this user only. Throws
    // platform::FileError.
    void save(const std::filesystem::path& pendingRoot) const;
    // The kept report; none when there is none or it cannot be read (a damaged one is
    // left where it is, for the person to find).
    static std::optional<SupportUnsentReport> load(const std::filesystem::path& pendingRoot);
    static void discard(const std::filesystem::path& pendingRoot);
};

} // namespace quandrel
