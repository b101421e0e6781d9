#pragma once

// The frames of the support contribution exchange between the Mac that hosts a
// workspace and its mobile peer. Reading checks presence, JSON types and integer
// ranges only; the contribution validator judges the values.

#include "Platform/Json/Json.hpp"

#include <cstdint>
#include <string>

namespace quandrel {

// The Mac asks its peer for the peer's own diagnostics.
struct SupportReportContributionRequest {
    std::string type;
    std::string protocolVersion;
    std::string requestID;
    std::string hostDeviceID;
    std::string clientDeviceID;
    std::string sessionID;
    std::string connectionInstanceID;
    std::string operationID; // the report identifier
    std::string reportID;
    std::int64_t expiresInSeconds = 0;

    bool operator==(const SupportReportContributionRequest&) const = default;
    platform::Json toJson() const;
    static SupportReportContributionRequest fromJson(const platform::Json& json); // throws JsonReadError
};

// The peer's answer. Only its owner and report are read so far: the rest of the
// contribution (summary, diagnostics, environment, deferral) arrives with the
// support reports, until which no contribution is accepted.
struct SupportReportContribution {
    std::string type;
    std::string protocolVersion;
    std::string requestID;
    std::string hostDeviceID;
    std::string clientDeviceID;
    std::string sessionID;
    std::string connectionInstanceID;
    std::string operationID;
    std::string reportID;

    bool operator==(const SupportReportContribution&) const = default;
    platform::Json toJson() const;
    static SupportReportContribution fromJson(const platform::Json& json);
};

// The peer holds an incident it has not reported yet. No operation identifier.
struct SupportIncidentPendingNotice {
    std::string type;
    std::string protocolVersion;
    std::string requestID;
    std::string hostDeviceID;
    std::string clientDeviceID;
    std::string sessionID;
    std::string connectionInstanceID;
    std::string reason; // the support event identifier naming the incident
    std::string incidentAtUTC;

    bool operator==(const SupportIncidentPendingNotice&) const = default;
    platform::Json toJson() const;
    static SupportIncidentPendingNotice fromJson(const platform::Json& json);
};

} // namespace quandrel
