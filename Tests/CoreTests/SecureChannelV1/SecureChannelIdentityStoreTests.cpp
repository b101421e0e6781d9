#include "Platform/Crypto/Base64.hpp"
#include "Platform/Crypto/P256.hpp"
#include "Platform/Json/Json.hpp"
#include "Core/SecureChannelV1/SecureChannelV1IdentityStore.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace quandrel {
namespace secure_channel_identity_store_tests {
namespace {

// Fakes whose state outlives the store, so a test can look at it afterwards.
struct BackendState {
    std::optional<Bytes> stored;
    int saves = 0;
    int removes = 0;
};

struct IDsState {
    std::string current = "mac-first";
    std::optional<std::string> recorded;
    int regenerations = 0;
    bool failRecording = false;
};

class FakeBackend final : public SecureChannelV1IdentityBackend {
public:
    explicit FakeBackend(BackendState& state) : state_(state) {}
    std::optional<Bytes> load() override { return state_.stored; }
    void save(ByteView bytes) override {
        ++state_.saves;
        state_.stored = Bytes(bytes.begin(), bytes.end());
    }
    void remove() override {
        ++state_.removes;
        state_.stored.reset();
    }

private:
    BackendState& state_;
};

class FakeDeviceIDs final : public SecureChannelV1DeviceIDs {
public:
    explicit FakeDeviceIDs(IDsState& state) : state_(state) {}
    std::string current() override { return state_.current; }
    std::string regenerate() override {
        state_.current = "mac-regenerated-" + std::to_string(++state_.regenerations);
        return state_.current;
    }
    std::optional<std::string> recordedFingerprint() override { return state_.recorded; }
    void recordFingerprint(const std::string& fingerprint) override {
        if (state_.failRecording) {
            throw std::runtime_error("marker not writable");
        }
        state_.recorded = fingerprint;
    }

private:
    IDsState& state_;
};

class SecureChannelIdentityStoreTest : public ::testing::Test {
protected:
    BackendState backend;
    IDsState ids;
    SecureChannelV1IdentityStore store{std::make_unique<FakeBackend>(backend),
                                       std::make_unique<FakeDeviceIDs>(ids)};

    SecureChannelV1StoredIdentity stored() const {
        return SecureChannelV1StoredIdentity::decode(*backend.stored);
    }
    void storeRaw(std::string_view json) { backend.stored = bytesOf(json); }
    // A valid stored key for `deviceID`; returns its fingerprint.
    std::string storeValidKey(const std::string& deviceID) {
        const auto key = platform::P256PrivateKey::generate();
        backend.stored = bytesOf(SecureChannelV1StoredIdentity{deviceID, key.rawScalar()}.encode());
        return SecureChannelV1Identity::fingerprint(key.publicKey().x963Representation());
    }
    // What the store holds must agree with what it answered.
    void expectConsistent(const SecureChannelV1LocalIdentity& identity) {
        ASSERT_TRUE(backend.stored);
        EXPECT_EQ(stored().deviceID, identity.deviceID);
        EXPECT_EQ(ids.current, identity.deviceID);
        EXPECT_EQ(ids.recorded, identity.fingerprint);
        const auto key = platform::P256PrivateKey::fromRawScalar(stored().privateKey);
        EXPECT_EQ(SecureChannelV1Identity::fingerprint(key.publicKey().x963Representation()),
                  identity.fingerprint);
        EXPECT_EQ(identity.signer.publicKey(), key.publicKey().x963Representation());
    }
};

TEST_F(SecureChannelIdentityStoreTest, FirstStartCreatesAndRecordsThenLoadsTheSameKey) {
    const auto first = store.loadOrCreate();
    EXPECT_FALSE(first.regenerated);
    EXPECT_EQ(first.deviceID, "mac-first");
    EXPECT_EQ(first.keyStorage, "software");
    EXPECT_EQ(first.fingerprint.size(), 43u);
    expectConsistent(first);
    EXPECT_EQ(backend.saves, 1);

    const auto second = store.loadOrCreate();
    EXPECT_FALSE(second.regenerated);
    EXPECT_EQ(second.fingerprint, first.fingerprint);
    EXPECT_EQ(second.deviceID, first.deviceID);
    EXPECT_EQ(backend.saves, 1);
    EXPECT_EQ(ids.regenerations, 0);

    // The signer signs as the stored key.
    const Bytes message = bytesOf("transcript");
    EXPECT_TRUE(
        SecureChannelV1Identity::verify(second.signer.sign(message), message, second.signer.publicKey()));
}

TEST_F(SecureChannelIdentityStoreTest, LostKeyWithRecordedFingerprintGetsNewIdentifierWithoutDelete) {
    ids.recorded = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
    const auto identity = store.loadOrCreate();
    EXPECT_TRUE(identity.regenerated);
    EXPECT_EQ(identity.deviceID, "mac-regenerated-1");
    EXPECT_EQ(backend.removes, 0);
    expectConsistent(identity);
}

TEST_F(SecureChannelIdentityStoreTest, UnusableStoredDataIsDeletedAndReplacedWithNewIdentifier) {
    const std::string zeros = platform::base64Encode(Bytes(32, 0));
    const std::string short31 = platform::base64Encode(Bytes(31, 7));
    const std::string order = platform::base64Encode(Bytes{
        0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
        0xBC, 0xE6, 0xFA, 0xAD, 0xA7, 0x17, 0x9E, 0x84, 0xF3, 0xB9, 0xCA, 0xC2, 0xFC, 0x63, 0x25, 0x51});
    const std::vector<std::string> cases = {
        "not json",
        R"({"deviceID":"mac-first"})",
        R"({"deviceID":"mac-first","privateKey":"%%%"})",
        R"({"deviceID":"mac-first","privateKey":")" + short31 + "\"}",
        R"({"deviceID":"mac-first","privateKey":")" + zeros + "\"}",
        R"({"deviceID":"mac-first","privateKey":")" + order + "\"}", // the group order itself
        R"({"deviceID":7,"privateKey":")" + zeros + "\"}",
    };
    for (const auto& json : cases) {
        SCOPED_TRACE(json);
        backend = {};
        ids = {};
        storeRaw(json);
        const auto identity = store.loadOrCreate();
        EXPECT_TRUE(identity.regenerated);
        EXPECT_EQ(backend.removes, 1);
        EXPECT_EQ(identity.deviceID, "mac-regenerated-1");
        expectConsistent(identity);
    }
}

