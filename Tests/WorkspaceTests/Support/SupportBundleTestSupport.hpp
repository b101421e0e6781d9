#pragma once

// Drafts, workspaces and archive readers for the support bundle tests.

#include "CoreTests/Support/SupportContributionTestSupport.hpp"
#include "Workspace/Support/SupportReportingModels.hpp"
#include "Workspace/Workspace/WorkspaceContracts.hpp"
#include "TestSupport/TestSupport.hpp"

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace quandrel::testing {

inline constexpr const char* supportReportID = "0123456789abcdef0123456789abcdef";

inline platform::SystemTime supportTime(std::int64_t seconds) {
    return platform::SystemTime(std::chrono::seconds(seconds));
}

inline SupportReportDraft supportDraft(std::string reportID = supportReportID) {
    return SupportReportDraft{std::move(reportID),
                                 "manual",
                                 "Screen",
                                 "1.2.0 (120)",
                                 "The shared screen froze.",
                                 "It stopped after a minute.",
                                 "It keeps moving.",
                                 "Share, wait.",
                                 "Often",
                                 "Some features are unavailable",
                                 supportTime(1'741'944'600)}; // 2025-03-14T09:30:00Z
}

// An active workspace this computer hosts for the contribution's identifiers.
inline DesktopWorkspaceSnapshot hostedWorkspace(WorkspacePlatform peer = WorkspacePlatform::iPadOS,
                                                   const SupportWorkspaceIDs& ids = {}) {
    DesktopWorkspaceSnapshot w;
    w.status = DesktopWorkspaceStatus::active;
    w.localRole = DesktopWorkspaceRole::host;
    w.localDeviceID = ids.hostDeviceID;
    w.peer = WorkspacePeer(ids.clientDeviceID, "Tablet", peer);
    w.hostDeviceID = ids.hostDeviceID;
    w.clientDeviceID = ids.clientDeviceID;
    w.requestID = ids.requestID;
    w.sessionID = ids.sessionID;
    w.connectionInstanceID = ids.connectionInstanceID;
    w.hostApproved = true;
    w.clientConfirmed = true;
    w.stateVersion = 7;
    return w;
}

inline std::string quotedPath(const std::filesystem::path& path) {
    return "'" + path.string() + "'";
}

inline std::vector<std::string> zipMembers(const std::filesystem::path& archive) {
    std::vector<std::string> names;
    std::string listing = runCommand("unzip -Z1 " + quotedPath(archive));
    std::size_t start = 0;
    for (std::size_t end; (end = listing.find('\n', start)) != std::string::npos; start = end + 1) {
        names.push_back(listing.substr(start, end - start));
    }
    return names;
}

inline std::string zipMember(const std::filesystem::path& archive, const std::string& name) {
    return runCommand("unzip -p " + quotedPath(archive) + " " + name);
}

inline nlohmann::ordered_json zipJson(const std::filesystem::path& archive, const std::string& name) {
    return nlohmann::ordered_json::parse(zipMember(archive, name));
}

} // namespace quandrel::testing
