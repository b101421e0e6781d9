#include "Workspace/Trust/TrustRegistry.hpp"

#include "Platform/Dates/ReferenceDate.hpp"
#include "Platform/Text/Collation.hpp"
#include "Platform/Text/Text.hpp"

#include <algorithm>
#include <set>

namespace quandrel {

namespace {

// What SecureChannelV1Identity::fingerprint makes: base64url of a SHA-256 digest, unpadded.
bool isIdentityFingerprint(std::string_view text) {
    return text.size() == 43 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_';
           });
}

} // namespace

TrustRegistry::TrustRegistry(std::shared_ptr<TrustedDeviceStore> store)
    : store_(std::move(store)) {}

void TrustRegistry::forgetCache() {
    std::lock_guard guard(mutex_);
    cachedDevices_.reset();
}

void TrustRegistry::prepare(bool interactionAllowed) {
    // Held across the store call, so concurrent first users wait and one of them reads.
    std::lock_guard lock(mutex_);
    if (cachedDevices_) {
        return;
    }
    std::map<std::string, TrustedDevice> devices;
    for (auto& record : store_->list(interactionAllowed)) {
        std::string deviceID = record.deviceID;
        devices.insert_or_assign(std::move(deviceID), std::move(record)); // a later account wins
    }
    cachedDevices_ = std::move(devices);
}

std::optional<TrustedDevice> TrustRegistry::active(const std::string& deviceID) {
    prepare(false);
    std::optional<TrustedDevice> record;
    {
        std::lock_guard lock(mutex_);
        const auto found = cachedDevices_->find(deviceID);
        if (found != cachedDevices_->end()) {
            record = found->second;
        }
    }
    // A record without a secure-channel fingerprint was never tied to a key: it pairs again.
    if (!record || !record->isActive()) {
        return std::nullopt;
    }
    return record;
}

TrustMatch TrustRegistry::match(const std::string& deviceID,
                                                    const std::string& bindingKey,
                                                    const std::optional<std::string>& identityFingerprint) {
    auto record = active(deviceID);
    if (!record) {
        return TrustMatch::unpaired();
    }
    if (record->bindingKey != bindingKey ||
        (identityFingerprint && record->identityFingerprint != identityFingerprint)) {
        return TrustMatch::identityChanged(std::move(*record));
    }
    return TrustMatch::trusted(std::move(*record));
}

std::optional<std::string> TrustRegistry::pinnedIdentityFingerprint(const std::string& deviceID) {
    auto record = active(deviceID);
    if (!record) {
        return std::nullopt;
    }
    return record->identityFingerprint;
}

TrustedDevice TrustRegistry::trust(const WorkspacePeer& peer,
                                                       std::string_view bindingKey,
                                                       const std::vector<std::string>& capabilities,
                                                       TimePoint pairedAt,
                                                       std::string_view identityFingerprint) {
    std::string key = platform::trimWhitespaceAndNewlines(bindingKey);
    std::set<std::string> words; // distinct, ascending in code-point order
    for (const auto& capability : capabilities) {
        words.insert(platform::trimWhitespaceAndNewlines(capability));
    }
    if (key.empty() || words.empty() || words.count("") > 0 || !isIdentityFingerprint(identityFingerprint)) {
        throw TrustStoreError::invalidRecord();
    }
    TrustedDevice record;
    record.deviceID = peer.deviceID();
    record.displayName = peer.displayName();
    record.platform = peer.platform();
    record.bindingKey = std::move(key);
    record.capabilities.assign(words.begin(), words.end());
    // At the precision the store keeps, so the cache equals what a later load reads.
    record.pairedAt = platform::storedDatePrecision(pairedAt);
    record.identityFingerprint = std::string(identityFingerprint);

    prepare(false);
    store_->save(record); // without the lock; a failure leaves the cache as it was
    remember(record);
    return record;
}

bool TrustRegistry::revoke(const std::string& deviceID, TimePoint at) {
    auto record = active(deviceID);
    if (!record) {
        return false;
    }
    record->revokedAt = platform::storedDatePrecision(at);
    store_->save(*record); // revocation keeps the record, marked
    remember(*record);
    return true;
}

std::vector<TrustedDevice> TrustRegistry::listActive() {
    prepare(false);
    std::vector<TrustedDevice> records;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [deviceID, record] : *cachedDevices_) {
            records.push_back(record);
        }
    }
    std::erase_if(records, [](const TrustedDevice& record) { return !record.isActive(); });
    const platform::CaseInsensitiveCollator collator;
    std::stable_sort(records.begin(), records.end(), [&](const auto& a, const auto& b) {
        return collator.less(a.displayName, b.displayName);
    });
    return records;
}

void TrustRegistry::remember(const TrustedDevice& record) {
    std::lock_guard lock(mutex_);
    if (cachedDevices_) {
        cachedDevices_->insert_or_assign(record.deviceID, record);
    }
}

} // namespace quandrel
