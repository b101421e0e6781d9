#include "Core/SecureChannelV1/SecureChannelV1IdentityStore.hpp"

#include "Platform/Crypto/Base64.hpp"
#include "Platform/Crypto/P256.hpp"
#include "Platform/Json/Json.hpp"

namespace quandrel {

using platform::Json;
using platform::JsonObjectReader;
using platform::JsonReadError;
using platform::P256PrivateKey;

namespace {

// The stored JSON and the scalar are secrets: wipe the working copies.
void wipe(std::string& text) {
    platform::secureZero(std::span(reinterpret_cast<std::uint8_t*>(text.data()), text.size()));
}

std::string fingerprintOf(const P256PrivateKey& key) {
    return SecureChannelV1Identity::fingerprint(key.publicKey().x963Representation());
}

} // namespace

std::string SecureChannelV1StoredIdentity::encode() const {
    Json json = Json::object();
    json["deviceID"] = deviceID;
    json["privateKey"] = platform::base64Encode(privateKey);
    std::string text = platform::writeJson(json);
    wipe(json["privateKey"].get_ref<std::string&>());
    return text;
}

SecureChannelV1StoredIdentity SecureChannelV1StoredIdentity::decode(ByteView bytes) {
    std::string text = stringOf(bytes);
    Json json;
    try {
        json = platform::parseJsonObject(text);
    } catch (...) {
        wipe(text);
        throw;
    }
    wipe(text);
    const JsonObjectReader reader(json);
    SecureChannelV1StoredIdentity identity;
    identity.deviceID = reader.requiredString("deviceID");
    std::string encoded = reader.requiredString("privateKey");
    auto scalar = platform::base64Decode(encoded);
    wipe(encoded);
    wipe(json["privateKey"].get_ref<std::string&>());
    if (!scalar) {
        throw JsonReadError::typeMismatch("privateKey", "base64 data");
    }
    identity.privateKey = std::move(*scalar);
    return identity;
}

SecureChannelV1IdentityStore::SecureChannelV1IdentityStore(
    std::unique_ptr<SecureChannelV1IdentityBackend> backend,
    std::unique_ptr<SecureChannelV1DeviceIDs> deviceIDs, platform::RandomSource& random)
    : backend_(std::move(backend)), deviceIDs_(std::move(deviceIDs)), random_(&random) {}

SecureChannelV1LocalIdentity SecureChannelV1IdentityStore::loadOrCreate() {
    std::lock_guard lock(mutex_);
    const std::string current = deviceIDs_->current();
    const std::optional<std::string> recorded = deviceIDs_->recordedFingerprint();
    std::optional<Bytes> stored = backend_->load();

    if (!stored) {
        if (!recorded) {
            return create(current, false); // first start
        }
        // A key was made here before and is gone: peers pinned it, so this is a new identity.
        return create(deviceIDs_->regenerate(), true);
    }

    std::optional<P256PrivateKey> key;
    std::string storedDeviceID;
    try {
        SecureChannelV1StoredIdentity identity = SecureChannelV1StoredIdentity::decode(*stored);
        storedDeviceID = std::move(identity.deviceID);
        key = P256PrivateKey::fromRawScalar(identity.privateKey);
        platform::secureZero(identity.privateKey);
    } catch (const Error&) {
        // Unusable stored data is replaced below, never reported.
    }
    platform::secureZero(*stored);

    if (!key) {
        backend_->remove();
        return create(deviceIDs_->regenerate(), true);
    }
    const std::string fingerprint = fingerprintOf(*key);
    // The fingerprint check comes first, so a key that fails both also gets a new identifier.
    if (recorded && *recorded != fingerprint) {
        backend_->remove();
        return create(deviceIDs_->regenerate(), true);
    }
    if (storedDeviceID != current) {
        backend_->remove();
        return create(current, true);
    }
    if (!recorded) {
        deviceIDs_->recordFingerprint(fingerprint);
    }
    return SecureChannelV1LocalIdentity{SecureChannelV1SoftwareSigner(*key), fingerprint, current, false,
                                        "software"};
}

SecureChannelV1LocalIdentity SecureChannelV1IdentityStore::create(const std::string& deviceID,
                                                                  bool regenerated) {
    // Compact-representable: the public key's X alone determines it.
    const P256PrivateKey key = P256PrivateKey::generateCompactRepresentable(*random_);
    SecureChannelV1StoredIdentity identity{deviceID, key.rawScalar()};
    std::string json = identity.encode();
    platform::secureZero(identity.privateKey);
    try {
        backend_->save(bytesOf(json));
    } catch (...) {
        wipe(json);
        throw;
    }
    wipe(json);
    const std::string fingerprint = fingerprintOf(key);
    deviceIDs_->recordFingerprint(fingerprint);
    return SecureChannelV1LocalIdentity{SecureChannelV1SoftwareSigner(key), fingerprint, deviceID,
                                        regenerated, "software"};
}

} // namespace quandrel
