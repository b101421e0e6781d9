#include "Workspace/Support/LaunchStateStore.hpp"

#include "Platform/Files/Files.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Uuid/Uuid.hpp"

#include <algorithm>

namespace quandrel {

namespace fs = std::filesystem;
using platform::Json;
using platform::SystemTime;

namespace {

// Whole seconds in UTC; no other form is read.
SystemTime requiredDate(const platform::JsonObjectReader& reader, std::string_view key) {
    const auto date = platform::parseInternetDateTime(reader.requiredString(key), false);
    if (!date) {
        throw platform::JsonReadError::typeMismatch(std::string(key), "date-time");
    }
    return *date;
}

std::optional<SystemTime> optionalDate(const platform::JsonObjectReader& reader, std::string_view key) {
    if (!reader.has(key)) {
        return std::nullopt;
    }
    return requiredDate(reader, key);
}

} // namespace

Json UnexpectedExitIncident::toJson() const {
    Json object = Json::object();
    object["launchID"] = launchID;
    object["startedAtUTC"] = platform::formatInternetDateTimeSeconds(startedAtUTC);
    object["detectedAtUTC"] = platform::formatInternetDateTimeSeconds(detectedAtUTC);
    return object;
}

UnexpectedExitIncident UnexpectedExitIncident::fromJson(const Json& json) {
    const platform::JsonObjectReader reader(json);
    UnexpectedExitIncident incident;
    incident.launchID = reader.requiredString("launchID");
    incident.startedAtUTC = requiredDate(reader, "startedAtUTC");
    incident.detectedAtUTC = requiredDate(reader, "detectedAtUTC");
    return incident;
}

fs::path LaunchStateStore::defaultFileURL() {
    fs::path base;
    if (auto data = platform::userDataDirectory()) {
        base = *data;
    } else {
        std::error_code ignored;
        base = fs::temp_directory_path(ignored);
    }
    return base / "Quandrel" / "Support" / std::string(fileName);
}

std::string LaunchStateStore::makeLaunchID() {
    std::string text = platform::Uuid::random().lowercaseString();
    std::erase(text, '-');
    return text;
}

LaunchStateStore::LaunchStateStore(std::optional<fs::path> fileURL)
    : fileURL_(fileURL ? std::move(*fileURL) : defaultFileURL()) {}

std::optional<LaunchStateStore::LaunchState> LaunchStateStore::readState() const {
    try {
        const Json document = platform::parseJsonObject(stringOf(platform::readFile(fileURL_)));
        const platform::JsonObjectReader reader(document);
        LaunchState state;
        state.schema = reader.requiredString("schema");
        state.launchID = reader.requiredString("launchID");
        state.startedAtUTC = requiredDate(reader, "startedAtUTC");
        state.cleanExit = reader.requiredBool("cleanExit");
        state.cleanExitAtUTC = optionalDate(reader, "cleanExitAtUTC");
        if (state.schema != schema) {
            return std::nullopt;
        }
        return state;
    } catch (const std::exception&) {
        return std::nullopt; // missing, unreadable or not a record: no previous run
    }
}

void LaunchStateStore::writeState(const LaunchState& state) const {
    platform::createDirectories(fileURL_.parent_path());
    nlohmann::json object = nlohmann::json::object(); // keys sorted
    object["schema"] = state.schema;
    object["launchID"] = state.launchID;
    object["startedAtUTC"] = platform::formatInternetDateTimeSeconds(state.startedAtUTC);
    object["cleanExit"] = state.cleanExit;
    if (state.cleanExitAtUTC) {
        object["cleanExitAtUTC"] = platform::formatInternetDateTimeSeconds(*state.cleanExitAtUTC);
    }
    platform::writeFileAtomically(
        fileURL_, bytesOf(platform::writeJson(object, platform::JsonWriteOptions::manifest())));
}

std::optional<UnexpectedExitIncident> LaunchStateStore::beginLaunch(SystemTime now) {
    std::lock_guard guard(lock_);
    const auto previous = readState();
    currentLaunchID_ = makeLaunchID();
    try {
        writeState({std::string(schema), *currentLaunchID_, now, false, std::nullopt});
        currentLaunchMarkerPersisted_ = true;
    } catch (const std::exception&) {
        currentLaunchMarkerPersisted_ = false;
    }
    if (previous && !previous->cleanExit) {
        return UnexpectedExitIncident{previous->launchID, previous->startedAtUTC, now};
    }
    return std::nullopt;
}

bool LaunchStateStore::hasPersistentCurrentLaunchMarker() const {
    std::lock_guard guard(lock_);
    return currentLaunchMarkerPersisted_;
}

bool LaunchStateStore::markCleanExit(SystemTime now) {
    std::lock_guard guard(lock_);
    currentLaunchMarkerPersisted_ = false;
    if (!currentLaunchID_) {
        return false;
    }
    const auto stored = readState();
    if (!stored || stored->launchID != *currentLaunchID_) {
        return false; // gone, unreadable, or another run's record since: left as it is
    }
    try {
        writeState({std::string(schema), stored->launchID, stored->startedAtUTC, true, now});
    } catch (const std::exception&) {
        return false;
    }
    currentLaunchMarkerPersisted_ = true;
    return true;
}

} // namespace quandrel
