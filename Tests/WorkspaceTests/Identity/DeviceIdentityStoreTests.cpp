#include "Platform/Crypto/Base64.hpp"
#include "Platform/Files/Files.hpp"
#include "Platform/Json/Json.hpp"
#include "Workspace/Identity/DeviceIdentityStore.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <sys/stat.h>

namespace quandrel {
namespace device_identity_store_tests {
namespace {

namespace fs = std::filesystem;

mode_t modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

class DeviceIdentityStoreTest : public ::testing::Test {
protected:
    testing::TemporaryFolder folder;
    fs::path file = folder.path() / "Quandrel" / "MacUnifiedApp" / "device-identity.json";
    DeviceIdentityStore store{file};

    void write(std::string_view text) {
        platform::createDirectories(file.parent_path());
        platform::writeFileAtomically(file, bytesOf(text), 0600);
    }
    std::string validJson(std::string_view deviceID, std::string_view bindingKey) {
        return R"({"bindingKey":")" + std::string(bindingKey) + R"(","createdAt":700000000.25,"deviceID":")" +
               std::string(deviceID) + "\"}";
    }
};

TEST_F(DeviceIdentityStoreTest, FirstLoadCreatesPrivateFoldersAndFileInTheStoredForm) {
    const auto identity = store.loadOrCreate();
    EXPECT_TRUE(std::regex_match(
        identity.deviceID,
        std::regex("mac-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << identity.deviceID;
    EXPECT_EQ(identity.bindingKey.size(), 44u);
    EXPECT_EQ(platform::base64Decode(identity.bindingKey)->size(), 32u);
    EXPECT_EQ(modeOf(file), 0600);
    EXPECT_EQ(modeOf(file.parent_path()), 0700);
    EXPECT_EQ(modeOf(file.parent_path().parent_path()), 0700);

    // Pretty-printed, keys sorted, date as seconds since 2001.
    const std::string text = stringOf(platform::readFile(file));
    EXPECT_NE(text.find('\n'), std::string::npos);
    EXPECT_LT(text.find("\"bindingKey\""), text.find("\"createdAt\""));
    EXPECT_LT(text.find("\"createdAt\""), text.find("\"deviceID\""));
    const auto json = platform::parseJsonObject(text);
    const double seconds = json["createdAt"].get<double>();
    const double expected =
        std::chrono::duration<double>(identity.createdAt.time_since_epoch()).count() - 978307200.0;
    EXPECT_NEAR(seconds, expected, 1e-3);

    // The next load reads it back exactly, creation time included.
    EXPECT_EQ(store.loadOrCreate(), identity);
    EXPECT_EQ(DeviceIdentityStore(file).loadOrCreate(), identity);
}

TEST_F(DeviceIdentityStoreTest, LoadNarrowsAWidenedFileModeAndKeepsExtraKeys) {
    const std::string key = platform::base64Encode(Bytes(32, 9));
    write(R"({"extra":true,"bindingKey":")" + key + R"(","createdAt":-12.5,"deviceID":"mac-x"})");
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    const auto identity = store.loadOrCreate();
    EXPECT_EQ(identity.deviceID, "mac-x");
    EXPECT_EQ(identity.bindingKey, key);
    EXPECT_EQ(identity.createdAt,
              std::chrono::system_clock::time_point(std::chrono::microseconds(978307200000000 - 12500000)));
    EXPECT_EQ(modeOf(file), 0600);
}

TEST_F(DeviceIdentityStoreTest, InvalidIdentitiesAreRefusedAndLeftInPlace) {
    const std::string key = platform::base64Encode(Bytes(32, 1));
    const std::vector<std::string> invalid = {
        validJson("mac-", key),
        validJson("MAC-1234", key),
        validJson("pc-1234", key),
        validJson("mac-1", platform::base64Encode(Bytes(31, 1))),
        validJson("mac-1", platform::base64Encode(Bytes(33, 1))),
        validJson("mac-1", key.substr(0, 20) + "\\n" + key.substr(20)),
    };
    for (const auto& json : invalid) {
        SCOPED_TRACE(json);
        write(json);
        try {
            store.loadOrCreate();
            ADD_FAILURE() << "loaded";
        } catch (const DeviceIdentityStoreError& error) {
            EXPECT_EQ(error, DeviceIdentityStoreError::invalidPersistedIdentity());
        }
        EXPECT_EQ(stringOf(platform::readFile(file)), json);
    }
}

TEST_F(DeviceIdentityStoreTest, UndecodableFilesFailWithTheReadersErrorAndStay) {
    for (const std::string text : {"not json", R"({"bindingKey":"x","deviceID":"mac-1"})",
                                   R"({"bindingKey":"x","createdAt":1e300,"deviceID":"mac-1"})"}) {
        SCOPED_TRACE(text);
        write(text);
        EXPECT_THROW(store.loadOrCreate(), platform::JsonReadError);
        EXPECT_EQ(stringOf(platform::readFile(file)), text);
    }
}

TEST_F(DeviceIdentityStoreTest, RegenerateReplacesValidAndInvalidFiles) {
    const auto first = store.loadOrCreate();
    const auto second = store.regenerate();
    EXPECT_NE(second.deviceID, first.deviceID);
    EXPECT_NE(second.bindingKey, first.bindingKey);
    EXPECT_EQ(store.loadOrCreate(), second);

    write("garbage");
    const auto repaired = store.regenerate();
    EXPECT_EQ(store.loadOrCreate(), repaired);
}

TEST_F(DeviceIdentityStoreTest, RandomFailureWritesNothing) {
    struct Failing final : platform::RandomSource {
        void fill(std::span<std::uint8_t>) override { throw std::runtime_error("no entropy"); }
    } failing;
    DeviceIdentityStore broken(file, failing);
    EXPECT_THROW(broken.loadOrCreate(), DeviceIdentityStoreError);
    EXPECT_FALSE(platform::fileExists(file));
}

TEST(DeviceIdentityStoreDefault, LivesUnderTheDataFolder) {
    testing::TemporaryFolder folder;
    folder.pointUserFoldersHere();
    const auto store = DeviceIdentityStore::makeDefault();
    EXPECT_EQ(store->fileURL(),
              folder.path() / "data" / "Quandrel" / "MacUnifiedApp" / "device-identity.json");
    EXPECT_TRUE(fs::is_directory(folder.path() / "data"));
    EXPECT_FALSE(fs::exists(folder.path() / "data" / "Quandrel"));
}

} // namespace
} // namespace device_identity_store_tests
} // namespace quandrel
