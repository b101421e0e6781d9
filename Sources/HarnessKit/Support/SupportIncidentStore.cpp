#include "HarnessKit/Support/SupportIncidentStore.hpp"

#include "Platform/Json/Json.hpp"
#include "Platform/Text/Text.hpp"

#include <array>
#include <chrono>
#include <utility>

namespace quandrel {

namespace {

using platform::SystemTime;

std::chrono::system_clock::duration secondsOf(double seconds) {
    return std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::duration<double>(seconds));
}

constexpr std::array<std::pair<SupportIncidentStore::RecordOutcome, std::string_view>, 3> outcomeTexts = {{
    {SupportIncidentStore::RecordOutcome::retained, "retained"},
    {SupportIncidentStore::RecordOutcome::alreadyPending, "already_pending"},
    {SupportIncidentStore::RecordOutcome::identifiersIncomplete, "identifiers_incomplete"},
}};

} // namespace

std::string_view toString(SupportIncidentStore::RecordOutcome outcome) noexcept {
    for (const auto& [value, text] : outcomeTexts) {
        if (value == outcome) {
            return text;
        }
    }
    return "";
}

std::optional<SupportIncidentStore::RecordOutcome>
parseSupportIncidentRecordOutcome(std::string_view text) noexcept {
    for (const auto& [value, name] : outcomeTexts) {
        if (name == text) {
            return value;
        }
    }
    return std::nullopt;
}

SystemTime SupportIncidentStore::PendingIncident::evidenceWindowEnd() const {
    return incidentAtUTC + secondsOf(evidenceTail);
}

SystemTime SupportIncidentStore::PendingIncident::evidenceWindowStart() const {
    return evidenceWindowEnd() - secondsOf(900);
}

bool SupportIncidentStore::PendingIncident::isDeliverableAt(SystemTime now) const {
    return incidentAtUTC <= now && now - incidentAtUTC <= secondsOf(maximumDeferral);
}

platform::Json SupportIncidentStore::PendingIncident::toJson() const {
    platform::Json json = platform::Json::object();
    json["reason"] = reason;
    json["incidentAtUTC"] = platform::formatInternetDateTimeSeconds(incidentAtUTC);
    json["requestID"] = requestID;
    json["hostDeviceID"] = hostDeviceID;
    json["clientDeviceID"] = clientDeviceID;
    json["sessionID"] = sessionID;
    json["connectionInstanceID"] = connectionInstanceID;
    json["isProvisional"] = isProvisional;
    return json;
}

SupportIncidentStore::PendingIncident
SupportIncidentStore::PendingIncident::fromJson(const platform::Json& json) {
    const platform::JsonObjectReader reader(json);
    PendingIncident incident;
    incident.reason = reader.requiredString("reason");
    const auto time = platform::parseInternetDateTime(reader.requiredString("incidentAtUTC"), false);
    if (!time) {
        throw platform::JsonReadError::typeMismatch("incidentAtUTC", "date");
    }
    incident.incidentAtUTC = *time;
    incident.requestID = reader.requiredString("requestID");
    incident.hostDeviceID = reader.requiredString("hostDeviceID");
    incident.clientDeviceID = reader.requiredString("clientDeviceID");
    incident.sessionID = reader.requiredString("sessionID");
    incident.connectionInstanceID = reader.requiredString("connectionInstanceID");
    incident.isProvisional = reader.requiredBool("isProvisional");
    return incident;
}

SupportIncidentStore::SupportIncidentStore(std::shared_ptr<platform::UserDefaults> defaults, std::string key)
    : defaults_(std::move(defaults)), key_(std::move(key)) {}

std::optional<SupportIncidentStore::PendingIncident> SupportIncidentStore::readAsOf(SystemTime time) {
    std::optional<Bytes> data;
    try {
        data = defaults_->data(key_);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!data) {
        return std::nullopt;
    }
    std::optional<PendingIncident> incident;
    try {
        incident = PendingIncident::fromJson(platform::parseJsonObject(textViewOf(*data)));
    } catch (const platform::JsonReadError&) {
        return std::nullopt; // left where it is
    }
    if (incident->isDeliverableAt(time)) {
        return incident;
    }
    removeStored();
    return std::nullopt;
}

bool SupportIncidentStore::write(const PendingIncident& incident) {
    try {
        const std::string text = platform::writeJson(incident.toJson());
        defaults_->setData(key_, bytesOf(text));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void SupportIncidentStore::removeStored() {
    try {
        defaults_->remove(key_);
    } catch (const std::exception&) {
        // The next read removes it again.
    }
}

SupportIncidentStore::RecordOutcome
SupportIncidentStore::record(const std::string& reason, const std::string& requestID,
                             const std::string& hostDeviceID, const std::string& clientDeviceID,
                             const std::string& sessionID, const std::string& connectionInstanceID,
                             SystemTime incidentAtUTC, bool provisional) {
    std::lock_guard lock(lock_);
    if (readAsOf(incidentAtUTC)) {
        return RecordOutcome::alreadyPending;
    }
    for (const std::string* identifier :
         {&requestID, &hostDeviceID, &clientDeviceID, &sessionID, &connectionInstanceID}) {
        if (platform::trimWhitespaceAndNewlines(*identifier).empty()) {
            return RecordOutcome::identifiersIncomplete;
        }
    }
    const PendingIncident incident{reason,    incidentAtUTC,        requestID,  hostDeviceID, clientDeviceID,
                                   sessionID, connectionInstanceID, provisional};
    return write(incident) ? RecordOutcome::retained : RecordOutcome::identifiersIncomplete;
}

std::optional<SupportIncidentStore::PendingIncident> SupportIncidentStore::pending(SystemTime now) {
    std::lock_guard lock(lock_);
    auto incident = readAsOf(now);
    if (!incident || incident->isProvisional) {
        return std::nullopt;
    }
    return incident;
}

std::optional<SupportIncidentStore::PendingIncident>
SupportIncidentStore::confirmProvisional(SystemTime now) {
    std::lock_guard lock(lock_);
    auto incident = readAsOf(now);
    if (!incident || !incident->isProvisional) {
        return std::nullopt;
    }
    incident->isProvisional = false;
    if (!write(*incident)) {
        return std::nullopt;
    }
    return incident;
}

bool SupportIncidentStore::resolveProvisional(SystemTime now) {
    std::lock_guard lock(lock_);
    const auto incident = readAsOf(now);
    if (!incident || !incident->isProvisional) {
        return false;
    }
    removeStored();
    return true;
}

void SupportIncidentStore::clear() {
    std::lock_guard lock(lock_);
    removeStored();
}

} // namespace quandrel