TEST_F(SecureChannelIdentityStoreTest, FingerprintMismatchReplacesKeyAndIdentifier) {
    for (const std::string recorded : {"unreadable-marker", "not a fingerprint"}) {
        SCOPED_TRACE(recorded);
        backend = {};
        ids = {};
        const std::string oldFingerprint = storeValidKey("mac-first");
        ids.recorded = recorded;
        const auto identity = store.loadOrCreate();
        EXPECT_TRUE(identity.regenerated);
        EXPECT_EQ(backend.removes, 1);
        EXPECT_EQ(identity.deviceID, "mac-regenerated-1");
        EXPECT_NE(identity.fingerprint, oldFingerprint);
        expectConsistent(identity);
    }
}

TEST_F(SecureChannelIdentityStoreTest, ChangedDeviceIdentifierReplacesKeyWithoutRegenerating) {
    ids.recorded = storeValidKey("mac-first");
    ids.current = "mac-other";
    const auto identity = store.loadOrCreate();
    EXPECT_TRUE(identity.regenerated);
    EXPECT_EQ(identity.deviceID, "mac-other");
    EXPECT_EQ(ids.regenerations, 0);
    EXPECT_EQ(backend.removes, 1);
    expectConsistent(identity);
}

TEST_F(SecureChannelIdentityStoreTest, ValidKeyWithoutRecordedFingerprintIsKeptAndRecorded) {
    const std::string fingerprint = storeValidKey("mac-first");
    const auto identity = store.loadOrCreate();
    EXPECT_FALSE(identity.regenerated);
    EXPECT_EQ(identity.fingerprint, fingerprint);
    EXPECT_EQ(ids.recorded, fingerprint);
    EXPECT_EQ(backend.saves, 0);
}

TEST_F(SecureChannelIdentityStoreTest, FailedRecordingReachesCallerButKeyStaysSaved) {
    ids.failRecording = true;
    EXPECT_THROW(store.loadOrCreate(), std::runtime_error);
    EXPECT_EQ(backend.saves, 1);
    ASSERT_TRUE(backend.stored);
    EXPECT_EQ(stored().deviceID, "mac-first");

    // The next load keeps that key and records it.
    ids.failRecording = false;
    const auto identity = store.loadOrCreate();
    EXPECT_FALSE(identity.regenerated);
    expectConsistent(identity);
}

TEST_F(SecureChannelIdentityStoreTest, EveryGeneratedKeyIsCompactRepresentable) {
    for (int i = 0; i < 16; ++i) {
        backend = {};
        ids = {};
        store.loadOrCreate();
        const auto key = platform::P256PrivateKey::fromRawScalar(stored().privateKey);
        EXPECT_TRUE(key.publicKey().isCompactRepresentable());
        EXPECT_EQ(stored().privateKey.size(), 32u);
    }
}

TEST(SecureChannelStoredIdentity, ReadsAnyOrderAndIgnoresUnknownKeys) {
    const std::string key = platform::base64Encode(Bytes(32, 1));
    const auto identity = SecureChannelV1StoredIdentity::decode(
        bytesOf(R"( { "extra": [1], "privateKey": ")" + key + R"(", "deviceID": "mac-x" } )"));
    EXPECT_EQ(identity, (SecureChannelV1StoredIdentity{"mac-x", Bytes(32, 1)}));
    EXPECT_EQ(SecureChannelV1StoredIdentity::decode(bytesOf(identity.encode())), identity);
    EXPECT_EQ(platform::parseJsonObject(identity.encode()).begin().key(), "deviceID");
}

} // namespace
} // namespace secure_channel_identity_store_tests
} // namespace quandrel
