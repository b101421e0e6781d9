#include "Platform/Files/Files.hpp"
#include "Platform/Keychain/InMemoryKeychain.hpp"
#include "Workspace/Identity/SecureChannelIdentity.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace quandrel {
namespace secure_channel_identity_tests {
namespace {

namespace fs = std::filesystem;
using platform::InMemoryKeychain;
namespace Status = platform::KeychainStatusCode;

constexpr const char* service = KeychainSecureChannelIdentityBackend::defaultService;

mode_t modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

TEST(SecureChannelIdentityBackend, KeepsOneNonSynchronizableItemAndNeverAsks) {
    auto keychain = std::make_shared<InMemoryKeychain>();
    KeychainSecureChannelIdentityBackend backend(keychain);
    EXPECT_EQ(backend.load(), std::nullopt);

    backend.save(bytesOf("one"));
    backend.save(bytesOf("two"));
    ASSERT_EQ(keychain->items().size(), 1u);
    const auto item = keychain->item(service, "identity");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->data, bytesOf("two"));
    EXPECT_EQ(item->attributes, (platform::KeychainItemAttributes{
                                    platform::KeychainAccessibility::afterFirstUnlockThisDeviceOnly, false}));
    EXPECT_EQ(backend.load(), bytesOf("two"));

    backend.remove();
    backend.remove(); // absent is success
    EXPECT_TRUE(keychain->items().empty());

    for (const auto& call : keychain->calls()) {
        EXPECT_FALSE(call.query.interactionAllowed);
    }
}

TEST(SecureChannelIdentityBackend, LockedKeychainFailsWithItsStatus) {
    auto keychain = std::make_shared<InMemoryKeychain>();
    keychain->put(service, "identity", bytesOf("{}"));
    keychain->setLocked(true);
    KeychainSecureChannelIdentityBackend backend(keychain);
    for (const auto& call : std::vector<std::function<void()>>{
             [&] { backend.load(); }, [&] { backend.save(bytesOf("x")); }, [&] { backend.remove(); }}) {
        try {
            call();
            ADD_FAILURE() << "succeeded";
        } catch (const SecureChannelIdentityError& error) {
            EXPECT_EQ(error, SecureChannelIdentityError::keychain(Status::interactionNotAllowed));
        }
    }
}

class SecureChannelDeviceIDsTest : public ::testing::Test {
protected:
    testing::TemporaryFolder folder;
    fs::path app = folder.path() / "Quandrel" / "MacUnifiedApp";
    std::shared_ptr<DeviceIdentityStore> identityStore =
        std::make_shared<DeviceIdentityStore>(app / "device-identity.json");
    SecureChannelDeviceIDs ids{identityStore};
    fs::path marker = app / "secure-channel-identity.json";

    void writeMarker(std::string_view text) {
        platform::createDirectories(app);
        platform::writeFileAtomically(marker, bytesOf(text), 0600);
    }
};

TEST_F(SecureChannelDeviceIDsTest, MarkerReadingTable) {
    EXPECT_EQ(ids.recordedFingerprint(), std::nullopt);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"{}", "unreadable-marker"},
        {R"({"fingerprint":""})", "unreadable-marker"},
        {R"({"fingerprint":5})", "unreadable-marker"},
        {"\x01\x02 not json", "unreadable-marker"},
        {R"({"fingerprint":" kept as stored ","other":1})", " kept as stored "},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        writeMarker(text);
        EXPECT_EQ(ids.recordedFingerprint(), expected);
    }
}

TEST_F(SecureChannelDeviceIDsTest, RecordingWritesAPrivateMarkerAndRefusesEmpty) {
    ids.recordFingerprint("abc");
    EXPECT_EQ(modeOf(app), 0700);
    EXPECT_EQ(modeOf(marker), 0600);
    EXPECT_EQ(stringOf(platform::readFile(marker)), R"({"fingerprint":"abc"})");

    EXPECT_THROW(ids.recordFingerprint(""), SecureChannelIdentityError);
    EXPECT_EQ(ids.recordedFingerprint(), "abc");
}

TEST_F(SecureChannelDeviceIDsTest, IdentifiersComeFromTheDeviceIdentity) {
    const std::string first = ids.current();
    EXPECT_TRUE(first.starts_with("mac-"));
    EXPECT_EQ(ids.current(), first);
    const std::string bindingKey = identityStore->loadOrCreate().bindingKey;

    const std::string second = ids.regenerate();
    EXPECT_NE(second, first);
    EXPECT_EQ(identityStore->loadOrCreate().deviceID, second);
    EXPECT_NE(identityStore->loadOrCreate().bindingKey, bindingKey);
}

// The whole start-up path over real files: the file keychain and the identity files.
TEST(SecureChannelIdentityStartUp, LoadsTheSameIdentityAcrossRunsAndReplacesALostKey) {
    testing::TemporaryFolder folder;
    const fs::path app = folder.path() / "Quandrel" / "MacUnifiedApp";
    const auto keychain = platform::makeFileKeychain(folder.path() / "Keychain");
    auto start = [&] {
        auto deviceStore = std::make_shared<DeviceIdentityStore>(app / "device-identity.json");
        auto store = SecureChannelIdentity::makeStore(
            deviceStore, KeychainSecureChannelIdentityBackend(keychain));
        auto identity = store->loadOrCreate();
        EXPECT_EQ(deviceStore->loadOrCreate().deviceID, identity.deviceID);
        return identity;
    };
    const auto first = start();
    EXPECT_FALSE(first.regenerated);
    const auto again = start();
    EXPECT_FALSE(again.regenerated);
    EXPECT_EQ(again.fingerprint, first.fingerprint);
    EXPECT_EQ(again.deviceID, first.deviceID);

    ASSERT_EQ(keychain->remove({service, "identity", false}), Status::success);
    const auto replaced = start();
    EXPECT_TRUE(replaced.regenerated);
    EXPECT_NE(replaced.deviceID, first.deviceID);
    EXPECT_NE(replaced.fingerprint, first.fingerprint);
}

} // namespace
} // namespace secure_channel_identity_tests
} // namespace quandrel
