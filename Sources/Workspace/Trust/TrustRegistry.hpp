#pragma once

// What this computer remembers of the devices it paired with: one record per device,
// kept in the keychain, and the registry that answers from a cache of them.

#include "Platform/Core/Error.hpp"
#include "Platform/Json/JsonFwd.hpp"
#include "Platform/Keychain/Keychain.hpp"
#include "Workspace/Workspace/WorkspaceContracts.hpp"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

// One paired device. Records made by the registry carry a trimmed, non-empty binding
// key, distinct trimmed capability words in ascending order, and the fingerprint of
// the secure-channel key the device proved when it was trusted.
struct TrustedDevice {
    using TimePoint = std::chrono::system_clock::time_point;

    std::string deviceID; // also the keychain account of the record's item
    std::string displayName;
    WorkspacePlatform platform = WorkspacePlatform::macOS;
    std::string bindingKey;
    std::vector<std::string> capabilities;
    TimePoint pairedAt;                 // dates are kept to the microsecond
    std::optional<TimePoint> revokedAt; // absent while the pairing holds
    // The peer's secure-channel identity fingerprint (43 base64url characters).
    // Records written before it was kept have none and count as not paired.
    std::optional<std::string> identityFingerprint;

    bool operator==(const TrustedDevice&) const = default;

    // Not revoked, and tied to a secure-channel key.
    bool isActive() const { return !revokedAt && identityFingerprint.has_value(); }

    // Compact JSON; dates as seconds since 2001-01-01 00:00:00 UTC; "revokedAt" and
    // "identityFingerprint" only when present.
    std::string encode() const;
    // Any key order, unknown keys ignored; "revokedAt": null reads as not revoked.
    // Throws JsonReadError (a platform outside the four words: unknownValue).
    static TrustedDevice decode(ByteView json);
};

class TrustStoreError : public Error {
public:
    enum class Case { keychain, invalidRecord };

    Case kind;
    std::int32_t status = 0; // keychain: the keychain call's status

    // "Keychain operation failed (OSStatus <n>: <message>)."
    static TrustStoreError keychain(std::int32_t status);
    // "The trusted-device record is invalid."
    static TrustStoreError invalidRecord();

    bool operator==(const TrustStoreError& other) const {
        return kind == other.kind && status == other.status;
    }
    std::int64_t diagnosticCode() const noexcept override { return status; }

private:
    TrustStoreError(Case kind, std::int32_t status);
};

// Where trust records persist.
class TrustedDeviceStore {
public:
    virtual ~TrustedDeviceStore() = default;
    virtual std::optional<TrustedDevice> load(const std::string& deviceID) = 0;
    virtual void save(const TrustedDevice& record) = 0;
    virtual void remove(const std::string& deviceID) = 0;
    virtual std::vector<TrustedDevice> list() = 0;
    // Stores that cannot ask the user ignore the flag.
    virtual std::vector<TrustedDevice> list(bool interactionAllowed) {
        (void)interactionAllowed;
        return list();
    }
};

// One keychain item per device: (service, device identifier) holding the record's
// JSON, accessible after first unlock on this device only.
class KeychainTrustedDeviceStore final : public TrustedDeviceStore {
public:
    static constexpr const char* defaultService = "com.vorn.quandrel.mac-unified.trust.v2";

    explicit KeychainTrustedDeviceStore(std::shared_ptr<platform::Keychain> keychain,
                                                  std::string service = defaultService);
    KeychainTrustedDeviceStore(const KeychainTrustedDeviceStore&) = delete;
    KeychainTrustedDeviceStore& operator=(const KeychainTrustedDeviceStore&) = delete;

    // The query, made to fail instead of asking the user. Every keychain client of
    // this computer's identities decorates its queries with it.
    static platform::KeychainQuery nonInteractive(platform::KeychainQuery query);

