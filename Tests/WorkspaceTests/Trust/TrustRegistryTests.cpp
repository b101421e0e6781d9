#include "Platform/Keychain/InMemoryKeychain.hpp"
#include "Workspace/Trust/TrustRegistry.hpp"

#include <gtest/gtest.h>

namespace quandrel {
namespace trust_registry_tests {
namespace {

using platform::InMemoryKeychain;
using Operation = InMemoryKeychain::Operation;
namespace Status = platform::KeychainStatusCode;
using TimePoint = std::chrono::system_clock::time_point;

constexpr const char* service = KeychainTrustedDeviceStore::defaultService;
const std::string fingerprintA(43, 'A');
const std::string fingerprintB = std::string(42, 'b') + "_";

TimePoint at(std::int64_t unixSeconds) {
    return TimePoint(std::chrono::seconds(unixSeconds));
}

class TrustRegistryTest : public ::testing::Test {
protected:
    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
    TrustRegistry registry{std::make_shared<KeychainTrustedDeviceStore>(keychain)};
    WorkspacePeer ipad{"ipad-1", "Ana's iPad", WorkspacePlatform::iPadOS};

    TrustedDevice trustIpad(std::string_view key = "K", TimePoint when = at(1'765'000'000)) {
        return registry.trust(ipad, key, {"workspace.client"}, when, fingerprintA);
    }
    std::size_t count(Operation operation) {
        std::size_t n = 0;
        for (const auto& call : keychain->calls()) {
            n += call.operation == operation ? 1 : 0;
        }
        return n;
    }
    void failOn(Operation operation, platform::KeychainStatus status) {
        keychain->setInterceptor(
            [=](const InMemoryKeychain::Call& call) -> std::optional<platform::KeychainStatus> {
                if (call.operation == operation) {
                    return status;
                }
                return std::nullopt;
            });
    }
};

TEST_F(TrustRegistryTest, EmptyStoreIsReadOnceAndKnowsNobody) {
    EXPECT_EQ(registry.match("ipad-1", "K"), TrustMatch::unpaired());
    EXPECT_TRUE(registry.listActive().empty());
    EXPECT_EQ(registry.pinnedIdentityFingerprint("ipad-1"), std::nullopt);
    EXPECT_EQ(count(Operation::copyItems), 1u);
}

TEST_F(TrustRegistryTest, MatchComparesBindingKeyAndFingerprintExactly) {
    const auto stored = trustIpad();
    EXPECT_EQ(registry.match("ipad-1", "K"), TrustMatch::trusted(stored));
    EXPECT_EQ(registry.match("ipad-1", "K", fingerprintA), TrustMatch::trusted(stored));
    EXPECT_EQ(registry.match("ipad-1", "K "), TrustMatch::identityChanged(stored));
    EXPECT_EQ(registry.match("ipad-1", "other"), TrustMatch::identityChanged(stored));
    EXPECT_EQ(registry.match("ipad-1", "K", fingerprintB), TrustMatch::identityChanged(stored));
    EXPECT_EQ(registry.match("IPAD-1", "K"), TrustMatch::unpaired());
    EXPECT_EQ(registry.pinnedIdentityFingerprint("ipad-1"), fingerprintA);
    // Lookups after the first load never touch the keychain.
    EXPECT_EQ(count(Operation::copyItems), 1u);
    EXPECT_EQ(count(Operation::copyData), 0u);
}

TEST_F(TrustRegistryTest, TrustNormalisesCapabilitiesAndBindingKey) {
    const auto stored =
        registry.trust(ipad, "  K\n", {" screen.host ", "screen.host", "clipboard.receive"},
                       at(1'765'000'000) + std::chrono::nanoseconds(123'456'789), fingerprintA);
    EXPECT_EQ(stored.bindingKey, "K");
    EXPECT_EQ(stored.capabilities, (std::vector<std::string>{"clipboard.receive", "screen.host"}));
    EXPECT_EQ(stored.displayName, "Ana's iPad");
    EXPECT_EQ(stored.platform, WorkspacePlatform::iPadOS);
    EXPECT_EQ(stored.revokedAt, std::nullopt);
    EXPECT_EQ(stored.identityFingerprint, fingerprintA);
    // The cache holds what a fresh registry reads back from the store, date included.
    TrustRegistry reloaded(std::make_shared<KeychainTrustedDeviceStore>(keychain));
    EXPECT_EQ(reloaded.active("ipad-1"), stored);
    EXPECT_EQ(registry.active("ipad-1"), stored);
}

TEST_F(TrustRegistryTest, TrustRefusesInvalidRecordsBeforeTouchingTheStore) {
    struct Case {
        std::string bindingKey;
        std::vector<std::string> capabilities;
        std::string fingerprint;
    };
    const std::vector<Case> cases = {
        {" \n", {"workspace.client"}, fingerprintA},
        {"K", {}, fingerprintA},
        {"K", {"workspace.client", "  "}, fingerprintA},
        {"K", {"workspace.client"}, ""},
        {"K", {"workspace.client"}, std::string(42, 'A')},
        {"K", {"workspace.client"}, std::string(42, 'A') + "+"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bindingKey + "|" + c.fingerprint);
        try {
            registry.trust(ipad, c.bindingKey, c.capabilities, at(1), c.fingerprint);
            ADD_FAILURE() << "trusted";
        } catch (const TrustStoreError& error) {
            EXPECT_EQ(error, TrustStoreError::invalidRecord());
        }
    }
    EXPECT_TRUE(keychain->calls().empty());
}

TEST_F(TrustRegistryTest, RevokeMarksTheRecordOnceAndTrustRestoresIt) {
    trustIpad();
    EXPECT_TRUE(registry.revoke("ipad-1", at(1'766'000'000)));
    EXPECT_EQ(registry.active("ipad-1"), std::nullopt);
    EXPECT_EQ(registry.match("ipad-1", "K"), TrustMatch::unpaired());
    EXPECT_EQ(registry.pinnedIdentityFingerprint("ipad-1"), std::nullopt);
    EXPECT_TRUE(registry.listActive().empty());
    const auto kept = KeychainTrustedDeviceStore(keychain).load("ipad-1");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->revokedAt, at(1'766'000'000));

    const auto writes = count(Operation::update) + count(Operation::add);
    EXPECT_FALSE(registry.revoke("ipad-1", at(1'767'000'000)));
    EXPECT_FALSE(registry.revoke("never-paired", at(1'767'000'000)));
    EXPECT_EQ(count(Operation::update) + count(Operation::add), writes);

    const auto again = trustIpad("K2", at(1'768'000'000));
    EXPECT_EQ(registry.active("ipad-1"), again);
    EXPECT_EQ(again.pairedAt, at(1'768'000'000));
}

TEST_F(TrustRegistryTest, RecordsWithoutFingerprintCountAsNotPaired) {
    keychain->put(service, "pc-1",
                  bytesOf(R"({"deviceID":"pc-1","displayName":"PC","platform":"windows","bindingKey":"K",)"
                          R"("capabilities":["workspace.client"],"pairedAt":700000000})"));
    EXPECT_EQ(registry.match("pc-1", "K"), TrustMatch::unpaired());
    EXPECT_EQ(registry.pinnedIdentityFingerprint("pc-1"), std::nullopt);
    EXPECT_TRUE(registry.listActive().empty());
    EXPECT_FALSE(registry.revoke("pc-1", at(1)));

    // Pairing once more ties it to its key.
    registry.trust(WorkspacePeer("pc-1", "PC", WorkspacePlatform::windows), "K", {"workspace.client"},
                   at(2), fingerprintB);
    EXPECT_EQ(registry.match("pc-1", "K").kind, TrustMatch::Kind::trusted);
    EXPECT_EQ(registry.pinnedIdentityFingerprint("pc-1"), fingerprintB);
}

TEST_F(TrustRegistryTest, ListActiveSortsByNameIgnoringCase) {
    for (const auto& [id, name] : std::vector<std::pair<std::string, std::string>>{
             {"d1", "charlie"}, {"d2", "Bravo"}, {"d3", "alpha"}, {"d4", "Delta"}, {"d5", "beta"}}) {
        registry.trust(WorkspacePeer(id, name, WorkspacePlatform::android), "K", {"workspace.client"},
                       at(1), fingerprintA);
    }
    registry.revoke("d4", at(2));
    std::vector<std::string> names;
    for (const auto& r : registry.listActive()) {
        names.push_back(r.displayName);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "beta", "Bravo", "charlie"}));
}

TEST_F(TrustRegistryTest, FailedLoadFailsEveryOperationAndIsRetried) {
    trustIpad(); // stored through another registry's eyes below
    TrustRegistry fresh(std::make_shared<KeychainTrustedDeviceStore>(keychain));
    failOn(Operation::copyItems, Status::notAvailable);
    const auto expected = TrustStoreError::keychain(Status::notAvailable);
    for (const auto& call : std::vector<std::function<void()>>{
             [&] { fresh.prepare(false); }, [&] { fresh.active("ipad-1"); },
             [&] { fresh.match("ipad-1", "K"); }, [&] { fresh.listActive(); },
             [&] { fresh.revoke("ipad-1", at(1)); },
             [&] { fresh.trust(ipad, "K", {"workspace.client"}, at(1), fingerprintA); }}) {
        try {
            call();
            ADD_FAILURE() << "succeeded";
        } catch (const TrustStoreError& error) {
            EXPECT_EQ(error, expected);
        }
    }
    keychain->setInterceptor(nullptr);
    EXPECT_EQ(fresh.match("ipad-1", "K").kind, TrustMatch::Kind::trusted);
}

TEST_F(TrustRegistryTest, FailedSaveLeavesTheCacheAsItWas) {
    const auto before = trustIpad("K");
    failOn(Operation::update, Status::interactionNotAllowed);
    EXPECT_THROW(trustIpad("K2"), TrustStoreError);
    EXPECT_THROW(registry.revoke("ipad-1", at(2)), TrustStoreError);
    EXPECT_EQ(registry.active("ipad-1"), before);
}

} // namespace
} // namespace trust_registry_tests
} // namespace quandrel
