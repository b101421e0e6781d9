#pragma once

// The secure-channel identity of this computer: its key in one keychain item, its
// device identifiers from the device identity file, and the key's recorded
// fingerprint in a marker file beside that file.

#include "Platform/Core/Error.hpp"
#include "Platform/Keychain/Keychain.hpp"
#include "Core/SecureChannelV1/SecureChannelV1IdentityStore.hpp"
#include "Workspace/Identity/DeviceIdentityStore.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace quandrel {

class SecureChannelIdentityError : public Error {
public:
    enum class Case { keychain, invalidFingerprintMarker };

    Case kind;
    std::int32_t status = 0; // keychain: the keychain call's status

    static SecureChannelIdentityError keychain(std::int32_t status);
    static SecureChannelIdentityError invalidFingerprintMarker();

    bool operator==(const SecureChannelIdentityError& other) const {
        return kind == other.kind && status == other.status;
    }
    std::int64_t diagnosticCode() const noexcept override { return status; }

private:
    SecureChannelIdentityError(Case kind, std::int32_t status);
};

// The stored identity JSON in the item (service, "identity"), written accessible
// after first unlock on this device only and not synchronizable. No call asks the user.
class KeychainSecureChannelIdentityBackend final : public SecureChannelV1IdentityBackend {
public:
    static constexpr const char* defaultService = "com.vorn.quandrel.mac-unified.secure-channel-identity.v1";
    static constexpr const char* account = "identity";

    explicit KeychainSecureChannelIdentityBackend(std::shared_ptr<platform::Keychain> keychain,
                                                            std::string service = defaultService);

    const std::string& service() const { return service_; }

    // Each throws SecureChannelIdentityError::keychain(status).
    std::optional<Bytes> load() override;
    void save(ByteView bytes) override;
    void remove() override; // an absent item is success

private:
    platform::KeychainQuery baseQuery() const;

    std::shared_ptr<platform::Keychain> keychain_;
    std::string service_;
};

// Device identifiers from the device identity store; the recorded fingerprint in
// "secure-channel-identity.json" beside the device identity file.
class SecureChannelDeviceIDs final : public SecureChannelV1DeviceIDs {
public:
    static constexpr const char* markerFileName = "secure-channel-identity.json";
    // What recordedFingerprint() answers for a marker that cannot be read: never a real
    // fingerprint, so the key is treated as not matching and replaced.
    static constexpr const char* unreadableMarker = "unreadable-marker";

    explicit SecureChannelDeviceIDs(std::shared_ptr<DeviceIdentityStore> identityStore);

    std::string current() override;    // the device identity's deviceID (made on first use)
    std::string regenerate() override; // a new device identity, binding key included
    std::optional<std::string> recordedFingerprint() override; // never throws
    // Throws invalidFingerprintMarker for an empty fingerprint, else the file system's error.
    void recordFingerprint(const std::string& fingerprint) override;

    std::filesystem::path markerURL() const;

private:
    std::shared_ptr<DeviceIdentityStore> identityStore_;
};

namespace SecureChannelIdentity {

// A store over the backend and the device identity store; touches no storage.
std::unique_ptr<SecureChannelV1IdentityStore>
makeStore(std::shared_ptr<DeviceIdentityStore> deviceIdentityStore,
          KeychainSecureChannelIdentityBackend backend);

} // namespace SecureChannelIdentity

} // namespace quandrel
