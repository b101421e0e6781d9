#pragma once

// The records of the support contribution exchange between the Mac that hosts a
// workspace and its mobile peer: three frames and the three records nested in a
// contribution. Reading checks presence, JSON types and integer ranges only (an
// optional key that is missing or null is absent; an absent value is never
// written); the contribution validator judges the values.
//
// Equality compares every field; texts compare by canonical equivalence, so a
// composed and a decomposed accent are equal.

#include "Platform/Json/JsonFwd.hpp"
#include "Core/Protocol/WorkspaceOperationHead.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quandrel {

// The Mac asks its peer for the peer's own diagnostics.
// The head's operation is the report identifier.
struct SupportReportContributionRequest : WorkspaceOperationHead {
    std::string reportID;
    std::int64_t expiresInSeconds = 0;

    bool operator==(const SupportReportContributionRequest& other) const;
    platform::Json toJson() const;
    static SupportReportContributionRequest fromJson(const platform::Json& json); // throws JsonReadError
};

// The peer's diagnostics inside a contribution.
struct SupportReportContributionDiagnostics {
    std::string workspaceState;
    std::int64_t eventCount = 0; // lines in recentLogs
    bool includesScreenshot = false;
    std::optional<std::string> viewerPhase;
    std::vector<std::string>
        recentLogs; // one diagnostic event line (a JSON object) each, in the peer's order

    bool operator==(const SupportReportContributionDiagnostics& other) const;
    platform::Json toJson() const;
    static SupportReportContributionDiagnostics fromJson(const platform::Json& json);
};

// The peer's environment; every field optional. All absent is written as {}.
struct SupportReportContributionEnvironment {
    std::optional<std::string> appVersion;
    std::optional<std::string> appBuild;
    std::optional<std::string> platform;
    std::optional<std::string> osVersion;
    std::optional<std::string> deviceModel;
    std::optional<std::string> formFactor;
    std::optional<std::string> processArchitecture;
    std::optional<std::string> localRole;
    std::optional<std::string> peerPlatform;
    std::optional<std::int64_t> capabilityCount;

    bool operator==(const SupportReportContributionEnvironment& other) const;
    platform::Json toJson() const;
    static SupportReportContributionEnvironment fromJson(const platform::Json& json);
};

// The earlier workspace that a peer's contribution defers to: the incident and the
// five ownership identifiers of the workspace it happened in. Never a frame.
struct SupportReportContributionDeferral {
    std::string reason;
    std::string incidentAtUTC;
    std::string evidenceWindowStartUTC;
    std::string evidenceWindowEndUTC;
    std::string requestID;
    std::string hostDeviceID;
    std::string clientDeviceID;
    std::string sessionID;
    std::string connectionInstanceID;

    bool operator==(const SupportReportContributionDeferral& other) const;
    platform::Json toJson() const;
    static SupportReportContributionDeferral fromJson(const platform::Json& json);
};

// The peer's answer to a request.
struct SupportReportContribution : WorkspaceOperationHead {
    std::string reportID;
    std::string sourcePlatform;
    std::string category;
    std::string summary;
    std::string createdAtUTC;
    SupportReportContributionDiagnostics diagnostics;
    std::string privacy;
    std::optional<SupportReportContributionEnvironment> environment;
    std::optional<SupportReportContributionDeferral> deferred;

    bool operator==(const SupportReportContribution& other) const;
    platform::Json toJson() const;
    static SupportReportContribution fromJson(const platform::Json& json);
};

// The peer holds an incident it has not reported yet. No operation identifier.
struct SupportIncidentPendingNotice : WorkspaceFrameHead {
    std::string reason; // the support event identifier naming the incident
    std::string incidentAtUTC;

    bool operator==(const SupportIncidentPendingNotice& other) const;
    platform::Json toJson() const;
    static SupportIncidentPendingNotice fromJson(const platform::Json& json);
};

} // namespace quandrel
