#include "HarnessKit/Camera/PhoneBroadcastCameraConfigurationStore.hpp"

#include "Platform/Json/Json.hpp"
#include "Platform/Notify/Notify.hpp"
#include "Platform/Text/Text.hpp"
#include "Core/Camera/CameraProtocolContract.hpp"
#include "Core/FileTransfer/FileTransferChunkValidator.hpp"
#include "HarnessKit/Camera/BroadcastStopSignal.hpp"

#include <algorithm>
#include <chrono>
#include <vector>

namespace quandrel {

namespace {

using platform::Json;
using platform::UserDefaults;
using Phase = PhoneBroadcastCameraPhase;

constexpr std::array<std::pair<Phase, std::string_view>, 6> phaseWords = {{
    {Phase::prepared, "prepared"},
    {Phase::starting, "starting"},
    {Phase::streaming, "streaming"},
    {Phase::stopping, "stopping"},
    {Phase::stopped, "stopped"},
    {Phase::failed, "failed"},
}};

std::string_view describe(PhoneBroadcastCameraError::Case kind) {
    using Case = PhoneBroadcastCameraError::Case;
    switch (kind) {
    case Case::appGroupUnavailable:
        return "The Zorvalis Broadcast App Group is unavailable.";
    case Case::invalidConfiguration:
        return "The Zorvalis Broadcast configuration is invalid.";
    case Case::missingConfiguration:
        return "No Host-approved Zorvalis Broadcast configuration is available.";
    case Case::expiredConfiguration:
        return "The Host-approved Zorvalis Broadcast configuration expired.";
    case Case::invalidTransition:
        return "The Zorvalis Broadcast transition is not allowed.";
    case Case::missingPixelBuffer:
        return "ReplayKit did not provide a screen pixel buffer.";
    }
    return "";
}

void requireScreen(const CameraStreamStart& start) {
    if (start.sourceKind != CameraSourceKind::screen) {
        throw PhoneBroadcastCameraError::invalidConfiguration();
    }
}

std::string statusKey(const std::string& id) {
    return std::string(PhoneBroadcastCameraConfigurationStore::statusKeyPrefix) + id;
}
std::string stopKey(const std::string& id) {
    return std::string(PhoneBroadcastCameraConfigurationStore::stopKeyPrefix) + id;
}

// A stored value that holds a JSON object as data; absent when it does not.
std::optional<Json> storedObject(const Json& domain, std::string_view key) {
    const auto it = domain.find(std::string(key));
    if (it == domain.end()) {
        return std::nullopt;
    }
    const auto bytes = UserDefaults::dataOf(*it);
    if (!bytes) {
        return std::nullopt;
    }
    try {
        return platform::parseJsonObject(textViewOf(*bytes));
    } catch (const platform::JsonReadError&) {
        return std::nullopt;
    }
}

bool holdsData(const Json& domain, std::string_view key) {
    const auto it = domain.find(std::string(key));
    return it != domain.end() && UserDefaults::dataOf(*it).has_value();
}

std::optional<PhoneBroadcastCameraConfiguration> stagedConfiguration(const Json& domain) {
    const auto object = storedObject(domain, PhoneBroadcastCameraConfigurationStore::configurationKey);
    if (!object) {
        return std::nullopt;
    }
    try {
        return PhoneBroadcastCameraConfiguration::fromJson(*object);
    } catch (const platform::JsonReadError&) {
        return std::nullopt;
    }
}

std::optional<PhoneBroadcastCameraStatus> decodeStatus(const std::optional<Json>& object) {
    if (!object) {
        return std::nullopt;
    }
    try {
        return PhoneBroadcastCameraStatus::fromJson(*object);
    } catch (const platform::JsonReadError&) {
        return std::nullopt;
    }
}

std::optional<PhoneBroadcastCameraStatus>
statusFor(const Json& domain, const PhoneBroadcastCameraConfiguration& configuration, const std::string& id) {
    if (holdsData(domain, statusKey(id))) {
        return decodeStatus(storedObject(domain, statusKey(id))); // undecodable: no status, no fallback
    }
    auto legacy = decodeStatus(storedObject(domain, PhoneBroadcastCameraConfigurationStore::legacyStatusKey));
    if (legacy && legacy->operationID == configuration.operationID()) {
        legacy->streamID = configuration.start.cameraStreamId;
        return legacy;
    }
    return std::nullopt;
}

bool stopRequested(const Json& domain, const std::string& id) {
    const auto it = domain.find(stopKey(id));
    return it != domain.end() && it->is_boolean() && it->get<bool>();
}

void putObject(Json& domain, const std::string& key, const Json& object) {
    domain[key] = UserDefaults::dataValue(bytesOf(platform::writeJson(object)));
}

// Keeps the newest statuses (and their stop flags); undecodable entries stay.
void prune(Json& domain, const std::string& protectedID) {
    const std::string prefix(PhoneBroadcastCameraConfigurationStore::statusKeyPrefix);
    std::vector<std::pair<std::string, std::int64_t>> statuses;
    for (auto it = domain.begin(); it != domain.end(); ++it) {
        if (it.key().rfind(prefix, 0) != 0) {
            continue;
        }
        if (const auto status = decodeStatus(storedObject(domain, it.key()))) {
            statuses.emplace_back(it.key().substr(prefix.size()), status->updatedAtNs);
        }
    }
    std::stable_sort(statuses.begin(), statuses.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    for (std::size_t i = PhoneBroadcastCameraConfigurationStore::statusRetention; i < statuses.size(); ++i) {
        if (statuses[i].first != protectedID) {
            domain.erase(statusKey(statuses[i].first));
            domain.erase(stopKey(statuses[i].first));
        }
    }
}

bool expectationsHold(const PhoneBroadcastCameraConfiguration& staged, std::string_view operationID,
                      const std::optional<std::string>& expectedStreamID,
                      const std::optional<CameraStreamStart>& expectedStart,
                      const std::optional<PhoneBroadcastCameraConfiguration>& expectedConfiguration) {
    return staged.operationID() == operationID &&
           (!expectedStreamID || *expectedStreamID == staged.start.cameraStreamId) &&
           (!expectedStart || *expectedStart == staged.start) &&
           (!expectedConfiguration || *expectedConfiguration == staged);
}

} // namespace

PhoneBroadcastCameraError::PhoneBroadcastCameraError(Case c) : Error(std::string(describe(c))), kind(c) {}

// MARK: configuration

PhoneBroadcastCameraConfiguration::PhoneBroadcastCameraConfiguration(std::string host,
                                                                 CameraStreamStart streamStart,
                                                                 std::int64_t created,
                                                                 std::optional<std::int64_t> expires) {
    CameraProtocolContract::validate(streamStart);
    if (platform::trimWhitespaceAndNewlines(host).empty()) {
        throw PhoneBroadcastCameraError::invalidConfiguration();
    }
    requireScreen(streamStart);
    std::int64_t expiry = 0;
    if (expires) {
        expiry = *expires;
    } else if (__builtin_add_overflow(created, defaultLifetimeNs, &expiry)) {
        throw PhoneBroadcastCameraError::invalidConfiguration();
    }
    if (!(created < expiry)) {
        throw PhoneBroadcastCameraError::invalidConfiguration();
    }
    windowsHost = std::move(host);
    start = std::move(streamStart);
    createdAtNs = created;
    expiresAtNs = expiry;
}

std::int64_t PhoneBroadcastCameraConfiguration::unixEpochNanosecondsNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

Json PhoneBroadcastCameraConfiguration::toJson() const {
    Json json = Json::object();
    json["windowsHost"] = windowsHost;
    json["start"] = start.toJson();
    json["createdAtNs"] = createdAtNs;
    json["expiresAtNs"] = expiresAtNs;
    return json;
}

PhoneBroadcastCameraConfiguration PhoneBroadcastCameraConfiguration::fromJson(const Json& json) {
    const platform::JsonObjectReader reader(json);
    PhoneBroadcastCameraConfiguration configuration;
    configuration.windowsHost = reader.requiredString("windowsHost");
    try {
        configuration.start = CameraStreamStart::fromJson(reader.requiredObject("start"));
    } catch (const platform::JsonReadError& error) {
        throw error.inside("start");
    }
    configuration.createdAtNs = reader.required<std::int64_t>("createdAtNs");
    configuration.expiresAtNs = reader.required<std::int64_t>("expiresAtNs");
    return configuration;
}

// MARK: phase and status

std::string_view toString(PhoneBroadcastCameraPhase phase) {
    for (const auto& [value, word] : phaseWords) {
        if (value == phase) {
            return word;
        }
    }
    return {};
}

std::optional<PhoneBroadcastCameraPhase> parsePhoneBroadcastCameraPhase(std::string_view text) {
    for (const auto& [value, word] : phaseWords) {
        if (word == text) {
            return value;
        }
    }
    return std::nullopt;
}

bool isTerminal(PhoneBroadcastCameraPhase phase) {
    return phase == Phase::stopped || phase == Phase::failed;
}

bool isActive(PhoneBroadcastCameraPhase phase) {
    return phase == Phase::starting || phase == Phase::streaming || phase == Phase::stopping;
}

Json PhoneBroadcastCameraStatus::toJson() const {
    Json json = Json::object();
    json["operationID"] = operationID;
    json["phase"] = std::string(toString(phase));
    json["sampleCount"] = sampleCount;
    json["encodedFrameCount"] = encodedFrameCount;
    json["message"] = message;
    json["updatedAtNs"] = updatedAtNs;
    if (qualityDetails) {
        Json details = Json::object();
        for (const auto& [key, value] : *qualityDetails) {
            details[key] = value;
        }
        json["qualityDetails"] = details;
    }
    if (streamID) {
        json["streamID"] = *streamID;
    }
    return json;
}

PhoneBroadcastCameraStatus PhoneBroadcastCameraStatus::fromJson(const Json& json) {
    const platform::JsonObjectReader reader(json);
    PhoneBroadcastCameraStatus status;
    status.operationID = reader.requiredString("operationID");
    status.phase = reader.requiredEnum<PhoneBroadcastCameraPhase>("phase", &parsePhoneBroadcastCameraPhase,
                                                                "PhoneBroadcastCameraPhase");
    status.sampleCount = reader.required<std::uint64_t>("sampleCount");
    status.encodedFrameCount = reader.required<std::uint64_t>("encodedFrameCount");
    status.message = reader.requiredString("message");
    status.updatedAtNs = reader.required<std::int64_t>("updatedAtNs");
    if (const Json* details = reader.optionalObject("qualityDetails")) {
        std::map<std::string, std::string> values;
        for (auto it = details->begin(); it != details->end(); ++it) {
            if (!it->is_string()) {
                throw platform::JsonReadError::typeMismatch("qualityDetails." + it.key(), "string");
            }
            values[it.key()] = it->get<std::string>();
        }
        status.qualityDetails = std::move(values);
    }
    status.streamID = reader.optionalString("streamID");
    return status;
}

// MARK: store

PhoneBroadcastCameraConfigurationStore::PhoneBroadcastCameraConfigurationStore(std::string_view suiteName,
                                                                           Clock now)
    : now_(std::move(now)) {
    try {
        defaults_ = std::make_unique<platform::UserDefaults>(platform::UserDefaults::suiteFile(suiteName));
    } catch (const platform::UserDefaultsError&) {
        throw PhoneBroadcastCameraError::appGroupUnavailable();
    }
}

std::string
PhoneBroadcastCameraConfigurationStore::storageIdentifier(const PhoneBroadcastCameraConfiguration& c) {
    constexpr platform::JsonWriteOptions sortedWire{true, false, true};
    return FileTransferChunkValidator::sha256Hex(bytesOf(platform::writeJson(c.toJson(), sortedWire)));
}

void PhoneBroadcastCameraConfigurationStore::stage(const PhoneBroadcastCameraConfiguration& configuration) {
    CameraProtocolContract::validate(configuration.start);
    requireScreen(configuration.start);
    const std::string id = storageIdentifier(configuration);
    const Json configurationJson = configuration.toJson();
    PhoneBroadcastCameraStatus initial;
    initial.operationID = configuration.operationID();
    initial.phase = Phase::prepared;
    initial.message = "Waiting for ReplayKit Broadcast consent.";
    initial.updatedAtNs = now_();
    initial.streamID = configuration.start.cameraStreamId;
    const Json statusJson = initial.toJson();

    std::lock_guard guard(lock_);
    defaults_->update([&](Json& domain) {
        const auto staged = stagedConfiguration(domain);
        if (staged && *staged == configuration) {
            return; // already staged: its status stays as it is
        }
        if (staged) {
            const auto status = statusFor(domain, *staged, storageIdentifier(*staged));
            if (status && status->operationID == staged->operationID() && isActive(status->phase)) {
                throw PhoneBroadcastCameraError::invalidTransition();
            }
        }
        putObject(domain, statusKey(id), statusJson);
        domain.erase(stopKey(id));
        domain.erase(std::string(stopOperationKey));
        domain.erase(std::string(stopStreamKey));
        putObject(domain, std::string(configurationKey), configurationJson);
        prune(domain, id);
    });
}

PhoneBroadcastCameraConfiguration PhoneBroadcastCameraConfigurationStore::loadCurrent(std::int64_t nowNs) const {
    std::lock_guard guard(lock_);
    const Json domain = defaults_->dictionaryRepresentation();
    const auto staged = stagedConfiguration(domain);
    if (!staged) {
        throw PhoneBroadcastCameraError::missingConfiguration();
    }
    CameraProtocolContract::validate(staged->start);
    requireScreen(staged->start);
    if (staged->expiresAtNs < nowNs) {
        throw PhoneBroadcastCameraError::expiredConfiguration();
    }
    const std::string id = storageIdentifier(*staged);
    if (stopRequested(domain, id)) {
        throw PhoneBroadcastCameraError::missingConfiguration();
    }
    if (const auto status = statusFor(domain, *staged, id); status && isTerminal(status->phase)) {
        throw PhoneBroadcastCameraError::missingConfiguration();
    }
    return *staged;
}

void PhoneBroadcastCameraConfigurationStore::mark(
    std::string_view operationID, PhoneBroadcastCameraPhase phase, std::uint64_t sampleCount,
    std::uint64_t encodedFrameCount, std::string_view message,
    std::optional<std::map<std::string, std::string>> qualityDetails,
    std::optional<std::string> expectedStreamID, std::optional<CameraStreamStart> expectedStart,
    std::optional<PhoneBroadcastCameraConfiguration> expectedConfiguration) noexcept {
    try {
        std::lock_guard guard(lock_);
        defaults_->update([&](Json& domain) {
            const auto staged = stagedConfiguration(domain);
            if (!staged || !expectationsHold(*staged, operationID, expectedStreamID, expectedStart,
                                             expectedConfiguration)) {
                return;
            }
            const std::string id = storageIdentifier(*staged);
            if (const auto existing = statusFor(domain, *staged, id);
                existing && isTerminal(existing->phase)) {
                return;
            }
            PhoneBroadcastCameraStatus status;
            status.operationID = std::string(operationID);
            status.phase = phase;
            status.sampleCount = sampleCount;
            status.encodedFrameCount = encodedFrameCount;
            status.message = std::string(message);
            status.qualityDetails = qualityDetails;
            status.updatedAtNs = now_();
            status.streamID = staged->start.cameraStreamId;
            putObject(domain, statusKey(id), status.toJson());
        });
    } catch (const std::exception&) {
        // A status that cannot be written is skipped; the next one tries again.
    }
}

std::optional<PhoneBroadcastCameraStatus> PhoneBroadcastCameraConfigurationStore::currentStatus() const {
    std::lock_guard guard(lock_);
    const Json domain = defaults_->dictionaryRepresentation();
    const auto staged = stagedConfiguration(domain);
    if (!staged) {
        return std::nullopt;
    }
    return statusFor(domain, *staged, storageIdentifier(*staged));
}

void PhoneBroadcastCameraConfigurationStore::requestStop(std::string_view operationID,
                                                       std::optional<std::string> expectedStreamID) noexcept {
    bool requested = false;
    try {
        std::lock_guard guard(lock_);
        defaults_->update([&](Json& domain) {
            const auto staged = stagedConfiguration(domain);
            if (!staged ||
                !expectationsHold(*staged, operationID, expectedStreamID, std::nullopt, std::nullopt)) {
                return;
            }
            domain[stopKey(storageIdentifier(*staged))] = true;
            domain[std::string(stopOperationKey)] = std::string(operationID);
            domain[std::string(stopStreamKey)] = staged->start.cameraStreamId;
            requested = true;
        });
    } catch (const std::exception&) {
        return;
    }
    if (requested) {
        try {
            BroadcastStopSignal::post(stopNotificationName);
        } catch (const std::exception&) {
            // The stored flag still stops the broadcast at its next look.
        }
    }
}

PhoneBroadcastCameraConfigurationStore::ControlState PhoneBroadcastCameraConfigurationStore::controlState(
    const PhoneBroadcastCameraConfiguration& configuration) const {
    std::lock_guard guard(lock_);
    const Json domain = defaults_->dictionaryRepresentation();
    const auto staged = stagedConfiguration(domain);
    if (!staged || !(*staged == configuration)) {
        return ControlState::retired;
    }
    return stopRequested(domain, storageIdentifier(*staged)) ? ControlState::stopRequested
                                                             : ControlState::current;
}

bool PhoneBroadcastCameraConfigurationStore::shouldStop(std::string_view operationID) const {
    std::lock_guard guard(lock_);
    const Json domain = defaults_->dictionaryRepresentation();
    const auto staged = stagedConfiguration(domain);
    return staged && staged->operationID() == operationID &&
           stopRequested(domain, storageIdentifier(*staged));
}

void PhoneBroadcastCameraConfigurationStore::clear(
    std::string_view expectedOperationID, std::optional<std::string> expectedStreamID,
    std::optional<CameraStreamStart> expectedStart,
    std::optional<PhoneBroadcastCameraConfiguration> expectedConfiguration) noexcept {
    try {
        std::lock_guard guard(lock_);
        defaults_->update([&](Json& domain) {
            const auto staged = stagedConfiguration(domain);
            if (staged && expectationsHold(*staged, expectedOperationID, expectedStreamID, expectedStart,
                                           expectedConfiguration)) {
                domain[stopKey(storageIdentifier(*staged))] = true;
            }
        });
    } catch (const std::exception&) {
    }
}

} // namespace quandrel