    // The identifier is trimmed; an empty one, or one with control characters,
    // fails with invalidRecord before any keychain call.
    std::optional<TrustedDevice> load(const std::string& deviceID) override;
    // The record's deviceID is the account as it stands; one that cannot name an
    // account fails with invalidRecord before any keychain call.
    void save(const TrustedDevice& record) override;
    void remove(const std::string& deviceID) override; // an absent item is success
    // Every readable record in ascending code-point order of the accounts. An item
    // that cannot be read back (undecodable, or gone between the listing and the
    // read) is logged and skipped, never deleted; any other keychain failure fails
    // the whole listing.
    std::vector<TrustedDevice> list() override;
    std::vector<TrustedDevice> list(bool interactionAllowed) override;

    const std::string& service() const { return service_; }

private:
    platform::KeychainQuery query(std::string account, bool interactionAllowed) const;

    std::mutex mutex_;
    std::shared_ptr<platform::Keychain> keychain_;
    std::string service_;
};

// The answer to "is this device paired, and does it still present its identity?".
struct TrustMatch {
    enum class Kind { trusted, identityChanged, unpaired };

    Kind kind = Kind::unpaired;
    std::optional<TrustedDevice> record; // the active record for trusted and identityChanged

    static TrustMatch trusted(TrustedDevice record) {
        return {Kind::trusted, std::move(record)};
    }
    static TrustMatch identityChanged(TrustedDevice record) {
        return {Kind::identityChanged, std::move(record)};
    }
    static TrustMatch unpaired() { return {Kind::unpaired, std::nullopt}; }

    bool operator==(const TrustMatch&) const = default;
};

// Reads every record once, then answers from memory and writes changes through to
// the store. Safe to call from any thread.
class TrustRegistry {
public:
    using TimePoint = std::chrono::system_clock::time_point;

    explicit TrustRegistry(std::shared_ptr<TrustedDeviceStore> store);
    // The next use reads the store again.
    void forgetCache();
    TrustRegistry(const TrustRegistry&) = delete;
    TrustRegistry& operator=(const TrustRegistry&) = delete;

    // Loads the cache unless it is loaded. A failed load leaves it unloaded, so the
    // next operation reads the store again. Every other operation prepares without
    // interaction first.
    void prepare(bool interactionAllowed);

    // The active record of exactly this identifier (no trimming), or nothing.
    std::optional<TrustedDevice> active(const std::string& deviceID);

    // trusted when the presented binding key (not trimmed) equals the stored one and,
    // when a fingerprint is presented, it equals the stored one too; identityChanged
    // when either differs; unpaired without an active record.
    TrustMatch match(const std::string& deviceID, const std::string& bindingKey,
                               const std::optional<std::string>& identityFingerprint = std::nullopt);

    // The secure-channel fingerprint the device must prove again, or nothing when it
    // is not paired: the pin for every later connection of that device.
    std::optional<std::string> pinnedIdentityFingerprint(const std::string& deviceID);

    // Records a pairing, replacing any earlier record of the device (revoked or not).
    // The binding key and capability words are trimmed, the words made distinct and
    // sorted. Fails with invalidRecord, before touching the store, for an empty
    // binding key, no capability, an empty capability word, or a fingerprint that is
    // not 43 base64url characters.
    TrustedDevice trust(const WorkspacePeer& peer, std::string_view bindingKey,
                                  const std::vector<std::string>& capabilities, TimePoint pairedAt,
                                  std::string_view identityFingerprint);

    // True when an active record was revoked (kept, marked revoked); false, writing
    // nothing, when there was none.
    bool revoke(const std::string& deviceID, TimePoint at);

    // The active records by display name, in the user's order, case ignored.
    std::vector<TrustedDevice> listActive();

private:
    // Puts the record in the cache (after the store has it).
    void remember(const TrustedDevice& record);

    std::mutex mutex_;
    std::shared_ptr<TrustedDeviceStore> store_;
    std::optional<std::map<std::string, TrustedDevice>> cachedDevices_;
};

} // namespace quandrel
