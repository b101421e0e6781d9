#include "QuandrelHarnessKit/Camera/IOSBroadcastCameraConfigurationStore.hpp"

#include "Platform/Json/Json.hpp"
#include "Platform/Notify/Notify.hpp"
#include "Platform/Text/Text.hpp"
#include "QuandrelApple/Camera/CameraProtocolContract.hpp"
#include "QuandrelApple/FileTransfer/FileTransferChunkValidator.hpp"
#include "QuandrelHarnessKit/Camera/BroadcastStopSignal.hpp"

#include <algorithm>
#include <chrono>
#include <vector>

namespace quandrel {

namespace {

using platform::Json;
using platform::UserDefaults;
using Phase = IOSBroadcastCameraPhase;

constexpr std::array<std::pair<Phase, std::string_view>, 6> phaseWords = {{
    {Phase::prepared, "prepared"},
    {Phase::starting, "starting"},
    {Phase::streaming, "streaming"},
    {Phase::stopping, "stopping"},
    {Phase::stopped, "stopped"},
    {Phase::failed, "failed"},
}};

std::string_view describe(IOSBroadcastCameraError::Case kind) {
    using Case = IOSBroadcastCameraError::Case;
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
        throw IOSBroadcastCameraError::invalidConfiguration();
    }
}

std::string statusKey(const std::string& id) {
    return std::string(IOSBroadcastCameraConfigurationStore::statusKeyPrefix) + id;
}
std::string stopKey(const std::string& id) {
    return std::string(IOSBroadcastCameraConfigurationStore::stopKeyPrefix) + id;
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

std::optional<IOSBroadcastCameraConfiguration> stagedConfiguration(const Json& domain) {
    const auto object = storedObject(domain, IOSBroadcastCameraConfigurationStore::configurationKey);
    if (!object) {
        return std::nullopt;
    }
    try {
        return IOSBroadcastCameraConfiguration::fromJson(*object);
    } catch (const platform::JsonReadError&) {
        return std::nullopt;
    }
}

std::optional<IOSBroadcastCameraStatus> decodeStatus(const std::optional<Json>& object) {
    if (!object) {
        return std::nullopt;
    }
    try {
        return IOSBroadcastCameraStatus::fromJson(*object);
    } catch (const platform::JsonReadError&) {
        return std::nullopt;
    }
}

std::optional<IOSBroadcastCameraStatus>
statusFor(const Json& domain, const IOSBroadcastCameraConfiguration& configuration, const std::string& id) {
    if (holdsData(domain, statusKey(id))) {
        return decodeStatus(storedObject(domain, statusKey(id))); // undecodable: no status, no fallback
    }
    auto legacy = decodeStatus(storedObject(domain, IOSBroadcastCameraConfigurationStore::legacyStatusKey));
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
    const std::string prefix(IOSBroadcastCameraConfigurationStore::statusKeyPrefix);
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
    for (std::size_t i = IOSBroadcastCameraConfigurationStore::statusRetention; i < statuses.size(); ++i) {
        if (statuses[i].first != protectedID) {
            domain.erase(statusKey(statuses[i].first));
            domain.erase(stopKey(statuses[i].first));
        }
    }
}

bool expectationsHold(const IOSBroadcastCameraConfiguration& staged, std::string_view operationID,
                      const std::optional<std::string>& expectedStreamID,
                      const std::optional<CameraStreamStart>& expectedStart,
                      const std::optional<IOSBroadcastCameraConfiguration>& expectedConfiguration) {
    return staged.operationID() == operationID &&
           (!expectedStreamID || *expectedStreamID == staged.start.cameraStreamId) &&
           (!expectedStart || *expectedStart == staged.start) &&
           (!expectedConfiguration || *expectedConfiguration == staged);
}

} // namespace

IOSBroadcastCameraError::IOSBroadcastCameraError(Case c) : Error(std::string(describe(c))), kind(c) {}

// MARK: configuration

IOSBroadcastCameraConfiguration::IOSBroadcastCameraConfiguration(std::string host,
                                                                 CameraStreamStart streamStart,
                                                                 std::int64_t created,
                                                                 std::optional<std::int64_t> expires) {
    CameraProtocolContract::validate(streamStart);
    if (platform::trimWhitespaceAndNewlines(host).empty()) {
        throw IOSBroadcastCameraError::invalidConfiguration();
    }
    requireScreen(streamStart);
    std::int64_t expiry = 0;
    if (expires) {
        expiry = *expires;
    } else if (__builtin_add_overflow(created, defaultLifetimeNs, &expiry)) {
        throw IOSBroadcastCameraError::invalidConfiguration();
    }
    if (!(created < expiry)) {
        throw IOSBroadcastCameraError::invalidConfiguration();
    }
    windowsHost = std::move(host);
    start = std::move(streamStart);
    createdAtNs = created;
    expiresAtNs = expiry;
}

std::int64_t IOSBroadcastCameraConfiguration::unixEpochNanosecondsNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

Json IOSBroadcastCameraConfiguration::toJson() const {
    Json json = Json::object();
    json["windowsHost"] = windowsHost;
    json["start"] = start.toJson();
    json["createdAtNs"] = createdAtNs;
    json["expiresAtNs"] = expiresAtNs;
    return json;
}

IOSBroadcastCameraConfiguration IOSBroadcastCameraConfiguration::fromJson(const Json& json) {
    const platform::JsonObjectReader reader(json);
    IOSBroadcastCameraConfiguration configuration;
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

std::string_view toString(IOSBroadcastCameraPhase phase) {
    for (const auto& [value, word] : phaseWords) {
        if (value == phase) {
            return word;
        }
    }
    return {};
}

std::optional<IOSBroadcastCameraPhase> parseIOSBroadcastCameraPhase(std::string_view text) {
    for (const auto& [value, word] : phaseWords) {
        if (word == text) {
            return value;
        }
    }
    return std::nullopt;
}

bool isTerminal(IOSBroadcastCameraPhase phase) {
    return phase == Phase::stopped || phase == Phase::failed;
}

bool isActive(IOSBroadcastCameraPhase phase) {
    return phase == Phase::starting || phase == Phase::streaming || phase == Phase::stopping;
}

Json IOSBroadcastCameraStatus::toJson() const {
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

IOSBroadcastCameraStatus IOSBroadcastCameraStatus::fromJson(const Json& json) {
    const platform::JsonObjectReader reader(json);
    IOSBroadcastCameraStatus status;
    status.operationID = reader.requiredString("operationID");
    status.phase = reader.requiredEnum<IOSBroadcastCameraPhase>("phase", &parseIOSBroadcastCameraPhase,
                                                                "IOSBroadcastCameraPhase");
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

IOSBroadcastCameraConfigurationStore::IOSBroadcastCameraConfigurationStore(std::string_view suiteName,
                                                                           Clock now)
    : now_(std::move(now)) {
    try {
        defaults_ = std::make_unique<platform::UserDefaults>(platform::UserDefaults::suiteFile(suiteName));
    } catch (const platform::UserDefaultsError&) {
        throw IOSBroadcastCameraError::appGroupUnavailable();
    }
}

std::string
IOSBroadcastCameraConfigurationStore::storageIdentifier(const IOSBroadcastCameraConfiguration& c) {
    constexpr platform::JsonWriteOptions sortedWire{true, false, true};
    return FileTransferChunkValidator::sha256Hex(bytesOf(platform::writeJson(c.toJson(), sortedWire)));
}

void IOSBroadcastCameraConfigurationStore::stage(const IOSBroadcastCameraConfiguration& configuration) {
    CameraProtocolContract::validate(configuration.start);
    requireScreen(configuration.start);
    const std::string id = storageIdentifier(configuration);
    const Json configurationJson = configuration.toJson();
    IOSBroadcastCameraStatus initial;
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
                throw IOSBroadcastCameraError::invalidTransition();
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

IOSBroadcastCameraConfiguration IOSBroadcastCameraConfigurationStore::loadCurrent(std::int64_t nowNs) const {
    std::lock_guard guard(lock_);
    const Json domain = defaults_->dictionaryRepresentation();
    const auto staged = stagedConfiguration(domain);
    if (!staged) {
        throw IOSBroadcastCameraError::missingConfiguration();
    }
    CameraProtocolContract::validate(staged->start);
    requireScreen(staged->start);
    if (staged->expiresAtNs < nowNs) {
        throw IOSBroadcastCameraError::expiredConfiguration();
    }
    const std::string id = storageIdentifier(*staged);
    if (stopRequested(domain, id)) {
        throw IOSBroadcastCameraError::missingConfiguration();
    }
    if (const auto status = statusFor(domain, *staged, id); status && isTerminal(status->phase)) {
        throw IOSBroadcastCameraError::missingConfiguration();
    }
    return *staged;
}

void IOSBroadcastCameraConfigurationStore::mark(
    std::string_view operationID, IOSBroadcastCameraPhase phase, std::uint64_t sampleCount,
    std::uint64_t encodedFrameCount, std::string_view message,
    std::optional<std::map<std::string, std::string>> qualityDetails,
    std::optional<std::string> expectedStreamID, std::optional<CameraStreamStart> expectedStart,
    std::optional<IOSBroadcastCameraConfiguration> expectedConfiguration) noexcept {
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
            IOSBroadcastCameraStatus status;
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

std::optional<IOSBroadcastCameraStatus> IOSBroadcastCameraConfigurationStore::currentStatus() const {
    std::lock_guard guard(lock_);
    const Json domain = defaults_->dictionaryRepresentation();
    const auto staged = stagedConfiguration(domain);
    if (!staged) {
        return std::nullopt;
    }
    return statusFor(domain, *staged, storageIdentifier(*staged));
}

void IOSBroadcastCameraConfigurationStore::requestStop(std::string_view operationID,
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

IOSBroadcastCameraConfigurationStore::ControlState IOSBroadcastCameraConfigurationStore::controlState(
    const IOSBroadcastCameraConfiguration& configuration) const {
    std::lock_guard guard(lock_);
    const Json domain = defaults_->dictionaryRepresentation();
    const auto staged = stagedConfiguration(domain);
    if (!staged || !(*staged == configuration)) {
        return ControlState::retired;
    }
    return stopRequested(domain, storageIdentifier(*staged)) ? ControlState::stopRequested
                                                             : ControlState::current;
}

bool IOSBroadcastCameraConfigurationStore::shouldStop(std::string_view operationID) const {
    std::lock_guard guard(lock_);
    const Json domain = defaults_->dictionaryRepresentation();
    const auto staged = stagedConfiguration(domain);
    return staged && staged->operationID() == operationID &&
           stopRequested(domain, storageIdentifier(*staged));
}

void IOSBroadcastCameraConfigurationStore::clear(
    std::string_view expectedOperationID, std::optional<std::string> expectedStreamID,
    std::optional<CameraStreamStart> expectedStart,
    std::optional<IOSBroadcastCameraConfiguration> expectedConfiguration) noexcept {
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
