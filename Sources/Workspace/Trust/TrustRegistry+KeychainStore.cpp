// Trust records and their keychain store.

#include "Platform/Dates/ReferenceDate.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/SystemLog/SystemLog.hpp"
#include "Platform/Text/Text.hpp"
#include "Platform/Text/Unicode.hpp"
#include "Workspace/Trust/TrustRegistry.hpp"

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

TrustedDevice::TimePoint readDate(const char* key, double seconds) {
    if (auto date = platform::dateFromSecondsSinceReferenceDate(seconds)) {
        return *date;
    }
    throw JsonReadError::outOfRange(key);
}

// The account a device identifier names: trimmed, and usable as a keychain name.
std::string required(const std::string& deviceID) {
    if (!platform::isValidUtf8(deviceID)) {
        throw TrustStoreError::invalidRecord();
    }
    std::string account = platform::trimWhitespaceAndNewlines(deviceID);
    if (!platform::isUsableKeychainName(account)) {
        throw TrustStoreError::invalidRecord();
    }
    return account;
}

std::string describeStoreError(TrustStoreError::Case kind, std::int32_t status) {
    if (kind == TrustStoreError::Case::invalidRecord) {
        return "The trusted-device record is invalid.";
    }
    const std::string message = platform::keychainStatusMessage(status).value_or("Unknown Keychain error");
    return "Keychain operation failed (OSStatus " + std::to_string(status) + ": " + message + ").";
}

} // namespace

// ---- TrustedDevice ----

std::string TrustedDevice::encode() const {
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

TrustedDevice TrustedDevice::decode(ByteView bytes) {
    const Json json = platform::parseJsonObject(stringOf(bytes));
    const JsonObjectReader reader(json);
    TrustedDevice record;
    record.deviceID = reader.requiredString("deviceID");
    record.displayName = reader.requiredString("displayName");
    record.platform = reader.requiredEnum("platform", parseWorkspacePlatform, "WorkspacePlatform");
    record.bindingKey = reader.requiredString("bindingKey");
    record.capabilities = reader.requiredStringArray("capabilities");
    record.pairedAt = readDate("pairedAt", reader.requiredDouble("pairedAt"));
    if (auto revoked = reader.optionalDouble("revokedAt")) {
        record.revokedAt = readDate("revokedAt", *revoked);
    }
    record.identityFingerprint = reader.optionalString("identityFingerprint");
    return record;
}

// ---- TrustStoreError ----

TrustStoreError::TrustStoreError(Case k, std::int32_t s)
    : Error(describeStoreError(k, s)), kind(k), status(s) {}

TrustStoreError TrustStoreError::keychain(std::int32_t status) {
    return TrustStoreError(Case::keychain, status);
}
TrustStoreError TrustStoreError::invalidRecord() {
    return TrustStoreError(Case::invalidRecord, 0);
}

// ---- KeychainTrustedDeviceStore ----

KeychainTrustedDeviceStore::KeychainTrustedDeviceStore(
    std::shared_ptr<platform::Keychain> keychain, std::string service)
    : keychain_(std::move(keychain)), service_(std::move(service)) {}

platform::KeychainQuery KeychainTrustedDeviceStore::nonInteractive(platform::KeychainQuery query) {
    query.interactionAllowed = false;
    return query;
}

platform::KeychainQuery KeychainTrustedDeviceStore::query(std::string account,
                                                                    bool interactionAllowed) const {
    platform::KeychainQuery q{service_, std::move(account), true};
    return interactionAllowed ? q : nonInteractive(std::move(q));
}

std::optional<TrustedDevice>
KeychainTrustedDeviceStore::load(const std::string& deviceID) {
    std::lock_guard lock(mutex_);
    Bytes data;
    const KeychainStatus status = keychain_->copyData(query(required(deviceID), false), data);
    if (status == Status::itemNotFound) {
        return std::nullopt;
    }
    if (status != Status::success) {
        throw TrustStoreError::keychain(status);
    }
    return TrustedDevice::decode(data);
}

void KeychainTrustedDeviceStore::save(const TrustedDevice& record) {
    std::lock_guard lock(mutex_);
    if (!platform::isUsableKeychainName(record.deviceID)) {
        throw TrustStoreError::invalidRecord();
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
        throw TrustStoreError::keychain(status);
    }
}

void KeychainTrustedDeviceStore::remove(const std::string& deviceID) {
    std::lock_guard lock(mutex_);
    const KeychainStatus status = keychain_->remove(query(required(deviceID), false));
    if (status != Status::success && status != Status::itemNotFound) {
        throw TrustStoreError::keychain(status);
    }
}

std::vector<TrustedDevice> KeychainTrustedDeviceStore::list() {
    return list(false);
}

std::vector<TrustedDevice> KeychainTrustedDeviceStore::list(bool interactionAllowed) {
    std::lock_guard lock(mutex_);
    std::vector<platform::KeychainItemSummary> items;
    const KeychainStatus listed = keychain_->copyItems(query("", interactionAllowed), items);
    if (listed == Status::itemNotFound) {
        return {};
    }
    if (listed != Status::success) {
        throw TrustStoreError::keychain(listed);
    }
    std::set<std::string> accounts; // distinct, ascending in code-point order (UTF-8 byte order)
    for (const auto& item : items) {
        if (!item.account.empty()) {
            accounts.insert(item.account);
        }
    }
    std::vector<TrustedDevice> records;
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
                             "\": " + describeStoreError(TrustStoreError::Case::keychain, status));
            continue;
        }
        if (status != Status::success) {
            throw TrustStoreError::keychain(status);
        }
        try {
            records.push_back(TrustedDevice::decode(data));
        } catch (const JsonReadError& error) {
            trustLog().error("Skipped unreadable trusted-device item \"" + account + "\": " + error.what());
        }
    }
    return records;
}

} // namespace quandrel
