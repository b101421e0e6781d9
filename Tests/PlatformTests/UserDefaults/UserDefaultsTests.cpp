#include "Platform/Bundle/Bundle.hpp"
#include "Platform/Files/Files.hpp"
#include "Platform/UserDefaults/UserDefaults.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace quandrel::platform {
namespace user_defaults_tests {
namespace {

TEST(UserDefaults, KeepsTypedValuesAndSeesAnotherWritersKeys) {
    testing::TemporaryFolder folder;
    const auto file = folder.path() / "group" / "defaults.json";
    UserDefaults first(file);
    UserDefaults second(file); // another writer of the same domain
    first.set("flag", true);
    first.setData("blob", Bytes{0, 1, 2, 255});
    second.set("text", "a/b");
    EXPECT_TRUE(second.boolValue("flag"));
    EXPECT_EQ(second.data("blob"), (Bytes{0, 1, 2, 255}));
    EXPECT_EQ(first.string("text"), "a/b");
    EXPECT_FALSE(first.data("text"));      // text is no data
    EXPECT_FALSE(first.boolValue("text")); // nor a Boolean
    EXPECT_FALSE(first.object("missing"));
    second.remove("flag");
    EXPECT_FALSE(first.boolValue("flag"));
    EXPECT_EQ(first.dictionaryRepresentation().size(), 2u);

    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(file.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(UserDefaults, AnUnreadableFileIsReadAsEmptyAndNeverOverwritten) {
    testing::TemporaryFolder folder;
    const auto file = folder.path() / "defaults.json";
    writeFileAtomically(file, bytesOf("[1, 2]"));
    UserDefaults defaults(file);
    EXPECT_EQ(defaults.dictionaryRepresentation(), Json::object());
    try {
        defaults.set("key", 1);
        ADD_FAILURE() << "a write over an unreadable file must fail";
    } catch (const UserDefaultsError& error) {
        EXPECT_EQ(error, UserDefaultsError::unreadable(file));
    }
    EXPECT_EQ(stringOf(readFile(file)), "[1, 2]");
}

TEST(UserDefaults, SuiteFilesLiveInTheDataFolderUnderAPlainName) {
    testing::TemporaryFolder folder;
    testing::ScopedEnvironment environment;
    environment.set("XDG_DATA_HOME", folder.path().c_str());
    EXPECT_EQ(UserDefaults::suiteFile("group.example"),
              folder.path() / "Quandrel" / "group.example" / "defaults.json");
    for (const char* bad : {"", ".", "..", "a/b"}) {
        EXPECT_THROW((void)UserDefaults::suiteFile(bad), UserDefaultsError) << bad;
    }
}

TEST(UserDefaults, StandardFileFollowsTheConfigFolder) {
    testing::TemporaryFolder folder;
    testing::ScopedEnvironment environment;
    environment.set("XDG_CONFIG_HOME", folder.path().c_str());
    EXPECT_EQ(UserDefaults::standardFile(), folder.path() / "Quandrel" / "defaults.json");
}

TEST(BundleInfo, ObjectOrEmpty) {
    testing::TemporaryFolder folder;
    const auto path = folder.path() / BundleInfo::fileName;
    const auto writeText = [&](std::string_view text) {
        writeFileAtomically(path, ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    };
    EXPECT_EQ(BundleInfo::atPath(path).info(), Json::object());
    writeText("\"1.2.3\"");
    EXPECT_EQ(BundleInfo::atPath(path).info(), Json::object());
    writeText("{\"CFBundleVersion\": \"42\"}");
    EXPECT_EQ(BundleInfo::atPath(path).info().at("CFBundleVersion"), "42");
    EXPECT_TRUE(BundleInfo::main().info().is_object());
}

} // namespace
} // namespace user_defaults_tests
} // namespace quandrel::platform
