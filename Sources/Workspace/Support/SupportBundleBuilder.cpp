#include "Workspace/Support/SupportBundleBuilder.hpp"

#include "Platform/Core/Bytes.hpp"
#include "Platform/Crypto/Crypto.hpp"
#include "Platform/Files/Files.hpp"
#include "Platform/Host/SystemFacts.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Text/Characters.hpp"
#include "Platform/Text/Unicode.hpp"
#include "Platform/Uuid/Uuid.hpp"
#include "Core/Diagnostics/DiagnosticEventLog.hpp"
#include "Core/Diagnostics/DiagnosticRunID.hpp"
#include "Core/Support/SupportReportingText.hpp"
#include "Core/Support/SupportReportProtocol.hpp"
#include "Workspace/Support/SupportUploadPolicy.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <sys/stat.h>
#include <system_error>

namespace fs = std::filesystem;

namespace quandrel {

using platform::Json;

namespace {

constexpr std::int64_t eventLimit = 1000;
constexpr double desktopWindowSeconds = 900.0;

SupportReportingError bundleError(const SupportText& text) {
    return SupportReportingError::bundle(SupportReportingText::text(text));
}

std::string dateText(platform::SystemTime time) {
    return platform::formatInternetDateTimeSeconds(time);
}

// Pretty, sorted, "/" unescaped, snake-case keys; complete or not at all.
void writeJSON(const Json& record, std::string_view name, const fs::path& folder) {
    const std::string text =
        platform::writeJson(supportBundleSnakeCased(record), platform::JsonWriteOptions::prettySortedUnescaped());
    platform::writeFileAtomically(folder / std::string(name), bytesOf(text));
}

void writeLines(const std::vector<std::string>& lines, std::string_view name, const fs::path& folder) {
    std::string text;
    for (const auto& line : lines) {
        text += line;
        text += '\n';
    }
    platform::writeFileAtomically(folder / std::string(name), bytesOf(text));
}

std::string workspaceStateOf(const std::optional<DesktopWorkspaceSnapshot>& workspace) {
    if (!workspace) {
        return "unknown";
    }
    switch (workspace->status) {
    case DesktopWorkspaceStatus::idle:
        return "not_started";
    case DesktopWorkspaceStatus::active:
    case DesktopWorkspaceStatus::recovering:
        return "active";
    default:
        return "unknown";
    }
}

bool equalPresent(const std::optional<std::string>& ours, const std::string& theirs) {
    return ours.has_value() && *ours == theirs;
}

Json sanitizedSnapshot(const std::optional<DesktopWorkspaceSnapshot>& workspace, std::string_view reportID) {
    Json file{{"schema", std::string(SupportBundleBuilder::schema)}, {"available", workspace.has_value()}};
    if (!workspace) {
        return file;
    }
    const auto& w = *workspace;
    file["status"] = std::string(toString(w.status));
    file["localRole"] = std::string(toString(w.localRole));
    if (w.peer) {
        file["peerPlatform"] = std::string(toString(w.peer->platform()));
    }
    const auto hashed = [&](const char* key, const std::optional<std::string>& value) {
        if (value && !value->empty()) {
            file[key] = SupportBundleBuilder::hashIdentifier(reportID, *value);
        }
    };
    hashed("requestIDHash", w.requestID);
    hashed("sessionIDHash", w.sessionID);
    hashed("connectionInstanceIDHash", w.connectionInstanceID);
    if (auto run = DiagnosticRunID::make(w.requestID, w.sessionID, w.connectionInstanceID)) {
        file["diagnosticRunID"] = *run;
    }
    file["requiresPairing"] = w.requiresPairing;
    file["hostApproved"] = w.hostApproved;
    file["clientConfirmed"] = w.clientConfirmed;
    file["stateVersion"] = w.stateVersion;
    file["lastOutcome"] = std::string(toString(w.lastOutcome));
    return file;
}

Json systemSummary() {
    const platform::SystemFacts facts = platform::currentSystemFacts();
    // "macos" names the host role, which the service and peers rely on.
    return Json{{"schema", std::string(SupportBundleBuilder::schema)},
                {"platform", "macos"},
                {"osVersion", facts.osVersion},
                {"processorCount", facts.processorCount},
                {"activeProcessorCount", facts.activeProcessorCount},
                {"physicalMemoryBytes", facts.physicalMemoryBytes},
                {"processArchitecture", facts.machineArchitecture},
                {"appVersion", facts.appVersion},
                {"appBuild", facts.appBuild}};
}

// Copies at most the screenshot limit, from regular files only.
void copyScreenshots(const std::vector<fs::path>& urls, const fs::path& folder) {
    if (urls.size() > static_cast<std::size_t>(SupportBundleBuilder::maximumScreenshotCount)) {
        throw SupportScreenshotValidationError::tooMany();
    }
    int position = 0;
    for (const auto& url : urls) {
        ++position;
        const auto status = platform::fileStatus(url);
        if (!status) {
            throw platform::FileError::posix("stat", url, ENOENT);
        }
        if (status->size > SupportBundleBuilder::maximumScreenshotBytes) {
            throw SupportScreenshotValidationError::tooLarge();
        }
        const std::string extension = platform::lowercased(platform::pathExtension(url));
        if (extension != "png" && extension != "jpg" && extension != "jpeg") {
            throw SupportScreenshotValidationError::unsupportedFormat();
        }
        Bytes bytes;
        try {
            bytes = SupportUploadPolicy::readBoundedFile(url, SupportBundleBuilder::maximumScreenshotBytes);
        } catch (const SupportScreenshotValidationError& e) {
            if (e.kind != SupportScreenshotValidationError::Case::empty) {
                throw;
            }
        }
        const std::string name =
            std::string("screenshot-") + (position < 10 ? "0" : "") + std::to_string(position) + "." + extension;
        platform::writeFileAtomically(folder / name, bytes);
    }
}

std::vector<std::string> memberNames(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) { // throws filesystem_error
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

Json fileEntries(const fs::path& folder) {
    Json entries = Json::array();
    for (const auto& name : memberNames(folder)) {
        if (name == "manifest.json") {
            continue;
        }
        const Bytes bytes = platform::readFile(folder / name);
        entries.push_back(Json{{"name", name},
                               {"bytes", static_cast<std::int64_t>(bytes.size())},
                               {"sha256", hexEncodeLower(platform::sha256(bytes))}});
    }
    return entries;
}

void removeQuietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

} // namespace

SupportBundleBuilder::SupportBundleBuilder(std::shared_ptr<const DiagnosticLog> diagnostics,
                                                 std::optional<fs::path> outputRoot,
                                                 std::shared_ptr<const WorkspaceSessionHistory> sessionHistory,
                                                 std::shared_ptr<platform::ZipArchiver> archiver)
    : diagnostics_(std::move(diagnostics)),
      outputRoot_(outputRoot ? std::move(*outputRoot) : defaultOutputRoot()),
      sessionHistory_(std::move(sessionHistory)), archiver_(std::move(archiver)) {}

fs::path SupportBundleBuilder::defaultOutputRoot() {
    fs::path base;
    if (auto data = platform::userDataDirectory()) {
        base = *data;
    } else {
        std::error_code ignored;
        base = fs::temp_directory_path(ignored);
    }
    return base / "Quandrel" / "Support" / "Pending";
}

std::string SupportBundleBuilder::hashIdentifier(std::string_view reportID, std::string_view value) {
    std::string joined(reportID);
    joined += ':';
    joined += value;
    const Bytes digest = platform::sha256(bytesOf(joined));
    return "id-" + hexEncodeLower(ByteView(digest.data(), 8));
}

std::string SupportBundleBuilder::mapCategory(std::string_view category) {
    const std::string lower = platform::lowercased(category);
    if (lower.find("update") != std::string::npos) {
        return "update";
    }
    if (lower.find("crash") != std::string::npos) {
        return "crash";
    }
    return "other";
}

bool SupportBundleBuilder::containsForbiddenSummaryMarker(std::string_view summary) {
    return platform::lowercasedContainsAny(summary, {"redmine token", "private key", "clipboard contents",
                                                     "screen pixels", "file contents", "camera frame"});
}

bool SupportBundleBuilder::isValidReportID(std::string_view reportID) {
    const std::u32string scalars = platform::unicodeScalars(reportID);
    if (scalars.size() != 32 || !platform::isValidUtf8(reportID)) {
        return false;
    }
    return std::all_of(scalars.begin(), scalars.end(), [](char32_t c) {
        return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'f') || (c >= U'A' && c <= U'F') ||
               (c >= 0xFF10 && c <= 0xFF19) || (c >= 0xFF21 && c <= 0xFF26) || (c >= 0xFF41 && c <= 0xFF46);
    });
}

std::vector<SupportReportSourceDescriptor>
SupportBundleBuilder::sourceDescriptors(const SupportReportDraft& draft,
                                           const std::optional<DesktopWorkspaceSnapshot>& workspace,
                                           const std::optional<SupportReportContribution>& mobileContribution,
                                           std::int64_t desktopEventCount, std::int64_t mobileEventCount,
                                           platform::SystemTime now) const {
    std::vector<SupportReportSourceDescriptor> sources;
    SupportReportSourceDescriptor desktop;
    desktop.source = "desktop";
    desktop.platform = "macos";
    desktop.reportID = draft.reportID;
    desktop.category = mapCategory(draft.category);
    desktop.summary = supportSourceSummary(draft.summary);
    desktop.createdAtUTC = draft.createdAtUTC;
    desktop.workspaceState = workspaceStateOf(workspace);
    desktop.eventCount = desktopEventCount;
    sources.push_back(std::move(desktop));
    if (!mobileContribution) {
        return sources;
    }
    const SupportReportContribution& c = *mobileContribution;

    try {
        SupportReportContributionValidator::validate(c);
    } catch (const std::exception&) {
        throw bundleError(SupportTexts::mobileUnverified);
    }

    const auto owned = [&] {
        if (!workspace || workspace->localRole != DesktopWorkspaceRole::host ||
            workspace->status != DesktopWorkspaceStatus::active) {
            return false;
        }
        const auto& w = *workspace;
        if (!equalPresent(w.requestID, c.requestID) || !equalPresent(w.hostDeviceID, c.hostDeviceID) ||
            !equalPresent(w.clientDeviceID, c.clientDeviceID) || !equalPresent(w.sessionID, c.sessionID) ||
            !equalPresent(w.connectionInstanceID, c.connectionInstanceID)) {
            return false;
        }
        if (!w.peer || (w.peer->platform() != WorkspacePlatform::iPadOS &&
                        w.peer->platform() != WorkspacePlatform::android)) {
            return false;
        }
        if (c.reportID != draft.reportID) {
            return false;
        }
        const bool platformMatches = w.peer->platform() == WorkspacePlatform::android
                                         ? c.sourcePlatform == "android"
                                         : (c.sourcePlatform == "ios" || c.sourcePlatform == "ipados");
        return platformMatches && !containsForbiddenSummaryMarker(c.summary);
    }();
    if (!owned) {
        throw bundleError(SupportTexts::mobileOtherWorkspace);
    }

    if (c.deferred && !(sessionHistory_ && sessionHistory_->contains(*c.deferred, now))) {
        throw bundleError(SupportTexts::mobileDeferredMissing);
    }

    SupportReportSourceDescriptor mobile;
    mobile.source = "mobile";
    mobile.platform = c.sourcePlatform;
    mobile.reportID = c.reportID;
    mobile.category = c.category;
    mobile.summary = supportSourceSummary(c.summary);
    mobile.createdAtUTC = platform::parseInternetDateTime(c.createdAtUTC, false).value_or(draft.createdAtUTC);
    mobile.workspaceState = c.diagnostics.workspaceState;
    mobile.viewerPhase = c.diagnostics.viewerPhase;
    mobile.eventCount = mobileEventCount;
    mobile.includesScreenshot = c.diagnostics.includesScreenshot;
    mobile.environment = c.environment;
    if (c.deferred) {
        const auto& d = *c.deferred;
        mobile.deferred = SupportReportDeferralDescriptor{d.reason,
                                                             d.incidentAtUTC,
                                                             d.evidenceWindowStartUTC,
                                                             d.evidenceWindowEndUTC,
                                                             d.sessionID,
                                                             d.connectionInstanceID};
    }
    sources.push_back(std::move(mobile));
    return sources;
}

SupportBundleBuilder::EventCollectionResult
SupportBundleBuilder::writeCanonicalEvents(const fs::path& folder, const std::vector<std::string>& mobileLogs,
                                              platform::SystemTime reportAt) const {
    std::vector<std::string> desktop;
    if (diagnostics_) {
        desktop = DiagnosticEventLogger::normalizeSupportLines(
            DiagnosticEventLogger::sanitizedSupportLines(diagnostics_->existingLogURLs(), eventLimit, reportAt,
                                                         desktopWindowSeconds, true),
            eventLimit);
    }
    const std::vector<std::string> mobile = DiagnosticEventLogger::normalizeSupportLines(mobileLogs, eventLimit);
    std::vector<std::string> candidates = desktop;
    candidates.insert(candidates.end(), mobile.begin(), mobile.end());
    const std::vector<std::string> merged = DiagnosticEventLogger::normalizeSupportLines(candidates, eventLimit);
    writeLines(merged, "diagnostic-events.jsonl", folder);

    EventCollectionResult result;
    result.candidateCount = static_cast<std::int64_t>(desktop.size() + mobile.size());
    result.selectedCount = static_cast<std::int64_t>(merged.size());
    result.truncated = result.selectedCount < result.candidateCount;
    std::map<std::string_view, std::int64_t> remaining;
    for (const auto& line : desktop) {
        ++remaining[line];
    }
    for (const auto& line : merged) {
        auto it = remaining.find(line);
        if (it != remaining.end() && it->second > 0) {
            --it->second;
            ++result.desktopSelectedCount;
        }
    }
    return result;
}

SupportBundleResult SupportBundleBuilder::build(const Request& request) const {
    const SupportReportDraft& draft = request.draft;
    if (!isValidReportID(draft.reportID)) {
        throw bundleError(SupportTexts::reportIDInvalid);
    }
    platform::createDirectories(outputRoot_);
    const fs::path staging =
        outputRoot_ / (".stage-" + draft.reportID + "-" + platform::Uuid::random().lowercaseString());
    const fs::path archive =
        outputRoot_ / ("quandrel-report-" + draft.reportID + "-" + platform::Uuid::random().lowercaseString() + ".zip");
    removeQuietly(staging);
    removeQuietly(archive);
    platform::createDirectories(staging, 0700);

    const platform::SystemTime now = std::chrono::system_clock::now();
    const std::vector<std::string> mobileLines =
        request.mobileContribution
            ? DiagnosticEventLogger::normalizeSupportLines(request.mobileContribution->diagnostics.recentLogs, eventLimit)
            : std::vector<std::string>{};

    platform::SystemTime detectedAt = draft.createdAtUTC;
    platform::SystemTime windowEnd = draft.createdAtUTC;
    if (request.unexpectedExit) {
        detectedAt = windowEnd = request.unexpectedExit->detectedAtUTC;
    } else if (request.incidentDetectedAtUTC) {
        detectedAt = *request.incidentDetectedAtUTC;
        windowEnd = detectedAt + std::chrono::seconds(30);
    }

    try {
        writeJSON(draft.toJson(), "report.json", staging);

        Json incident{{"schema", std::string(schema)}, {"trigger", draft.trigger}};
        if (request.eventName) {
            incident["eventName"] = *request.eventName;
        }
        incident["detectedAtUTC"] = dateText(detectedAt);
        incident["evidenceWindowEndAtUTC"] = dateText(windowEnd);
        if (request.unexpectedExit) {
            const auto& exit = *request.unexpectedExit;
            incident["unexpectedExit"] = Json{{"launchIDHash", hashIdentifier(draft.reportID, exit.launchID)},
                                              {"startedAtUTC", dateText(exit.startedAtUTC)},
                                              {"detectedAtUTC", dateText(exit.detectedAtUTC)}};
        }
        writeJSON(incident, "incident.json", staging);

        writeJSON(sanitizedSnapshot(request.workspace, draft.reportID), "state-snapshot.json", staging);

        EventCollectionResult collection;
        if (request.includeLogs) {
            collection = writeCanonicalEvents(staging, mobileLines, now);
        }
        if (!mobileLines.empty()) {
            writeLines(mobileLines, "mobile-events.jsonl", staging);
        }
        if (request.includeSystemSummary) {
            writeJSON(systemSummary(), "system-summary.json", staging);
        }
        copyScreenshots(request.screenshotURLs, staging);

        const auto sources =
            sourceDescriptors(draft, request.workspace, request.mobileContribution, collection.desktopSelectedCount,
                              static_cast<std::int64_t>(mobileLines.size()), now);
        const bool combined = std::any_of(sources.begin(), sources.end(),
                                          [](const auto& source) { return source.source == "mobile"; });
        Json sourceList = Json::array();
        for (const auto& source : sources) {
            sourceList.push_back(source.toJson());
        }
        writeJSON(Json{{"schema", std::string(sourcesSchema)},
                       {"reportID", draft.reportID},
                       {"mode", combined ? "combined" : "desktop_only"},
                       {"mobileLogCount", static_cast<std::int64_t>(mobileLines.size())},
                       {"diagnosticCollection",
                        Json{{"windowMinutes", 15},
                             {"maxEventCount", eventLimit},
                             {"maxBytes", 262'144},
                             {"candidateCount", collection.candidateCount},
                             {"selectedCount", collection.selectedCount},
                             {"truncated", collection.truncated}}},
                       {"sources", sourceList}},
                  "sources.json", staging);

        writeJSON(Json{{"schema", std::string(schema)},
                       {"reportID", draft.reportID},
                       {"createdAtUTC", dateText(draft.createdAtUTC)},
                       {"privacy", "allowlisted-and-redacted"},
                       {"files", fileEntries(staging)}},
                  "manifest.json", staging);

        try {
            archiver_->archiveFolder(staging, archive);
        } catch (const platform::ArchiveError& e) {
            throw bundleError(e.kind == platform::ArchiveError::Case::cannotCreate
                                  ? SupportTexts::bundleCreateFailed
                                  : SupportTexts::bundleCompressFailed);
        }
        const std::int64_t bytes = platform::fileSize(archive);
        if (bytes > maximumBundleBytes) {
            throw bundleError(SupportTexts::bundleTooLarge);
        }
        SupportBundleResult result{draft.reportID, archive, bytes, memberNames(staging), sources};
        removeQuietly(staging);
        return result;
    } catch (const SupportReportingError&) {
        removeQuietly(staging);
        removeQuietly(archive);
        throw;
    } catch (const std::exception&) {
        removeQuietly(staging);
        removeQuietly(archive);
        throw bundleError(SupportTexts::bundleCreateFailed);
    }
}

void SupportBundleBuilder::remove(const std::optional<SupportBundleResult>& result) const {
    if (!result) {
        return;
    }
    std::error_code ignored;
    fs::remove(result->bundleURL, ignored);
}

bool SupportBundleBuilder::canMergeMobileContribution(const SupportReportDraft& draft,
                                                         const std::optional<DesktopWorkspaceSnapshot>& workspace,
                                                         const SupportReportContribution& contribution) const {
    try {
        const auto sources =
            sourceDescriptors(draft, workspace, contribution, 0,
                              static_cast<std::int64_t>(contribution.diagnostics.recentLogs.size()),
                              std::chrono::system_clock::now());
        return std::any_of(sources.begin(), sources.end(),
                           [](const auto& source) { return source.source == "mobile"; });
    } catch (...) {
        return false;
    }
}

} // namespace quandrel
