#pragma once

// One pending support incident of a workspace client, kept in the user defaults
// until it is confirmed and delivered, resolved, or seven days old. Nothing fails:
// damaged stored values read as nothing pending and stay until replaced.

#include "Platform/Dates/Iso8601.hpp"
#include "Platform/Json/JsonFwd.hpp"
#include "Platform/UserDefaults/UserDefaults.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

class SupportIncidentStore {
public:
    static constexpr double evidenceTail = 30;         // seconds past the incident
    static constexpr double maximumDeferral = 604'800; // seconds an incident stays pending

    struct PendingIncident {
        std::string reason;
        platform::SystemTime incidentAtUTC;
        std::string requestID;
        std::string hostDeviceID;
        std::string clientDeviceID;
        std::string sessionID;
        std::string connectionInstanceID;
        bool isProvisional = false;

        bool operator==(const PendingIncident&) const = default;

        bool isDeliverable() const { return !isProvisional; }
        platform::SystemTime evidenceWindowEnd() const;
        platform::SystemTime evidenceWindowStart() const; // 900 s before the end
        // From the incident time up to 604,800 s after it, both included.
        bool isDeliverableAt(platform::SystemTime now) const;

        // The eight keys; the time as whole-second UTC text.
        platform::Json toJson() const;
        // All eight keys required; throws JsonReadError.
        static PendingIncident fromJson(const platform::Json& json);
    };

    enum class RecordOutcome { retained, alreadyPending, identifiersIncomplete };

    SupportIncidentStore(std::shared_ptr<platform::UserDefaults> defaults, std::string key);
    SupportIncidentStore(const SupportIncidentStore&) = delete;
    SupportIncidentStore& operator=(const SupportIncidentStore&) = delete;

    RecordOutcome record(const std::string& reason, const std::string& requestID,
                         const std::string& hostDeviceID, const std::string& clientDeviceID,
                         const std::string& sessionID, const std::string& connectionInstanceID,
                         platform::SystemTime incidentAtUTC, bool provisional = false);
    // The incident when it is pending at `now` and deliverable.
    std::optional<PendingIncident> pending(platform::SystemTime now);
    std::optional<PendingIncident> confirmProvisional(platform::SystemTime now);
    bool resolveProvisional(platform::SystemTime now);
    void clear();

private:
    std::optional<PendingIncident> readAsOf(platform::SystemTime time);
    bool write(const PendingIncident& incident);
    void removeStored();

    std::mutex lock_;
    std::shared_ptr<platform::UserDefaults> defaults_;
    std::string key_;
};

// "retained", "already_pending", "identifiers_incomplete".
std::string_view toString(SupportIncidentStore::RecordOutcome outcome) noexcept;
std::optional<SupportIncidentStore::RecordOutcome>
parseSupportIncidentRecordOutcome(std::string_view text) noexcept;

} // namespace quandrel
