#include "Platform/Dates/ReferenceDate.hpp"
#include "Platform/Files/Files.hpp"
#include "Platform/Keychain/Keychain.hpp"
#include "Platform/Text/Collation.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sys/stat.h>

namespace quandrel::platform {
namespace keychain_tests {
namespace {

namespace fs = std::filesystem;
namespace Status = KeychainStatusCode;

mode_t modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

const KeychainItemAttributes attributes{KeychainAccessibility::afterFirstUnlockThisDeviceOnly, false};

class FileKeychainTest : public ::testing::Test {
protected:
    testing::TemporaryFolder folder;
    fs::path root = folder.path() / "Keychain";
    std::shared_ptr<Keychain> keychain = makeFileKeychain(root);

    Bytes read(const std::string& account) {
        Bytes data;
        EXPECT_EQ(keychain->copyData({"svc", account, false}, data), Status::success) << account;
        return data;
    }
    std::vector<fs::path> allFiles() {
        std::vector<fs::path> files;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            files.push_back(entry.path());
        }
        return files;
    }
};

TEST_F(FileKeychainTest, ItemsFollowTheKeychainStatuses) {
    Bytes data;
    std::vector<KeychainItemSummary> items;
    EXPECT_EQ(keychain->copyData({"svc", "a"}, data), Status::itemNotFound);
    EXPECT_EQ(keychain->copyItems({"svc", ""}, items), Status::itemNotFound);
    EXPECT_EQ(keychain->update({"svc", "a"}, bytesOf("x"), attributes), Status::itemNotFound);
    EXPECT_EQ(keychain->remove({"svc", "a"}), Status::itemNotFound);

    EXPECT_EQ(keychain->add({"svc", "a"}, bytesOf("one"), attributes), Status::success);
    EXPECT_EQ(keychain->add({"svc", "a"}, bytesOf("two"), attributes), Status::duplicateItem);
    EXPECT_EQ(read("a"), bytesOf("one"));
    EXPECT_EQ(keychain->update({"svc", "a"}, Bytes{0, 1, 255}, attributes), Status::success);
    EXPECT_EQ(read("a"), (Bytes{0, 1, 255}));
    EXPECT_EQ(keychain->add({"other", "a"}, bytesOf("elsewhere"), {}), Status::success);

    ASSERT_EQ(keychain->copyItems({"svc", ""}, items), Status::success);
    EXPECT_EQ(items, (std::vector<KeychainItemSummary>{{"a", attributes}}));

    EXPECT_EQ(keychain->remove({"svc", "a"}), Status::success);
    EXPECT_EQ(keychain->copyData({"svc", "a"}, data), Status::itemNotFound);
    EXPECT_EQ(keychain->copyData({"other", "a"}, data), Status::success);
}

TEST_F(FileKeychainTest, SecretsArePrivateFromTheFirstByte) {
    const mode_t previous = ::umask(0); // a permissive umask must not widen anything
    ASSERT_EQ(keychain->add({"svc", "a"}, bytesOf("secret"), attributes), Status::success);
    ASSERT_EQ(keychain->update({"svc", "a"}, bytesOf("secret 2"), attributes), Status::success);
    ::umask(previous);
    for (const auto& path : allFiles()) {
        EXPECT_EQ(modeOf(path), fs::is_directory(path) ? 0700 : 0600) << path;
    }
    EXPECT_EQ(modeOf(root), 0700);

    // A folder of ours that was opened up is narrowed again on the next write.
    ASSERT_EQ(::chmod(root.c_str(), 0755), 0);
    ASSERT_EQ(keychain->update({"svc", "a"}, bytesOf("secret 3"), attributes), Status::success);
    EXPECT_EQ(modeOf(root), 0700);
}

TEST_F(FileKeychainTest, AccountTextNeverBecomesAPath) {
    const std::vector<std::string> accounts = {"../../escape", "/etc/passwd",        ".hidden", "a/b", "é ü",
                                               "..",           std::string(150, 'x')};
    for (const auto& account : accounts) {
        ASSERT_EQ(keychain->add({"svc", account}, bytesOf(account), attributes), Status::success) << account;
    }
    for (const auto& path : allFiles()) {
        EXPECT_EQ(path.string().rfind(root.string(), 0), 0u) << path;
        EXPECT_EQ(path.parent_path().parent_path(), fs::is_directory(path) ? root.parent_path() : root)
            << path;
    }
    std::vector<KeychainItemSummary> items;
    ASSERT_EQ(keychain->copyItems({"svc", ""}, items), Status::success);
    EXPECT_EQ(items.size(), accounts.size());
    for (const auto& account : accounts) {
        EXPECT_EQ(read(account), bytesOf(account));
    }
}

TEST_F(FileKeychainTest, UnusableNamesAreRefused) {
    Bytes data;
    for (const auto& name :
         {std::string(), std::string("a\0b", 3), std::string("tab\there"), std::string("del\x7f"),
          std::string("c1\xc2\x9f"), std::string("bad\xff"), std::string(151, 'x')}) {
        EXPECT_EQ(keychain->add({"svc", name}, bytesOf("x"), attributes), Status::invalidParameter);
        EXPECT_EQ(keychain->copyData({"svc", name}, data), Status::invalidParameter);
        EXPECT_EQ(keychain->remove({name, "a"}), Status::invalidParameter);
    }
    EXPECT_FALSE(fs::exists(root));
}

TEST_F(FileKeychainTest, AnUnreadableItemIsListedButOnlyItsReadFails) {
    ASSERT_EQ(keychain->add({"svc", "good"}, bytesOf("ok"), attributes), Status::success);
    ASSERT_EQ(keychain->add({"svc", "bad"}, bytesOf("ok"), attributes), Status::success);
    for (const auto& path : allFiles()) {
        if (fs::is_regular_file(path) &&
            stringOf(readFile(path)).find(R"("account":"bad")") != std::string::npos) {
            writeFileAtomically(path, bytesOf("{broken"), 0600);
        }
    }
    std::vector<KeychainItemSummary> items;
    ASSERT_EQ(keychain->copyItems({"svc", ""}, items), Status::success);
    EXPECT_EQ(items.size(), 2u);
    Bytes data;
    EXPECT_EQ(keychain->copyData({"svc", "bad"}, data), Status::decodeError);
    EXPECT_EQ(read("good"), bytesOf("ok"));
}

class KeychainSelectionTest : public ::testing::Test {
protected:
    testing::TemporaryFolder folder;
    fs::path keychainFolder = folder.path() / "Keychain";
    fs::path marker = keychainFolder / "backend.json";

