#pragma once

// A device client's readiness before it goes live, domain by domain, with an
// overall verdict derived from the domains when the report is made.

#include "Platform/Json/JsonFwd.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

enum class PreLiveReadinessStatus { ready, attention };

// "Ready", "Attention".
std::string_view toString(PreLiveReadinessStatus status) noexcept;
std::optional<PreLiveReadinessStatus> parsePreLiveReadinessStatus(std::string_view text) noexcept;

class PreLiveReadinessDomain {
public:
    PreLiveReadinessDomain(std::string name, PreLiveReadinessStatus status, std::string summary,
                           std::map<std::string, std::string> details);

    const std::string& name() const { return name_; }
    PreLiveReadinessStatus status() const { return status_; }
    const std::string& summary() const { return summary_; }
    const std::map<std::string, std::string>& details() const { return details_; }

    bool operator==(const PreLiveReadinessDomain&) const = default;

    platform::Json toJson() const;
    // Every key required, details text to text; throws JsonReadError.
    static PreLiveReadinessDomain fromJson(const platform::Json& json);

private:
    std::string name_;
    PreLiveReadinessStatus status_;
    std::string summary_;
    std::map<std::string, std::string> details_;
};

class PreLiveReadinessReport {
public:
    static constexpr std::string_view successMarker = "APPLE_PRELIVE_STATUS_OK";

    // The overall status is Attention when any domain needs attention, else Ready.
    PreLiveReadinessReport(std::string marker, std::string protocolVersion, std::string clientDeviceId,
                           std::string clientDisplayName, std::vector<PreLiveReadinessDomain> domains);

    const std::string& marker() const { return marker_; }
    PreLiveReadinessStatus overallStatus() const { return overallStatus_; }
    const std::string& protocolVersion() const { return protocolVersion_; }
    const std::string& clientDeviceId() const { return clientDeviceId_; }
    const std::string& clientDisplayName() const { return clientDisplayName_; }
    const std::vector<PreLiveReadinessDomain>& domains() const { return domains_; }

    bool operator==(const PreLiveReadinessReport&) const = default;

    platform::Json toJson() const;
    // Every key required; the stored overall status is kept as it is, not derived.
    static PreLiveReadinessReport fromJson(const platform::Json& json);

private:
    PreLiveReadinessReport() = default;

    std::string marker_;
    PreLiveReadinessStatus overallStatus_ = PreLiveReadinessStatus::ready;
    std::string protocolVersion_;
    std::string clientDeviceId_;
    std::string clientDisplayName_;
    std::vector<PreLiveReadinessDomain> domains_;
};

} // namespace quandrel
