#include "Workspace/Identity/SecureChannelIdentity.hpp"

#include "Platform/Files/Files.hpp"
#include "Platform/Json/Json.hpp"
#include "Workspace/Trust/TrustRegistry.hpp"

#include <cerrno>
#include <sys/stat.h>

namespace quandrel {

namespace fs = std::filesystem;
using platform::KeychainStatus;
namespace Status = platform::KeychainStatusCode;

// ---- SecureChannelIdentityError ----

SecureChannelIdentityError::SecureChannelIdentityError(Case k, std::int32_t s)
    : Error(k == Case::keychain
                ? "The secure channel identity's keychain item could not be used (status " +
                      std::to_string(s) + ")."
                : std::string("An empty secure channel identity fingerprint cannot be recorded.")),
      kind(k), status(s) {}

SecureChannelIdentityError SecureChannelIdentityError::keychain(std::int32_t status) {
    return SecureChannelIdentityError(Case::keychain, status);
}
SecureChannelIdentityError SecureChannelIdentityError::invalidFingerprintMarker() {
    return SecureChannelIdentityError(Case::invalidFingerprintMarker, 0);
}

// ---- KeychainSecureChannelIdentityBackend ----

KeychainSecureChannelIdentityBackend::KeychainSecureChannelIdentityBackend(
    std::shared_ptr<platform::Keychain> keychain, std::string service)
    : keychain_(std::move(keychain)), service_(std::move(service)) {}

platform::KeychainQuery KeychainSecureChannelIdentityBackend::baseQuery() const {
    return KeychainTrustedDeviceStore::nonInteractive({service_, account});
}

std::optional<Bytes> KeychainSecureChannelIdentityBackend::load() {
    Bytes data;
    const KeychainStatus status = keychain_->copyData(baseQuery(), data);
    if (status == Status::success) {
        return data;
    }
    if (status == Status::itemNotFound) {
        return std::nullopt;
    }
    throw SecureChannelIdentityError::keychain(status);
}

void KeychainSecureChannelIdentityBackend::save(ByteView bytes) {
    const platform::KeychainItemAttributes attributes{
        platform::KeychainAccessibility::afterFirstUnlockThisDeviceOnly, false};
    KeychainStatus status = keychain_->update(baseQuery(), bytes, attributes);
    if (status == Status::itemNotFound) {
        status = keychain_->add(baseQuery(), bytes, attributes);
    }
    if (status != Status::success) {
        throw SecureChannelIdentityError::keychain(status);
    }
}

void KeychainSecureChannelIdentityBackend::remove() {
    const KeychainStatus status = keychain_->remove(baseQuery());
    if (status != Status::success && status != Status::itemNotFound) {
        throw SecureChannelIdentityError::keychain(status);
    }
}

// ---- SecureChannelDeviceIDs ----

SecureChannelDeviceIDs::SecureChannelDeviceIDs(
    std::shared_ptr<DeviceIdentityStore> identityStore)
    : identityStore_(std::move(identityStore)) {}

fs::path SecureChannelDeviceIDs::markerURL() const {
    return identityStore_->directoryURL() / markerFileName;
}

std::string SecureChannelDeviceIDs::current() {
    return identityStore_->loadOrCreate().deviceID;
}

std::string SecureChannelDeviceIDs::regenerate() {
    return identityStore_->regenerate().deviceID;
}

std::optional<std::string> SecureChannelDeviceIDs::recordedFingerprint() {
    const fs::path marker = markerURL();
    if (!platform::fileExists(marker)) {
        return std::nullopt;
    }
    try {
        const platform::Json json = platform::parseJsonObject(stringOf(platform::readFile(marker)));
        std::string fingerprint = platform::JsonObjectReader(json).requiredString("fingerprint");
        if (!fingerprint.empty()) {
            return fingerprint; // as stored: no trimming, no format check
        }
    } catch (const std::exception&) {
        // A marker that cannot be read counts as a fingerprint that differs.
    }
    return std::string(unreadableMarker);
}

void SecureChannelDeviceIDs::recordFingerprint(const std::string& fingerprint) {
    if (fingerprint.empty()) {
        throw SecureChannelIdentityError::invalidFingerprintMarker();
    }
    platform::createDirectories(identityStore_->directoryURL(), 0700);
    platform::Json json = platform::Json::object();
    json["fingerprint"] = fingerprint;
    const fs::path marker = markerURL();
    platform::writeFileAtomically(marker, bytesOf(platform::writeJson(json)), 0600);
    if (::chmod(marker.c_str(), 0600) != 0) {
        throw platform::FileError::posix("chmod", marker, errno);
    }
}

// ---- Factory ----

std::unique_ptr<SecureChannelV1IdentityStore>
SecureChannelIdentity::makeStore(std::shared_ptr<DeviceIdentityStore> deviceIdentityStore,
                                           KeychainSecureChannelIdentityBackend backend) {
    return std::make_unique<SecureChannelV1IdentityStore>(
        std::make_unique<KeychainSecureChannelIdentityBackend>(std::move(backend)),
        std::make_unique<SecureChannelDeviceIDs>(std::move(deviceIdentityStore)));
}

} // namespace quandrel