    static bool reachable() { return true; }
    static bool unreachable() { return false; }
};

TEST_F(KeychainSelectionTest, TheFirstChoiceSticksWhateverTheKeyringDoesLater) {
    EXPECT_EQ(selectKeychainBackend(keychainFolder, reachable), KeychainBackendKind::secretService);
    EXPECT_EQ(modeOf(marker), 0600);
    EXPECT_EQ(modeOf(keychainFolder), 0700);
    // A keyring that is away for a while never moves the items to files.
    EXPECT_EQ(selectKeychainBackend(keychainFolder, unreachable), KeychainBackendKind::secretService);

    testing::TemporaryFolder other;
    EXPECT_EQ(selectKeychainBackend(other.path() / "K", unreachable), KeychainBackendKind::file);
    EXPECT_EQ(selectKeychainBackend(other.path() / "K", reachable), KeychainBackendKind::file);
}

TEST_F(KeychainSelectionTest, ItemsAlreadyInFilesKeepTheFileBackend) {
    ASSERT_EQ(makeFileKeychain(keychainFolder)->add({"svc", "a"}, bytesOf("x"), attributes), Status::success);
    EXPECT_EQ(selectKeychainBackend(keychainFolder, reachable), KeychainBackendKind::file);
}

TEST_F(KeychainSelectionTest, AnUnreadableChoiceFailsLoudlyAndStays) {
    createDirectories(keychainFolder);
    for (const std::string text : {"", "{}", R"({"backend":"cloud"})"}) {
        writeFileAtomically(marker, bytesOf(text), 0600);
        EXPECT_THROW(selectKeychainBackend(keychainFolder, reachable), KeychainSelectionError) << text;
        EXPECT_EQ(stringOf(readFile(marker)), text);
    }
}

TEST_F(KeychainSelectionTest, OpenUserKeychainUsesTheDataFolder) {
    folder.pointUserFoldersHere();
    createDirectories(folder.path() / "data" / "Quandrel" / "Keychain");
    writeFileAtomically(folder.path() / "data" / "Quandrel" / "Keychain" / "backend.json",
                        bytesOf(R"({"backend":"file"})"), 0600);
    EXPECT_EQ(userKeychainFolder(), folder.path() / "data" / "Quandrel" / "Keychain");
    EXPECT_EQ(openUserKeychain()->backendName(), "file");
}

TEST(KeychainStatusMessages, KnownStatusesHaveTextAndOthersNone) {
    EXPECT_TRUE(keychainStatusMessage(Status::itemNotFound));
    EXPECT_TRUE(keychainStatusMessage(Status::interactionNotAllowed));
    EXPECT_EQ(keychainStatusMessage(-1), std::nullopt);
}

TEST(ReferenceDate, StoredDatesRoundTripExactlyAtMicroseconds) {
    using namespace std::chrono;
    const std::vector<SystemTime> times = {
        SystemTime(seconds(978'307'200)),                    // the reference date itself
        SystemTime(microseconds(1'765'432'109'876'543)),     // now-ish with microseconds
        SystemTime(microseconds(-1'000'000'000'000'001)),    // before 1970
        SystemTime(microseconds(4'102'444'800'000'000 - 1)), // late 2099
    };
    for (const auto time : times) {
        const double seconds = secondsSinceReferenceDate(time);
        EXPECT_EQ(dateFromSecondsSinceReferenceDate(seconds), time) << seconds;
    }
    EXPECT_EQ(secondsSinceReferenceDate(SystemTime(seconds(978'307'201))), 1.0);
    EXPECT_EQ(storedDatePrecision(SystemTime(nanoseconds(1'499))), SystemTime(microseconds(1)));
    for (const double bad : {1e300, -1e300, std::numeric_limits<double>::infinity(), std::nan("")}) {
        EXPECT_EQ(dateFromSecondsSinceReferenceDate(bad), std::nullopt);
    }
}

TEST(Collation, IgnoresCaseButNotLetters) {
    const CaseInsensitiveCollator collator;
    EXPECT_EQ(collator.compare("ipad", "IPAD"), 0);
    EXPECT_TRUE(collator.less("beta", "Bravo"));
    EXPECT_TRUE(collator.less("alpha", "Beta"));
    EXPECT_TRUE(collator.less("Zeta", "zz"));
    EXPECT_NE(collator.compare("resume", "résumé"), 0);
    EXPECT_LT(localizedCaseInsensitiveCompare("a", "B"), 0);
}

} // namespace
} // namespace keychain_tests
} // namespace quandrel::platform
