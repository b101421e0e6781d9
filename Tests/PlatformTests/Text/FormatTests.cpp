#include "Platform/Text/Format.hpp"
#include "Platform/Text/Locale.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>
#include <limits>
#include <unicode/locid.h>

namespace quandrel::platform {
namespace format_tests {
namespace {

using K = FormatPlaceholderKind;

TEST(InterfaceFormat, FillsTextsIntegersAndPositionsWithoutReadingArgumentsAsFormats) {
    struct Case {
        std::string format;
        std::vector<FormatArgument> arguments;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"Allow %@ to connect?", {std::string("Studio Tablet")}, "Allow Studio Tablet to connect?"},
        {"Allow %@ to connect?", {std::string("%@ %d %1$@")}, "Allow %@ %d %1$@ to connect?"},
        {"Step %1$d of %2$d", {std::int64_t{2}, std::int64_t{5}}, "Step 2 of 5"},
        {"%2$@ then %1$@", {std::string("first"), std::string("second")}, "second then first"},
        {"%d and %d",
         {std::int64_t{1000}, std::numeric_limits<std::int64_t>::min()},
         "1000 and -9223372036854775808"},
        {"100%% of %@", {std::string("it")}, "100% of it"},
        {"%1$@ FPS · %2$@×%3$@",
         {std::string("59.9"), std::string("1920"), std::string("1080")},
         "59.9 FPS · 1920×1080"},
        {"no placeholders", {}, "no placeholders"},
        {"%lld × %lld", {std::int64_t{1920}, std::int64_t{1080}}, "1920 × 1080"},
        {"%2$lld high, %1$lld wide", {std::int64_t{1920}, std::int64_t{1080}}, "1080 high, 1920 wide"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fillFormat(c.format, c.arguments), c.expected) << c.format;
    }
}

TEST(InterfaceFormat, IntegersIgnoreTheProcessLocale) {
    testing::TemporaryFolder folder;
    testing::CommaDecimalLocale comma(folder.path());
    ASSERT_TRUE(comma.active()) << "localedef could not build a comma-decimal locale";
    const std::vector<FormatArgument> arguments = {std::int64_t{1000},
                                                   std::numeric_limits<std::int64_t>::min()};
    EXPECT_EQ(fillFormat("%d|%d", arguments), "1000|-9223372036854775808");
}

TEST(InterfaceFormat, PlaceholdersAreSortedPlacesAndAnythingElseIsRefused) {
    using Places = std::vector<FormatPlaceholder>;
    EXPECT_EQ(formatPlaceholders("plain"), Places{});
    EXPECT_EQ(formatPlaceholders("%@ %d"), (Places{{1, K::text}, {2, K::integer}}));
    EXPECT_EQ(formatPlaceholders("%2$d %1$@ %1$@"), (Places{{1, K::text}, {2, K::integer}}));
    EXPECT_EQ(formatPlaceholders("%@/downloads"), formatPlaceholders("%1$@/downloads"));
    for (const char* refused :
         {"%s", "%n", "%", "trailing %", "%1$@ %@", "%@ %2$@", "%0$@", "%1$@ %1$d", "%1@", "%ld", "%ll", "%ll@", "%lu",
          "%99$@"}) {
        EXPECT_EQ(formatPlaceholders(refused), std::nullopt) << refused;
        EXPECT_EQ(fillFormat(refused, std::vector<FormatArgument>(99, std::string("x"))), std::nullopt)
            << refused;
    }
}

TEST(InterfaceFormat, FillingRefusesMissingOrMistypedArguments) {
    EXPECT_EQ(fillFormat("%@ %@", std::vector<FormatArgument>{std::string("one")}), std::nullopt);
    EXPECT_EQ(fillFormat("%d", std::vector<FormatArgument>{std::string("one")}), std::nullopt);
    EXPECT_EQ(fillFormat("%@", std::vector<FormatArgument>{std::int64_t{1}}), std::nullopt);
}

TEST(InterfaceFormat, ATranslationIsUsedOnlyWithTheEnglishPlaceholders) {
    const std::string english = "Could not open the browser. Open %@/downloads or try again.";
    const std::string origin = "https://portal.example";
    const std::string expectedEnglish =
        "Could not open the browser. Open https://portal.example/downloads or try again.";
    struct Case {
        std::string translated;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"Öffne %@/downloads.", "Öffne https://portal.example/downloads."},
        {"Öffne %1$@/downloads.", "Öffne https://portal.example/downloads."},
        {"%@ %@", expectedEnglish},
        {"%s", expectedEnglish},
        {"%n", expectedEnglish},
        {"%d", expectedEnglish},
        {"no placeholder", expectedEnglish},
        {english, expectedEnglish},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fillTranslatedFormat(c.translated, english, {origin}), c.expected) << c.translated;
    }
    // A 64-bit integer format takes integers only: a translation that reads one as a text is not used.
    EXPECT_EQ(fillTranslatedFormat("%@ × %lld", "%lld × %lld", {std::int64_t{1920}, std::int64_t{1080}}),
              "1920 × 1080");
    EXPECT_EQ(fillTranslatedFormat("%2$lld x %1$lld", "%lld × %lld", {std::int64_t{1920}, std::int64_t{1080}}),
              "1080 x 1920");
    // An English format that cannot be filled comes back as it is rather than failing.
    EXPECT_EQ(fillTranslatedFormat("%@", "%@ and %@", {origin}), "%@ and %@");
}

class DefaultLocaleGuard {
public:
    DefaultLocaleGuard() : saved_(icu::Locale::getDefault()) {}
    ~DefaultLocaleGuard() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(saved_, status);
    }

private:
    icu::Locale saved_;
};

TEST(LanguageMatch, PicksTheBundleLanguageForTheDefaultLocaleWithEnglishAsDefault) {
    DefaultLocaleGuard guard;
    const std::vector<std::string> all = {"de", "zh-Hans", "zh-Hant"};
    const std::vector<std::string> traditionalOnly = {"zh-Hant"};
    struct Case {
        const char* locale;
        const std::vector<std::string>* available;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"zh_TW", &all, "zh-Hant"},
        {"zh_HK", &all, "zh-Hant"},
        {"zh_CN", &all, "zh-Hans"},
        {"zh_CN", &traditionalOnly, std::nullopt},
        {"de_AT", &all, "de"},
        {"fr_FR", &all, std::nullopt},
        {"en_US_POSIX", &all, std::nullopt},
        {"en_GB", &all, std::nullopt},
    };
    for (const Case& c : cases) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(c.locale), status);
        ASSERT_TRUE(U_SUCCESS(status));
        EXPECT_EQ(bestAvailableLanguage(*c.available), c.expected) << c.locale;
    }
}

} // namespace
} // namespace format_tests
} // namespace quandrel::platform
