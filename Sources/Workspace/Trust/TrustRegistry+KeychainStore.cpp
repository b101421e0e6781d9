// Trust records and their keychain store.

#include "Platform/Dates/ReferenceDate.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/SystemLog/SystemLog.hpp"
#include "Platform/Text/Text.hpp"
#include "Platform/Text/Unicode.hpp"
#include "QuandrelMacUnified/Trust/MacUnifiedTrustRegistry.hpp"

#include <set>

namespace quandrel {

using platform::Json;
using platform::JsonObjectReader;
using platform::JsonReadError;
using platform::KeychainStatus;
namespace Status = platform::KeychainStatusCode;

namespace {

platform::SystemLog trustLog() {
    return platform::SystemLog("com.vornik.quandrel.apple", "trust");
}

MacUnifiedTrustedDevice::TimePoint readDate(const char* key, double seconds) {
    if (auto date = platform::dateFromSecondsSinceReferenceDate(seconds)) {
        return *date;
    }
    throw JsonReadError::outOfRange(key);
}

// The account a device identifier names: trimmed, and usable as a keychain name.
std::string required(const std::string& deviceID) {
    if (!platform::isValidUtf8(deviceID)) {
        throw MacUnifiedTrustStoreError::invalidRecord();
    }
    std::string account = platform::trimWhitespaceAndNewlines(deviceID);
    if (!platform::isUsableKeychainName(account)) {
        throw MacUnifiedTrustStoreError::invalidRecord();
    }
    return account;
}

std::string describeStoreError(MacUnifiedTrustStoreError::Case kind, std::int32_t status) {
    if (kind == MacUnifiedTrustStoreError::Case::invalidRecord) {
        return "The trusted-device record is invalid.";
    }
    const std::string message = platform::keychainStatusMessage(status).value_or("Unknown Keychain error");
    return "Keychain operation failed (OSStatus " + std::to_string(status) + ": " + message + ").";
}

} // namespace

// ---- MacUnifiedTrustedDevice ----

std::string MacUnifiedTrustedDevice::encode() const {
    Json json = Json::object();
    json["deviceID"] = deviceID;
    json["displayName"] = displayName;
    json["platform"] = std::string(toString(platform));
    json["bindingKey"] = bindingKey;
    json["capabilities"] = capabilities;
    json["pairedAt"] = platform::secondsSinceReferenceDate(pairedAt);
    if (revokedAt) {
        json["revokedAt"] = platform::secondsSinceReferenceDate(*revokedAt);
    }
    if (identityFingerprint) {
        json["identityFingerprint"] = *identityFingerprint;
    }
    return platform::writeJson(json);
}

MacUnifiedTrustedDevice MacUnifiedTrustedDevice::decode(ByteView bytes) {
    const Json json = platform::parseJsonObject(stringOf(bytes));
    const JsonObjectReader reader(json);
    MacUnifiedTrustedDevice record;
    record.deviceID = reader.requiredString("deviceID");
    record.displayName = reader.requiredString("displayName");
    record.platform = reader.requiredEnum("platform", parseMacWorkspacePlatform, "MacWorkspacePlatform");
    record.bindingKey = reader.requiredString("bindingKey");
    record.capabilities = reader.requiredStringArray("capabilities");
    record.pairedAt = readDate("pairedAt", reader.requiredDouble("pairedAt"));
    if (auto revoked = reader.optionalDouble("revokedAt")) {
        record.revokedAt = readDate("revokedAt", *revoked);
    }
    record.identityFingerprint = reader.optionalString("identityFingerprint");
    return record;
}

// ---- MacUnifiedTrustStoreError ----

MacUnifiedTrustStoreError::MacUnifiedTrustStoreError(Case k, std::int32_t s)
    : Error(describeStoreError(k, s)), kind(k), status(s) {}

MacUnifiedTrustStoreError MacUnifiedTrustStoreError::keychain(std::int32_t status) {
    return MacUnifiedTrustStoreError(Case::keychain, status);
}
MacUnifiedTrustStoreError MacUnifiedTrustStoreError::invalidRecord() {
    return MacUnifiedTrustStoreError(Case::invalidRecord, 0);
}

// ---- MacUnifiedKeychainTrustedDeviceStore ----

MacUnifiedKeychainTrustedDeviceStore::MacUnifiedKeychainTrustedDeviceStore(
    std::shared_ptr<platform::Keychain> keychain, std::string service)
    : keychain_(std::move(keychain)), service_(std::move(service)) {}

platform::KeychainQuery MacUnifiedKeychainTrustedDeviceStore::nonInteractive(platform::KeychainQuery query) {
    query.interactionAllowed = false;
    return query;
}

platform::KeychainQuery MacUnifiedKeychainTrustedDeviceStore::query(std::string account,
                                                                    bool interactionAllowed) const {
    platform::KeychainQuery q{service_, std::move(account), true};
    return interactionAllowed ? q : nonInteractive(std::move(q));
}

std::optional<MacUnifiedTrustedDevice>
MacUnifiedKeychainTrustedDeviceStore::load(const std::string& deviceID) {
    std::lock_guard lock(mutex_);
    Bytes data;
    const KeychainStatus status = keychain_->copyData(query(required(deviceID), false), data);
    if (status == Status::itemNotFound) {
        return std::nullopt;
    }
    if (status != Status::success) {
        throw MacUnifiedTrustStoreError::keychain(status);
    }
    return MacUnifiedTrustedDevice::decode(data);
}

void MacUnifiedKeychainTrustedDeviceStore::save(const MacUnifiedTrustedDevice& record) {
    std::lock_guard lock(mutex_);
    if (!platform::isUsableKeychainName(record.deviceID)) {
        throw MacUnifiedTrustStoreError::invalidRecord();
    }
    const std::string json = record.encode();
    const platform::KeychainQuery search = query(record.deviceID, false);
    // Not synchronizable is left unwritten, as the item has always been made.
    const platform::KeychainItemAttributes attributes{
        platform::KeychainAccessibility::afterFirstUnlockThisDeviceOnly, std::nullopt};
    KeychainStatus status = keychain_->update(search, bytesOf(json), attributes);
    if (status == Status::itemNotFound) {
        status = keychain_->add(search, bytesOf(json), attributes);
    }
    if (status != Status::success) {
        throw MacUnifiedTrustStoreError::keychain(status);
    }
}

void MacUnifiedKeychainTrustedDeviceStore::remove(const std::string& deviceID) {
    std::lock_guard lock(mutex_);
    const KeychainStatus status = keychain_->remove(query(required(deviceID), false));
    if (status != Status::success && status != Status::itemNotFound) {
        throw MacUnifiedTrustStoreError::keychain(status);
    }
}

std::vector<MacUnifiedTrustedDevice> MacUnifiedKeychainTrustedDeviceStore::list() {
    return list(false);
}

std::vector<MacUnifiedTrustedDevice> MacUnifiedKeychainTrustedDeviceStore::list(bool interactionAllowed) {
    std::lock_guard lock(mutex_);
    std::vector<platform::KeychainItemSummary> items;
    const KeychainStatus listed = keychain_->copyItems(query("", interactionAllowed), items);
    if (listed == Status::itemNotFound) {
        return {};
    }
    if (listed != Status::success) {
        throw MacUnifiedTrustStoreError::keychain(listed);
    }
    std::set<std::string> accounts; // distinct, ascending in code-point order (UTF-8 byte order)
    for (const auto& item : items) {
        if (!item.account.empty()) {
            accounts.insert(item.account);
        }
    }
    std::vector<MacUnifiedTrustedDevice> records;
    for (const auto& account : accounts) {
        // One bad item must not take every pairing down with it: skip it, keep it for repair.
        if (!platform::isUsableKeychainName(account)) {
            trustLog().error("Skipped a trusted-device item whose account cannot be used.");
            continue;
        }
        Bytes data;
        const KeychainStatus status = keychain_->copyData(query(account, interactionAllowed), data);
        if (status == Status::itemNotFound || status == Status::decodeError) {
            trustLog().error("Skipped trusted-device item \"" + account +
                             "\": " + describeStoreError(MacUnifiedTrustStoreError::Case::keychain, status));
            continue;
        }
        if (status != Status::success) {
            throw MacUnifiedTrustStoreError::keychain(status);
        }
        try {
            records.push_back(MacUnifiedTrustedDevice::decode(data));
        } catch (const JsonReadError& error) {
            trustLog().error("Skipped unreadable trusted-device item \"" + account + "\": " + error.what());
        }
    }
    return records;
}

} // namespace quandrel
