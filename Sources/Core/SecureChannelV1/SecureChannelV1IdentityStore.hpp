#pragma once

// The device's long-lived secure-channel signing key: loaded at start-up, checked
// against the device identifier and the fingerprint recorded when it was made, and
// replaced when it no longer fits. Where the key and the identifiers live is left to
// two small interfaces.

#include "Platform/Core/Bytes.hpp"
#include "Platform/Crypto/Crypto.hpp"
#include "Core/SecureChannelV1/SecureChannelV1Crypto.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace quandrel {

// The persisted form: {"deviceID": text, "privateKey": standard base64 of the 32-byte scalar}.
struct SecureChannelV1StoredIdentity {
    std::string deviceID;
    Bytes privateKey; // raw P-256 scalar, big-endian

    bool operator==(const SecureChannelV1StoredIdentity&) const = default;

    // Compact JSON, "deviceID" then "privateKey".
    std::string encode() const;
    // Any key order and white space; both keys required with their types, others
    // ignored. Throws JsonReadError, also for a "privateKey" that is not standard
    // base64. The scalar itself is not checked here.
    static SecureChannelV1StoredIdentity decode(ByteView json);
};

// What a load returns.
struct SecureChannelV1LocalIdentity {
    SecureChannelV1SoftwareSigner signer;
    std::string fingerprint; // of the 65-byte public key: 43 base64url characters
    std::string deviceID;
    bool regenerated = false; // this call replaced a key, or made one for a key that was lost
    std::string keyStorage = "software";
};

// Where the stored identity JSON lives.
class SecureChannelV1IdentityBackend {
public:
    virtual ~SecureChannelV1IdentityBackend() = default;
    // The stored bytes, or nothing when no identity is stored; throws on a storage failure.
    virtual std::optional<Bytes> load() = 0;
    // Replaces the stored bytes.
    virtual void save(ByteView bytes) = 0;
    // Removes the stored bytes; removing what is not there is no error. (The
    // interface's "delete".)
    virtual void remove() = 0;
};

// Source of device identifiers and keeper of the recorded key fingerprint.
class SecureChannelV1DeviceIDs {
public:
    virtual ~SecureChannelV1DeviceIDs() = default;
    // The identifier in force, made on first use.
    virtual std::string current() = 0;
    // Makes, stores and returns a new identifier.
    virtual std::string regenerate() = 0;
    // The fingerprint recorded by the last creation, or nothing. Any text that is not
    // a real fingerprint counts as a recorded fingerprint that differs.
    virtual std::optional<std::string> recordedFingerprint() = 0;
    virtual void recordFingerprint(const std::string& fingerprint) = 0;
};

class SecureChannelV1IdentityStore {
public:
    // Touches no storage. `random` draws the keys (tests may pass their own).
    SecureChannelV1IdentityStore(std::unique_ptr<SecureChannelV1IdentityBackend> backend,
                                 std::unique_ptr<SecureChannelV1DeviceIDs> deviceIDs,
                                 platform::RandomSource& random = platform::systemRandom());
    SecureChannelV1IdentityStore(const SecureChannelV1IdentityStore&) = delete;
    SecureChannelV1IdentityStore& operator=(const SecureChannelV1IdentityStore&) = delete;

    // Loads the stored key, or makes and stores a new one. Unusable stored data is
    // never an error: it is replaced and `regenerated` says so. Errors of the backend
    // and the identifier source pass through unchanged; nothing done before them is undone.
    SecureChannelV1LocalIdentity loadOrCreate();

private:
    SecureChannelV1LocalIdentity create(const std::string& deviceID, bool regenerated);

    std::unique_ptr<SecureChannelV1IdentityBackend> backend_;
    std::unique_ptr<SecureChannelV1DeviceIDs> deviceIDs_;
    platform::RandomSource* random_;
    std::mutex mutex_;
};

} // namespace quandrel
