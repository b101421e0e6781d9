#pragma once

// Turns one problem report into a support bundle: a ZIP archive of the report, the
// incident, a hashed workspace snapshot, optional system facts and diagnostic event
// lines from this computer and its mobile peer, optional screenshots, the evidence
// sources and a manifest of sizes and SHA-256 digests. Members are written into a
// private staging folder that is removed after the archive is made; every failure
// after the staging folder exists leaves neither behind.

#include "Platform/Archive/Archive.hpp"
#include "Platform/Dates/Iso8601.hpp"
#include "Core/Support/SupportReportProtocol+Frames.hpp"
#include "Workspace/Diagnostics/DiagnosticLog.hpp"
#include "Workspace/Support/LaunchStateStore.hpp"
#include "Workspace/Support/SupportReportingModels.hpp"
#include "Workspace/Support/WorkspaceSessionHistory.hpp"
#include "Workspace/Workspace/WorkspaceContracts.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

class SupportBundleBuilder {
public:
    static constexpr std::string_view schema = "quandrel.support-bundle.v1";
    static constexpr std::string_view sourcesSchema = "quandrel.support-report-sources.v1";
    static constexpr std::int64_t maximumBundleBytes = 10'485'760;
    static constexpr std::int64_t maximumScreenshotBytes = 5'242'880;
    static constexpr int maximumScreenshotCount = 4;

    // Without an output folder: <data>/Quandrel/Support/Pending (the temporary
    // folder when there is no data folder). Touches no file.
    SupportBundleBuilder(std::shared_ptr<const DiagnosticLog> diagnostics,
                            std::optional<std::filesystem::path> outputRoot,
                            std::shared_ptr<const WorkspaceSessionHistory> sessionHistory,
                            std::shared_ptr<platform::ZipArchiver> archiver = platform::makeZipArchiver());
    SupportBundleBuilder(const SupportBundleBuilder&) = delete;
    SupportBundleBuilder& operator=(const SupportBundleBuilder&) = delete;

    static std::filesystem::path defaultOutputRoot();
    const std::filesystem::path& outputRoot() const { return outputRoot_; }

    struct Request {
        SupportReportDraft draft;
        std::optional<DesktopWorkspaceSnapshot> workspace;
        std::optional<UnexpectedExitIncident> unexpectedExit;
        std::optional<std::string> eventName;
        std::optional<platform::SystemTime> incidentDetectedAtUTC;
        bool includeLogs = false;
        bool includeSystemSummary = false;
        std::vector<std::filesystem::path> screenshotURLs;
        std::optional<SupportReportContribution> mobileContribution;
    };

    // Builds the archive on the calling thread. Throws SupportReportingError
    // (`bundle` with the user text), or platform::FileError when the output or
    // staging folder cannot be created.
    SupportBundleResult build(const Request& request) const;

    // Deletes the result's archive; never fails.
    void remove(const std::optional<SupportBundleResult>& result) const;

    // Whether the contribution could be merged into a report of the draft now.
    // Writes nothing; every failure is false.
    bool canMergeMobileContribution(const SupportReportDraft& draft,
                                    const std::optional<DesktopWorkspaceSnapshot>& workspace,
                                    const SupportReportContribution& contribution) const;

    // "id-" and the first 8 bytes of SHA-256("<reportID>:<value>") in lower-case hex.
    static std::string hashIdentifier(std::string_view reportID, std::string_view value);
    // "update" when the lower-cased label mentions update, else "crash" when it
    // mentions crash, else "other".
    static std::string mapCategory(std::string_view category);
    static bool containsForbiddenSummaryMarker(std::string_view summary);
    // 32 hexadecimal digits (ASCII or their full-width forms).
    static bool isValidReportID(std::string_view reportID);

    // The source descriptors of a report: the desktop one, then the mobile one when a
    // contribution is given and passes every check (else SupportReportingError).
    std::vector<SupportReportSourceDescriptor>
    sourceDescriptors(const SupportReportDraft& draft, const std::optional<DesktopWorkspaceSnapshot>& workspace,
                      const std::optional<SupportReportContribution>& mobileContribution,
                      std::int64_t desktopEventCount, std::int64_t mobileEventCount,
                      platform::SystemTime now) const;

private:
    struct EventCollectionResult {
        std::int64_t candidateCount = 0;
        std::int64_t selectedCount = 0;
        std::int64_t desktopSelectedCount = 0;
        bool truncated = false;
    };

    EventCollectionResult writeCanonicalEvents(const std::filesystem::path& folder,
                                               const std::vector<std::string>& mobileLogs,
                                               platform::SystemTime reportAt) const;

    std::shared_ptr<const DiagnosticLog> diagnostics_;
    std::filesystem::path outputRoot_;
    std::shared_ptr<const WorkspaceSessionHistory> sessionHistory_;
    std::shared_ptr<platform::ZipArchiver> archiver_;
};

} // namespace quandrel
