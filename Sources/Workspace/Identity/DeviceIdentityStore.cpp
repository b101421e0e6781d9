#include "Workspace/Identity/DeviceIdentityStore.hpp"

#include "Platform/Crypto/Base64.hpp"
#include "Platform/Dates/ReferenceDate.hpp"
#include "Platform/Files/Files.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Uuid/Uuid.hpp"

#include <cerrno>
#include <sys/stat.h>

namespace quandrel {

namespace fs = std::filesystem;
using platform::Json;
using platform::JsonObjectReader;
using platform::JsonReadError;

namespace {

constexpr std::size_t bindingKeyBytes = 32;
// The random source reports no number of its own when it fails.
constexpr std::int32_t randomSourceFailed = -1;

void setPrivateMode(const fs::path& path) {
    if (::chmod(path.c_str(), 0600) != 0) {
        throw platform::FileError::posix("chmod", path, errno);
    }
}

} // namespace

// ---- DeviceIdentity ----

bool DeviceIdentity::isValid() const {
    if (!deviceID.starts_with("mac-") || deviceID.size() < 5) {
        return false;
    }
    const auto key = platform::base64Decode(bindingKey);
    return key && key->size() == bindingKeyBytes;
}

Json DeviceIdentity::toJson() const {
    Json json = Json::object();
    json["bindingKey"] = bindingKey;
    json["createdAt"] = platform::secondsSinceReferenceDate(createdAt);
    json["deviceID"] = deviceID;
    return json;
}

DeviceIdentity DeviceIdentity::fromJson(const Json& json) {
    const JsonObjectReader reader(json);
    DeviceIdentity identity;
    identity.deviceID = reader.requiredString("deviceID");
    identity.bindingKey = reader.requiredString("bindingKey");
    const auto createdAt = platform::dateFromSecondsSinceReferenceDate(reader.requiredDouble("createdAt"));
    if (!createdAt) {
        throw JsonReadError::outOfRange("createdAt");
    }
    identity.createdAt = *createdAt;
    return identity;
}

// ---- DeviceIdentityStoreError ----

DeviceIdentityStoreError::DeviceIdentityStoreError(Case k, std::int32_t s)
    : Error(k == Case::randomGenerationFailed
                ? "The secure random source failed (status " + std::to_string(s) + ")."
                : std::string("The stored device identity is invalid.")),
      kind(k), status(s) {}

DeviceIdentityStoreError
DeviceIdentityStoreError::randomGenerationFailed(std::int32_t status) {
    return DeviceIdentityStoreError(Case::randomGenerationFailed, status);
}
DeviceIdentityStoreError DeviceIdentityStoreError::invalidPersistedIdentity() {
    return DeviceIdentityStoreError(Case::invalidPersistedIdentity, 0);
}

// ---- DeviceIdentityStore ----

DeviceIdentityStore::DeviceIdentityStore(fs::path fileURL, platform::RandomSource& random,
                                                             Clock clock)
    : fileURL_(std::move(fileURL)), random_(&random),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::system_clock::now(); })) {}

std::shared_ptr<DeviceIdentityStore> DeviceIdentityStore::makeDefault() {
    const auto data = platform::userDataDirectory();
    if (!data) {
        throw platform::FileError::posix("userDataDirectory", {}, ENOENT);
    }
    platform::createDirectories(*data, 0700);
    return std::make_shared<DeviceIdentityStore>(*data / "Quandrel" / "MacUnifiedApp" /
                                                           "device-identity.json");
}

DeviceIdentity DeviceIdentityStore::loadOrCreate() {
    std::lock_guard lock(mutex_);
    if (!platform::fileExists(fileURL_)) {
        DeviceIdentity identity = makeIdentity();
        persist(identity);
        return identity;
    }
    // Nothing here repairs the file: a bad one fails every load until it is fixed or regenerated.
    const Bytes bytes = platform::readFile(fileURL_);
    DeviceIdentity identity =
        DeviceIdentity::fromJson(platform::parseJsonObject(stringOf(bytes)));
    if (!identity.isValid()) {
        throw DeviceIdentityStoreError::invalidPersistedIdentity();
    }
    setPrivateMode(fileURL_);
    return identity;
}

DeviceIdentity DeviceIdentityStore::regenerate() {
    std::lock_guard lock(mutex_);
    DeviceIdentity identity = makeIdentity();
    persist(identity);
    return identity;
}

DeviceIdentity DeviceIdentityStore::makeIdentity() {
    DeviceIdentity identity;
    try {
        identity.deviceID = "mac-" + platform::Uuid::random(*random_).lowercaseString();
        identity.bindingKey = platform::base64Encode(platform::randomBytes(bindingKeyBytes, *random_));
    } catch (const std::exception&) {
        throw DeviceIdentityStoreError::randomGenerationFailed(randomSourceFailed);
    }
    identity.createdAt = platform::storedDatePrecision(clock_());
    return identity;
}

void DeviceIdentityStore::persist(const DeviceIdentity& identity) {
    platform::createDirectories(directoryURL(), 0700);
    const std::string text = platform::writeJson(identity.toJson(), platform::JsonWriteOptions::manifest());
    platform::writeFileAtomically(fileURL_, bytesOf(text), 0600);
    setPrivateMode(fileURL_);
}

} // namespace quandrel
