#include "Workspace/Support/SupportReportingModels.hpp"

#include "Platform/Json/Json.hpp"
#include "Platform/Text/Text.hpp"
#include "Platform/Text/Unicode.hpp"
#include "Core/Support/SupportReportingText.hpp"

#include <utility>

namespace quandrel {

using platform::Json;
using platform::JsonObjectReader;
using platform::JsonReadError;

namespace {

std::string dateText(platform::SystemTime time) {
    return platform::formatInternetDateTimeSeconds(time);
}

platform::SystemTime requiredDate(const JsonObjectReader& reader, std::string_view key) {
    const std::string text = reader.requiredString(key);
    if (auto time = platform::parseInternetDateTimeEitherForm(text)) {
        return *time;
    }
    throw JsonReadError::typeMismatch(std::string(key), "date");
}

} // namespace

// ---- Draft

Json SupportReportDraft::toJson() const {
    return Json{{"reportID", reportID},
                {"trigger", trigger},
                {"category", category},
                {"appVersion", appVersion},
                {"summary", summary},
                {"whatHappened", whatHappened},
                {"expectedResult", expectedResult},
                {"reproductionSteps", reproductionSteps},
                {"frequency", frequency},
                {"impact", impact},
                {"createdAtUTC", dateText(createdAtUTC)}};
}

SupportReportDraft SupportReportDraft::fromJson(const Json& json) {
    const JsonObjectReader r(json);
    SupportReportDraft d;
    d.reportID = r.requiredString("reportID");
    d.trigger = r.requiredString("trigger");
    d.category = r.requiredString("category");
    d.appVersion = r.requiredString("appVersion");
    d.summary = r.requiredString("summary");
    d.whatHappened = r.requiredString("whatHappened");
    d.expectedResult = r.requiredString("expectedResult");
    d.reproductionSteps = r.requiredString("reproductionSteps");
    d.frequency = r.requiredString("frequency");
    d.impact = r.requiredString("impact");
    d.createdAtUTC = requiredDate(r, "createdAtUTC");
    return d;
}

// ---- Deferral descriptor

Json SupportReportDeferralDescriptor::toJson() const {
    return Json{{"reason", reason},
                {"incident_at_utc", incidentAtUTC},
                {"evidence_window_start_utc", evidenceWindowStartUTC},
                {"evidence_window_end_utc", evidenceWindowEndUTC},
                {"session_id", sessionID},
                {"connection_instance_id", connectionInstanceID}};
}

SupportReportDeferralDescriptor SupportReportDeferralDescriptor::fromJson(const Json& json) {
    const JsonObjectReader r(json);
    SupportReportDeferralDescriptor d;
    d.reason = r.requiredString("reason");
    d.incidentAtUTC = r.requiredString("incident_at_utc");
    d.evidenceWindowStartUTC = r.requiredString("evidence_window_start_utc");
    d.evidenceWindowEndUTC = r.requiredString("evidence_window_end_utc");
    d.sessionID = r.requiredString("session_id");
    d.connectionInstanceID = r.requiredString("connection_instance_id");
    return d;
}

// ---- Source descriptor

Json SupportReportSourceDescriptor::toJson() const {
    Json json{{"source", source},
              {"platform", platform},
              {"reportID", reportID},
              {"category", category},
              {"summary", summary},
              {"createdAtUTC", dateText(createdAtUTC)},
              {"workspaceState", workspaceState}};
    if (viewerPhase) {
        json["viewerPhase"] = *viewerPhase;
    }
    json["eventCount"] = eventCount;
    json["includesScreenshot"] = includesScreenshot;
    if (environment) {
        json["environment"] = environment->toJson();
    }
    if (deferred) {
        json["deferred"] = deferred->toJson();
    }
    return json;
}

SupportReportSourceDescriptor SupportReportSourceDescriptor::fromJson(const Json& json) {
    const JsonObjectReader r(json);
    SupportReportSourceDescriptor d;
    d.source = r.requiredString("source");
    d.platform = r.requiredString("platform");
    d.reportID = r.requiredString("reportID");
    d.category = r.requiredString("category");
    d.summary = r.requiredString("summary");
    d.createdAtUTC = requiredDate(r, "createdAtUTC");
    d.workspaceState = r.requiredString("workspaceState");
    d.viewerPhase = r.optionalString("viewerPhase");
    d.eventCount = r.required<std::int64_t>("eventCount");
    d.includesScreenshot = r.requiredBool("includesScreenshot");
    if (const Json* environment = r.optionalObject("environment")) {
        try {
            d.environment = SupportReportContributionEnvironment::fromJson(*environment);
        } catch (const JsonReadError& e) {
            throw e.inside("environment");
        }
    }
    if (const Json* deferred = r.optionalObject("deferred")) {
        try {
            d.deferred = SupportReportDeferralDescriptor::fromJson(*deferred);
        } catch (const JsonReadError& e) {
            throw e.inside("deferred");
        }
    }
    return d;
}

// ---- Error

SupportReportingError::SupportReportingError(Case c, std::string m, std::string description)
    : Error(std::move(description)), kind(c), message(std::move(m)) {}

SupportReportingError SupportReportingError::bundle(std::string message) {
    std::string description = message;
    return SupportReportingError(Case::bundle, std::move(message), std::move(description));
}

SupportReportingError SupportReportingError::transport(std::string message) {
    std::string description = message;
    return SupportReportingError(Case::transport, std::move(message), std::move(description));
}

SupportReportingError SupportReportingError::identityUnavailable() {
    return SupportReportingError(Case::identityUnavailable, {},
                                    SupportReportingText::text(SupportTexts::identityUnavailable));
}

// ---- Key form and summaries

std::string supportBundleSnakeCaseKey(std::string_view key) {
    const auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
    const auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
    std::string out;
    out.reserve(key.size() + 8);
    for (std::size_t i = 0; i < key.size(); ++i) {
        const char c = key[i];
        if (upper(c) && i > 0 && !out.empty() && out.back() != '_') {
            const bool afterNonCapital = !upper(key[i - 1]);
            const bool endsCapitalRun = upper(key[i - 1]) && i + 1 < key.size() && lower(key[i + 1]);
            if (afterNonCapital || endsCapitalRun) {
                out.push_back('_');
            }
        }
        out.push_back(upper(c) ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return out;
}

Json supportBundleSnakeCased(const Json& value) {
    if (value.is_object()) {
        Json out = Json::object();
        for (const auto& [key, member] : value.items()) {
            out[supportBundleSnakeCaseKey(key)] = supportBundleSnakeCased(member);
        }
        return out;
    }
    if (value.is_array()) {
        Json out = Json::array();
        for (const auto& element : value) {
            out.push_back(supportBundleSnakeCased(element));
        }
        return out;
    }
    return value;
}

std::string supportSourceSummary(std::string_view summary) {
    return platform::prefixCharacters(platform::trimWhitespaceAndNewlines(summary), 2000);
}

} // namespace quandrel
