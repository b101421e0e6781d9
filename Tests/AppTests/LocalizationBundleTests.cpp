#include "Platform/SystemLog/SystemLog.hpp"
#include "App/Text/LocalizationBundle.hpp"
#include "TestSupport/TestSupport.hpp"
#include "TextTableCheck.hpp"

#include <gtest/gtest.h>
#include <unicode/locid.h>

namespace quandrel {
namespace localization_bundle_tests {
namespace {

namespace fs = std::filesystem;

class DefaultLocale {
public:
    explicit DefaultLocale(const char* name) : saved_(icu::Locale::getDefault()) { set(name); }
    ~DefaultLocale() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(saved_, status);
    }
    void set(const char* name) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(name), status);
    }

private:
    icu::Locale saved_;
};

TEST(LocalizationBundle, ResourceDirectoryBundleBeatsTheExecutableFolders) {
    struct Case {
        bool resources;
        bool resourceBundle;
        bool executableBundle;
        std::string expected; // relative to the prefix
    };
    const std::string name(LocalizationBundle::bundleName);
    const std::vector<Case> cases = {
        {true, true, true, "share/quandrel/" + name},
        {true, false, true, "bin/" + name},
        {false, false, true, "bin/" + name},
        {true, false, false, "share/quandrel"},
        {false, false, false, "bin"},
    };
    for (const Case& c : cases) {
        testing::TemporaryFolder folder;
        const fs::path prefix = folder.path();
        fs::create_directories(prefix / "bin");
        if (c.resources) {
            fs::create_directories(prefix / "share" / "quandrel");
        }
        if (c.resourceBundle) {
            fs::create_directories(prefix / "share" / "quandrel" / name);
        }
        if (c.executableBundle) {
            fs::create_directories(prefix / "bin" / name);
        }
        EXPECT_EQ(LocalizationBundle::locate(prefix / "bin"), prefix / c.expected) << c.expected;
    }
}

TEST(LocalizationBundle, ChoosesTheTableForTheLanguage) {
    testing::TemporaryFolder folder;
    const fs::path bundle = folder.path() / "bundle";
    testing::writeTable(bundle, "zh-Hant", {{"Common.Cancel", "取消"}});
    testing::writeTable(bundle, "zh-Hans", {{"Common.Cancel", "取消 (简)"}});
    testing::writeTable(bundle, "de", {{"Common.Cancel", "Abbrechen"}});
    fs::create_directories(bundle / "fr"); // no table: not a language of the bundle
    EXPECT_EQ(LocalizationBundle::languages(bundle),
              (std::vector<std::string>{"de", "zh-Hans", "zh-Hant"}));

    struct Case {
        const char* locale;
        std::optional<std::string> language;
    };
    DefaultLocale locale("en_US");
    for (const Case& c : std::vector<Case>{{"zh_TW", "zh-Hant"},
                                           {"zh_HK", "zh-Hant"},
                                           {"zh_CN", "zh-Hans"},
                                           {"de_DE", "de"},
                                           {"fr_FR", std::nullopt},
                                           {"en_US_POSIX", std::nullopt}}) {
        locale.set(c.locale);
        const LocalizationTable table = LocalizationBundle::open(bundle);
        EXPECT_EQ(table.language, c.language) << c.locale;
        EXPECT_EQ(table.find("Common.Cancel") != nullptr, c.language.has_value()) << c.locale;
        EXPECT_EQ(table.find("Common.Back"), nullptr) << c.locale;
    }
    locale.set("de_DE");
    EXPECT_EQ(*LocalizationBundle::open(bundle).find("Common.Cancel"), "Abbrechen");

    // Simplified Chinese does not fall back to the traditional table.
    fs::remove_all(bundle / "zh-Hans");
    locale.set("zh_CN");
    EXPECT_EQ(LocalizationBundle::open(bundle).language, std::nullopt);
}

TEST(LocalizationBundle, AMalformedTableIsIgnoredWholeAndLogged) {
    testing::TemporaryFolder folder;
    const fs::path bundle = folder.path() / "bundle";
    DefaultLocale locale("de_DE");
    for (const std::string json :
         {R"({"Common.Cancel": "Abbrechen", "Common.Back": 3})",
          R"({"Common.Cancel": "Abbrechen", "Common.Cancel": "Nein"})", R"(["Common.Cancel", "Abbrechen"])",
          R"({"Common.Cancel": "Abb)", "", R"({"Common.Cancel": null})"}) {
        testing::writeRawTable(bundle, "de", json);
        platform::SystemLogCapture capture;
        const LocalizationTable table = LocalizationBundle::open(bundle);
        EXPECT_EQ(table.language, std::nullopt) << json;
        EXPECT_TRUE(table.entries.empty()) << json;
        EXPECT_EQ(capture.messages("localization").size(), 1u) << json;
    }
}

} // namespace
} // namespace localization_bundle_tests
} // namespace quandrel
