#pragma once

// A contribution that passes every check, for tests to spoil one field at a time.

#include "Platform/Json/Json.hpp"
#include "Core/Support/SupportReportProtocol+Frames.hpp"

#include <string>
#include <vector>

namespace quandrel::testing {

// One canonical, safe diagnostic event line.
inline std::string supportEventLine(std::string summary = "reason_code=screen_first_render_timeout",
                                    std::string timestamp = "2025-03-14T09:26:53.589Z") {
    nlohmann::ordered_json line{{"timestamp_utc", timestamp},
                                {"severity", "WARN"},
                                {"category", "screen"},
                                {"flow", "screen"},
                                {"event_id", "screen.first_render_wait"},
                                {"product_id", "tessaly"},
                                {"summary", summary}};
    return line.dump();
}

struct SupportWorkspaceIDs {
    std::string requestID = "request-1";
    std::string hostDeviceID = "mac-local";
    std::string clientDeviceID = "phone-1";
    std::string sessionID = "workspace-1";
    std::string connectionInstanceID = "connection-1";
};

inline SupportReportContribution validContribution(const SupportWorkspaceIDs& ids = {},
                                                   std::string reportID = "report-1",
                                                   std::string sourcePlatform = "ipados") {
    SupportReportContribution c;
    c.type = "support.report.contribution";
    c.protocolVersion = "0.1";
    c.requestID = ids.requestID;
    c.hostDeviceID = ids.hostDeviceID;
    c.clientDeviceID = ids.clientDeviceID;
    c.sessionID = ids.sessionID;
    c.connectionInstanceID = ids.connectionInstanceID;
    c.operationID = reportID;
    c.reportID = reportID;
    c.sourcePlatform = std::move(sourcePlatform);
    c.category = "crash";
    c.summary = "The shared screen froze.";
    c.createdAtUTC = "2025-03-14T09:30:00Z";
    c.diagnostics.workspaceState = "active";
    c.diagnostics.eventCount = 1;
    c.diagnostics.includesScreenshot = false;
    c.diagnostics.recentLogs = {supportEventLine()};
    c.privacy = "allowlisted-and-redacted";
    return c;
}

inline SupportReportContributionDeferral validDeferral(const SupportWorkspaceIDs& ids = {}) {
    return {"screen.first_render_wait",
            "2025-03-14T09:20:00Z",
            "2025-03-14T09:10:00Z",
            "2025-03-14T09:25:00Z",
            "request-0",
            ids.hostDeviceID,
            ids.clientDeviceID,
            "workspace-0",
            "connection-0"};
}

} // namespace quandrel::testing
