#include "Platform/Bundle/Bundle.hpp"
#include "Platform/Files/Files.hpp"
#include "Platform/UserDefaults/UserDefaults.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

namespace quandrel::platform {
namespace {

void writeText(const std::filesystem::path& path, std::string_view text) {
    writeFileAtomically(path, ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

TEST(UserDefaults, ValuesSurviveANewStoreAndTypesAreKept) {
    testing::TemporaryFolder folder;
    const auto path = folder.path() / "Quandrel" / "defaults.json";
    {
        UserDefaults defaults(path);
        defaults.setBool("enabled", true);
        defaults.setString("version", "v3");
        defaults.setString("gone", "soon");
        defaults.remove("gone");
    }
    UserDefaults reread(path);
    EXPECT_EQ(reread.boolValue("enabled"), true);
    EXPECT_EQ(reread.stringValue("version"), "v3");
    EXPECT_FALSE(reread.value("gone").has_value());
    // Another type than asked reads as absent.
    EXPECT_FALSE(reread.stringValue("enabled").has_value());
    EXPECT_FALSE(reread.boolValue("version").has_value());
}

TEST(UserDefaults, MalformedFileStartsEmptyAndIsReplacedAtTheFirstChange) {
    testing::TemporaryFolder folder;
    const auto path = folder.path() / "defaults.json";
    for (const std::string_view text : {"{\"enabled\": tru", "[true]", "{\"a\": 1, \"a\": 2}"}) {
        writeText(path, text);
        UserDefaults defaults(path);
        EXPECT_FALSE(defaults.value("enabled").has_value()) << text;
        defaults.setBool("enabled", false);
        EXPECT_EQ(UserDefaults(path).boolValue("enabled"), false) << text;
    }
}

TEST(UserDefaults, StandardPathFollowsTheConfigFolder) {
    testing::TemporaryFolder folder;
    testing::ScopedEnvironment environment;
    environment.set("XDG_CONFIG_HOME", folder.path().c_str());
    EXPECT_EQ(UserDefaults::standardPath(), folder.path() / "Quandrel" / "defaults.json");
}

TEST(BundleInfo, ObjectOrEmpty) {
    testing::TemporaryFolder folder;
    const auto path = folder.path() / BundleInfo::fileName;
    EXPECT_EQ(BundleInfo::atPath(path).info(), Json::object());
    writeText(path, "\"1.2.3\"");
    EXPECT_EQ(BundleInfo::atPath(path).info(), Json::object());
    writeText(path, "{\"CFBundleVersion\": \"42\"}");
    EXPECT_EQ(BundleInfo::atPath(path).info().at("CFBundleVersion"), "42");
    EXPECT_TRUE(BundleInfo::main().info().is_object());
}

} // namespace
} // namespace quandrel::platform
