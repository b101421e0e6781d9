#include "Core/Support/PreLiveReadinessReport.hpp"

#include "Platform/Json/Json.hpp"

#include <algorithm>

namespace quandrel {

namespace {

PreLiveReadinessStatus statusAt(const platform::JsonObjectReader& reader, std::string_view key) {
    return reader.requiredEnum<PreLiveReadinessStatus>(key, parsePreLiveReadinessStatus,
                                                       "PreLiveReadinessStatus");
}

} // namespace

std::string_view toString(PreLiveReadinessStatus status) noexcept {
    return status == PreLiveReadinessStatus::ready ? "Ready" : "Attention";
}

std::optional<PreLiveReadinessStatus> parsePreLiveReadinessStatus(std::string_view text) noexcept {
    if (text == "Ready") {
        return PreLiveReadinessStatus::ready;
    }
    if (text == "Attention") {
        return PreLiveReadinessStatus::attention;
    }
    return std::nullopt;
}

PreLiveReadinessDomain::PreLiveReadinessDomain(std::string name, PreLiveReadinessStatus status,
                                               std::string summary,
                                               std::map<std::string, std::string> details)
    : name_(std::move(name)), status_(status), summary_(std::move(summary)), details_(std::move(details)) {}

platform::Json PreLiveReadinessDomain::toJson() const {
    platform::Json details = platform::Json::object();
    for (const auto& [key, value] : details_) {
        details[key] = value;
    }
    return platform::Json{
        {"name", name_}, {"status", toString(status_)}, {"summary", summary_}, {"details", details}};
}

PreLiveReadinessDomain PreLiveReadinessDomain::fromJson(const platform::Json& json) {
    const platform::JsonObjectReader reader(json);
    std::map<std::string, std::string> details;
    for (const auto& [key, value] : reader.requiredObject("details").items()) {
        if (!value.is_string()) {
            throw platform::JsonReadError::typeMismatch("details." + key, "string");
        }
        details.emplace(key, value.get<std::string>());
    }
    return PreLiveReadinessDomain(reader.requiredString("name"), statusAt(reader, "status"),
                                  reader.requiredString("summary"), std::move(details));
}

PreLiveReadinessReport::PreLiveReadinessReport(std::string marker, std::string protocolVersion,
                                               std::string clientDeviceId, std::string clientDisplayName,
                                               std::vector<PreLiveReadinessDomain> domains)
    : marker_(std::move(marker)), protocolVersion_(std::move(protocolVersion)),
      clientDeviceId_(std::move(clientDeviceId)), clientDisplayName_(std::move(clientDisplayName)),
      domains_(std::move(domains)) {
    const bool attention =
        std::any_of(domains_.begin(), domains_.end(), [](const PreLiveReadinessDomain& domain) {
            return domain.status() == PreLiveReadinessStatus::attention;
        });
    overallStatus_ = attention ? PreLiveReadinessStatus::attention : PreLiveReadinessStatus::ready;
}

platform::Json PreLiveReadinessReport::toJson() const {
    platform::Json domains = platform::Json::array();
    for (const auto& domain : domains_) {
        domains.push_back(domain.toJson());
    }
    return platform::Json{{"marker", marker_},
                          {"overall_status", toString(overallStatus_)},
                          {"protocol_version", protocolVersion_},
                          {"client_device_id", clientDeviceId_},
                          {"client_display_name", clientDisplayName_},
                          {"domains", domains}};
}

PreLiveReadinessReport PreLiveReadinessReport::fromJson(const platform::Json& json) {
    const platform::JsonObjectReader reader(json);
    PreLiveReadinessReport report;
    report.marker_ = reader.requiredString("marker");
    report.overallStatus_ = statusAt(reader, "overall_status");
    report.protocolVersion_ = reader.requiredString("protocol_version");
    report.clientDeviceId_ = reader.requiredString("client_device_id");
    report.clientDisplayName_ = reader.requiredString("client_display_name");
    const platform::Json& domains = reader.requiredArray("domains");
    for (std::size_t i = 0; i < domains.size(); ++i) {
        try {
            report.domains_.push_back(PreLiveReadinessDomain::fromJson(domains[i]));
        } catch (const platform::JsonReadError& error) {
            throw error.inside("domains[" + std::to_string(i) + "]");
        }
    }
    return report;
}

} // namespace quandrel
