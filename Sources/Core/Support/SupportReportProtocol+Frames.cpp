#include "Core/Support/SupportReportProtocol+Frames.hpp"

#include "Platform/Text/Characters.hpp"
#include "Core/Protocol/WorkspaceOperationHead+Fields.hpp"

#include <tuple>

namespace quandrel {

namespace {

using wirefields::field;

const auto requestFields = wirefields::operationFrameFields<SupportReportContributionRequest>(
    field("report_id", &SupportReportContributionRequest::reportID),
    field("expires_in_seconds", &SupportReportContributionRequest::expiresInSeconds));

using Diagnostics = SupportReportContributionDiagnostics;
const auto diagnosticsFields = std::make_tuple(
    field("workspace_state", &Diagnostics::workspaceState), field("event_count", &Diagnostics::eventCount),
    field("includes_screenshot", &Diagnostics::includesScreenshot),
    field("viewer_phase", &Diagnostics::viewerPhase), field("recent_logs", &Diagnostics::recentLogs));

using Environment = SupportReportContributionEnvironment;
const auto environmentFields = std::make_tuple(
    field("app_version", &Environment::appVersion), field("app_build", &Environment::appBuild),
    field("platform", &Environment::platform), field("os_version", &Environment::osVersion),
    field("device_model", &Environment::deviceModel), field("form_factor", &Environment::formFactor),
    field("process_architecture", &Environment::processArchitecture),
    field("local_role", &Environment::localRole), field("peer_platform", &Environment::peerPlatform),
    field("capability_count", &Environment::capabilityCount));

// The incident first and the earlier workspace's identifiers last, unlike the frames.
using Deferral = SupportReportContributionDeferral;
const auto deferralFields = std::make_tuple(
    field("reason", &Deferral::reason), field("incident_at_utc", &Deferral::incidentAtUTC),
    field("evidence_window_start_utc", &Deferral::evidenceWindowStartUTC),
    field("evidence_window_end_utc", &Deferral::evidenceWindowEndUTC),
    field("request_id", &Deferral::requestID), field("host_device_id", &Deferral::hostDeviceID),
    field("client_device_id", &Deferral::clientDeviceID), field("session_id", &Deferral::sessionID),
    field("connection_instance_id", &Deferral::connectionInstanceID));

using Contribution = SupportReportContribution;
const auto contributionFields = wirefields::operationFrameFields<Contribution>(
    field("report_id", &Contribution::reportID), field("source_platform", &Contribution::sourcePlatform),
    field("category", &Contribution::category), field("summary", &Contribution::summary),
    field("created_at_utc", &Contribution::createdAtUTC), field("diagnostics", &Contribution::diagnostics),
    field("privacy", &Contribution::privacy), field("environment", &Contribution::environment),
    field("deferred", &Contribution::deferred));

const auto noticeFields = wirefields::workspaceFrameFields<SupportIncidentPendingNotice>(
    field("reason", &SupportIncidentPendingNotice::reason),
    field("incident_at_utc", &SupportIncidentPendingNotice::incidentAtUTC));

// ---- Equality: texts by canonical equivalence, the rest by value ----

bool equalValue(const std::string& a, const std::string& b) {
    return platform::canonicallyEquivalent(a, b);
}
template <class T> bool equalValue(const T& a, const T& b) {
    return a == b; // integers, booleans and nested records (their own equality)
}
template <class T> bool equalValue(const std::optional<T>& a, const std::optional<T>& b) {
    if (!a || !b) {
        return !a && !b;
    }
    return equalValue(*a, *b);
}
bool equalValue(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!equalValue(a[i], b[i])) {
            return false;
        }
    }
    return true;
}

// Field by field in table order, stopping at the first difference.
template <class Record, class... Fields>
bool equalRecords(const Record& a, const Record& b, const std::tuple<Fields...>& fields) {
    return std::apply(
        [&](const auto&... each) { return (equalValue(a.*each.member, b.*each.member) && ...); }, fields);
}

} // namespace

#define QUANDREL_SUPPORT_RECORD(Record, fields)                                                              \
    platform::Json Record::toJson() const {                                                                  \
        return wirefields::encodeRecord(*this, fields);                                                      \
    }                                                                                                        \
    Record Record::fromJson(const platform::Json& json) {                                                    \
        return wirefields::decodeRecord<Record>(json, fields);                                               \
    }                                                                                                        \
    bool Record::operator==(const Record& other) const {                                                     \
        return equalRecords(*this, other, fields);                                                           \
    }

QUANDREL_SUPPORT_RECORD(SupportReportContributionRequest, requestFields)
QUANDREL_SUPPORT_RECORD(SupportReportContributionDiagnostics, diagnosticsFields)
QUANDREL_SUPPORT_RECORD(SupportReportContributionEnvironment, environmentFields)
QUANDREL_SUPPORT_RECORD(SupportReportContributionDeferral, deferralFields)
QUANDREL_SUPPORT_RECORD(SupportReportContribution, contributionFields)
QUANDREL_SUPPORT_RECORD(SupportIncidentPendingNotice, noticeFields)

#undef QUANDREL_SUPPORT_RECORD

} // namespace quandrel
