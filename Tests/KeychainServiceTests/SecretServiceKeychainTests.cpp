// Run by scripts/run-with-keyring: a private session bus and an unlocked keyring.

#include "Platform/Keychain/Keychain.hpp"
#include "Workspace/Identity/SecureChannelIdentity.hpp"
#include "Workspace/Trust/TrustRegistry.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <libsecret/secret.h>

namespace quandrel::platform {
namespace {

namespace Status = KeychainStatusCode;

const KeychainItemAttributes attributes{KeychainAccessibility::afterFirstUnlockThisDeviceOnly, false};

// Locks the default collection as the user would.
void lockDefaultCollection() {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    ASSERT_NE(service, nullptr);
    SecretCollection* collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                                    SECRET_COLLECTION_NONE, nullptr, &error);
    ASSERT_NE(collection, nullptr);
    GList* objects = g_list_append(nullptr, collection);
    secret_service_lock_sync(service, objects, nullptr, nullptr, &error);
    g_list_free(objects);
    g_object_unref(collection);
    g_object_unref(service);
    if (error != nullptr) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
    }
}

class SecretServiceKeychain : public ::testing::Test {
protected:
    std::shared_ptr<Keychain> keychain = makeSecretServiceKeychain();
    std::string service =
        std::string("test.") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
};

using SecretServiceKeychainLocked = SecretServiceKeychain;

TEST_F(SecretServiceKeychain, TheKeyringIsReachable) {
    // Without a keyring here every other test would prove nothing.
    ASSERT_TRUE(isSecretServiceReachable());
    EXPECT_EQ(keychain->backendName(), "secret-service");
}

TEST_F(SecretServiceKeychain, ItemsFollowTheKeychainStatuses) {
    Bytes data;
    std::vector<KeychainItemSummary> items;
    EXPECT_EQ(keychain->copyData({service, "a", false}, data), Status::itemNotFound);
    EXPECT_EQ(keychain->copyItems({service, "", false}, items), Status::itemNotFound);
    EXPECT_EQ(keychain->update({service, "a", false}, bytesOf("x"), attributes), Status::itemNotFound);
    EXPECT_EQ(keychain->remove({service, "a", false}), Status::itemNotFound);

    const Bytes binary = {0, 1, 2, 0, 255, '{'};
    ASSERT_EQ(keychain->add({service, "a", false}, binary, attributes), Status::success);
    EXPECT_EQ(keychain->add({service, "a", false}, bytesOf("again"), attributes), Status::duplicateItem);
    ASSERT_EQ(keychain->copyData({service, "a", false}, data), Status::success);
    EXPECT_EQ(data, binary);
    ASSERT_EQ(keychain->update({service, "a", false}, bytesOf("two"), attributes), Status::success);
    ASSERT_EQ(keychain->copyData({service, "a", false}, data), Status::success);
    EXPECT_EQ(data, bytesOf("two"));
    ASSERT_EQ(keychain->add({service, "b", false}, bytesOf("b"), {}), Status::success);
    ASSERT_EQ(keychain->add({service + ".other", "c", false}, bytesOf("c"), {}), Status::success);

    ASSERT_EQ(keychain->copyItems({service, "", false}, items), Status::success);
    std::sort(items.begin(), items.end(), [](const auto& x, const auto& y) { return x.account < y.account; });
    EXPECT_EQ(items, (std::vector<KeychainItemSummary>{{"a", attributes}, {"b", {}}}));

    EXPECT_EQ(keychain->remove({service, "a", false}), Status::success);
    EXPECT_EQ(keychain->copyData({service, "a", false}, data), Status::itemNotFound);
    EXPECT_EQ(keychain->add({service, std::string("a\0b", 3), false}, bytesOf("x"), attributes),
              Status::invalidParameter);
}

// Leaves the keyring locked (unlocking needs a prompt), so it runs with a keyring of its own.
TEST_F(SecretServiceKeychainLocked, IsAnErrorNeverAPrompt) {
    ASSERT_EQ(keychain->add({service, "a", false}, bytesOf("secret"), attributes), Status::success);
    lockDefaultCollection();
    Bytes data;
    std::vector<KeychainItemSummary> items;
    EXPECT_EQ(keychain->copyData({service, "a", false}, data), Status::interactionNotAllowed);
    EXPECT_TRUE(data.empty());
    EXPECT_EQ(keychain->copyItems({service, "", false}, items), Status::interactionNotAllowed);
    EXPECT_EQ(keychain->update({service, "a", false}, bytesOf("x"), attributes),
              Status::interactionNotAllowed);
    EXPECT_EQ(keychain->add({service, "new", false}, bytesOf("x"), attributes),
              Status::interactionNotAllowed);
    EXPECT_EQ(keychain->remove({service, "a", false}), Status::interactionNotAllowed);
}

TEST_F(SecretServiceKeychain, TrustAndIdentitySurviveANewProcessView) {
    const std::string fingerprint(43, 'Q');
    {
        TrustRegistry registry(
            std::make_shared<KeychainTrustedDeviceStore>(keychain, service));
        registry.trust(WorkspacePeer("ipad-1", "iPad", WorkspacePlatform::iPadOS), "K",
                       {"workspace.client"}, std::chrono::system_clock::now(), fingerprint);
    }
    TrustRegistry reloaded(
        std::make_shared<KeychainTrustedDeviceStore>(makeSecretServiceKeychain(), service));
    EXPECT_EQ(reloaded.match("ipad-1", "K").kind, TrustMatch::Kind::trusted);
    EXPECT_EQ(reloaded.pinnedIdentityFingerprint("ipad-1"), fingerprint);

    KeychainSecureChannelIdentityBackend backend(keychain, service + ".identity");
    EXPECT_EQ(backend.load(), std::nullopt);
    backend.save(bytesOf(R"({"deviceID":"mac-1"})"));
    EXPECT_EQ(backend.load(), bytesOf(R"({"deviceID":"mac-1"})"));
    backend.remove();
    backend.remove();
    EXPECT_EQ(backend.load(), std::nullopt);
}

} // namespace
} // namespace quandrel::platform
