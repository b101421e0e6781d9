#include "Platform/Json/Json.hpp"
#include "Platform/Keychain/InMemoryKeychain.hpp"
#include "Platform/SystemLog/SystemLog.hpp"
#include "Workspace/Trust/TrustRegistry.hpp"

#include <gtest/gtest.h>

namespace quandrel {
namespace trusted_device_store_tests {
namespace {

using platform::InMemoryKeychain;
namespace Status = platform::KeychainStatusCode;
using TimePoint = std::chrono::system_clock::time_point;

constexpr const char* service = KeychainTrustedDeviceStore::defaultService;

TimePoint at(std::int64_t unixMicroseconds) {
    return TimePoint(std::chrono::microseconds(unixMicroseconds));
}

TrustedDevice record(std::string deviceID) {
    TrustedDevice r;
    r.deviceID = std::move(deviceID);
    r.displayName = "Ana's iPad";
    r.platform = WorkspacePlatform::iPadOS;
    r.bindingKey = "a/b+c=";
    r.capabilities = {"clipboard.receive", "screen.host"};
    r.pairedAt = at(1'765'000'000'123'456);
    r.identityFingerprint = std::string(43, 'F');
    return r;
}

class TrustedDeviceStoreTest : public ::testing::Test {
protected:
    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
    KeychainTrustedDeviceStore store{keychain};

    platform::Json storedJson(const std::string& account) {
        return platform::parseJsonObject(stringOf(keychain->item(service, account)->data));
    }
};

TEST_F(TrustedDeviceStoreTest, SaveCreatesThenReplacesOneItemAndReadsBackEqual) {
    auto r = record("ipad-1");
    store.save(r);
    r.displayName = "Renamed";
    r.revokedAt = at(1'766'000'000'000'001);
    store.save(r);

    ASSERT_EQ(keychain->items().size(), 1u);
    const auto item = keychain->item(service, "ipad-1");
    EXPECT_EQ(item->attributes.accessibility,
              platform::KeychainAccessibility::afterFirstUnlockThisDeviceOnly);
    EXPECT_EQ(item->attributes.synchronizable, std::nullopt);
    EXPECT_EQ(store.load("ipad-1"), r);
    EXPECT_EQ(store.list(), std::vector{r});
    EXPECT_TRUE(storedJson("ipad-1")["revokedAt"].is_number());
    for (const auto& call : keychain->calls()) {
        EXPECT_FALSE(call.query.interactionAllowed);
    }
}

TEST_F(TrustedDeviceStoreTest, JsonFormOfActiveAndRevokedRecords) {
    store.save(record("ipad-1"));
    const auto json = storedJson("ipad-1");
    EXPECT_FALSE(json.contains("revokedAt"));
    EXPECT_EQ(json["platform"], "ipados");
    EXPECT_DOUBLE_EQ(json["pairedAt"].get<double>(), 1'765'000'000.123456 - 978'307'200);
    EXPECT_EQ(json["identityFingerprint"], std::string(43, 'F'));

    // Older records: no fingerprint, "revokedAt": null, keys in another order, extra keys.
    keychain->put(service, "old",
                  bytesOf(R"({"revokedAt":null,"capabilities":["x"],"pairedAt":1,"bindingKey":"k",)"
                          R"("platform":"windows","displayName":"PC","deviceID":"old","future":{}})"));
    const auto old = store.load("old");
    ASSERT_TRUE(old);
    EXPECT_EQ(old->revokedAt, std::nullopt);
    EXPECT_EQ(old->identityFingerprint, std::nullopt);
    EXPECT_EQ(old->pairedAt, at(978'307'201'000'000));
}

TEST_F(TrustedDeviceStoreTest, UnreadableRecordsFailLoadButListingSkipsThemAndKeepsThem) {
    store.save(record("a"));
    store.save(record("c"));
    const std::vector<std::string> unreadable = {
        R"({"deviceID":"b","displayName":"x","platform":"linux","bindingKey":"k","capabilities":[],"pairedAt":1})",
        R"({"deviceID":"b","displayName":"x","platform":"macos","bindingKey":"k","capabilities":[],"pairedAt":"1"})",
        R"({"deviceID":"b","displayName":"x","platform":"macos","bindingKey":"k","pairedAt":1})",
        "not json",
    };
    for (const auto& text : unreadable) {
        SCOPED_TRACE(text);
        keychain->put(service, "b", bytesOf(text));
        EXPECT_THROW(store.load("b"), platform::JsonReadError);
        platform::SystemLogCapture log;
        const auto listed = store.list();
        ASSERT_EQ(listed.size(), 2u);
        EXPECT_EQ(listed[0].deviceID, "a");
        EXPECT_EQ(listed[1].deviceID, "c");
        ASSERT_EQ(log.messages("trust").size(), 1u);
        EXPECT_NE(log.messages("trust")[0].find("\"b\""), std::string::npos);
        EXPECT_EQ(keychain->item(service, "b")->data, bytesOf(text)); // never deleted
    }
}

TEST_F(TrustedDeviceStoreTest, ListingIsInAccountOrderAndSurvivesAVanishedItem) {
    EXPECT_TRUE(store.list().empty());
    for (const auto* id : {"m", "Z", "a", "é"}) {
        store.save(record(id));
    }
    keychain->setInterceptor(
        [&](const InMemoryKeychain::Call& call) -> std::optional<platform::KeychainStatus> {
            if (call.operation == InMemoryKeychain::Operation::copyData && call.query.account == "m") {
                keychain->erase(service, "m"); // deleted between the listing and the read
            }
            return std::nullopt;
        });
    std::vector<std::string> order;
    for (const auto& r : store.list()) {
        order.push_back(r.deviceID);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"Z", "a", "é"}));
}

TEST_F(TrustedDeviceStoreTest, KeychainFailuresFailTheWholeListing) {
    store.save(record("a"));
    store.save(record("b"));
    keychain->setInterceptor(
        [](const InMemoryKeychain::Call& call) -> std::optional<platform::KeychainStatus> {
            if (call.operation == InMemoryKeychain::Operation::copyData && call.query.account == "b") {
                return Status::ioError;
            }
            return std::nullopt;
        });
    try {
        store.list();
        ADD_FAILURE() << "listed";
    } catch (const TrustStoreError& error) {
        EXPECT_EQ(error, TrustStoreError::keychain(Status::ioError));
    }
}

TEST_F(TrustedDeviceStoreTest, LockedKeychainFailsWithoutInteractionAndOpensWithIt) {
    store.save(record("a"));
    keychain->setLocked(true);
    try {
        store.list();
        ADD_FAILURE() << "listed";
    } catch (const TrustStoreError& error) {
        EXPECT_EQ(error, TrustStoreError::keychain(Status::interactionNotAllowed));
        EXPECT_STREQ(error.what(),
                     "Keychain operation failed (OSStatus -25308: The keyring is locked and may not "
                     "ask to be unlocked.).");
    }
    EXPECT_EQ(store.list(true).size(), 1u);
    EXPECT_THROW(store.load("a"), TrustStoreError);
}

TEST_F(TrustedDeviceStoreTest, IdentifiersAreCheckedBeforeAnyKeychainCall) {
    store.save(record("ipad-1"));
    keychain->clearCalls();
    EXPECT_EQ(store.load("  ipad-1\n"), record("ipad-1"));
    EXPECT_EQ(keychain->calls().at(0).query.account, "ipad-1");
    keychain->clearCalls();

    const std::vector<std::string> refused = {"",         " \t\n",         std::string("ipad-1\0x", 8),
                                              "ipad\x1b", "ipad\xc2\x85x", "\xff\xfe"};
    for (const auto& id : refused) {
        EXPECT_THROW(store.load(id), TrustStoreError);
        EXPECT_THROW(store.remove(id), TrustStoreError);
        EXPECT_THROW(store.save(record(id)), TrustStoreError);
    }
    EXPECT_TRUE(keychain->calls().empty());
    EXPECT_STREQ(TrustStoreError::invalidRecord().what(), "The trusted-device record is invalid.");

    store.remove("never-saved");
    store.remove("ipad-1");
    EXPECT_EQ(store.load("ipad-1"), std::nullopt);
}

} // namespace
} // namespace trusted_device_store_tests
} // namespace quandrel
