#include "Platform/Text/Characters.hpp"

#include <gtest/gtest.h>

namespace characters_tests {
namespace {

namespace platform = quandrel::platform;

namespace {
const std::string eAcuteDecomposed = "e\xCC\x81"; // e + combining acute accent
const std::string eAcuteComposed = "\xC3\xA9";
} // namespace

TEST(Characters, SplitsIntoUserPerceivedCharacters) {
    EXPECT_EQ(platform::characterCount(""), 0u);
    EXPECT_EQ(platform::characterCount("a\r\nb"), 3u);
    EXPECT_EQ(platform::characterCount(eAcuteDecomposed + "x"), 2u);
    EXPECT_EQ(platform::characterCount("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"), 1u); // one flag, two scalars
    const std::string text = "a" + eAcuteDecomposed + "\xFF";
    const auto parts = platform::splitCharacters(text);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[1], eAcuteDecomposed);
    EXPECT_EQ(parts[2], "\xFF");
}

TEST(Characters, TestsUnicodePropertiesOfTheCharacter) {
    struct Case {
        std::string character;
        bool letter, number, lower;
    };
    const std::vector<Case> cases{
        {"a", true, false, true},
        {"Z", true, false, false},
        {"7", false, true, false},
        {"\xD9\xA3", false, true, false},      // Arabic-Indic digit three
        {"\xC2\xBD", false, true, false},      // vulgar fraction one half
        {"\xE2\x85\xA8", true, true, false},   // Roman numeral nine: a letter-number
        {"\xCE\xB2", true, false, true},       // Greek small beta
        {eAcuteDecomposed, true, false, true}, // judged as a whole
        {"_", false, false, false},
        {".", false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::isLetter(c.character), c.letter) << c.character;
        EXPECT_EQ(platform::isNumber(c.character), c.number) << c.character;
        EXPECT_EQ(platform::isLowercase(c.character), c.lower) << c.character;
    }
}

TEST(Characters, ComparesUnderCanonicalEquivalence) {
    EXPECT_TRUE(platform::canonicallyEquivalent("session-1", "session-1"));
    EXPECT_FALSE(platform::canonicallyEquivalent("session-1", "Session-1"));
    EXPECT_TRUE(platform::canonicallyEquivalent("caf" + eAcuteComposed, "caf" + eAcuteDecomposed));
    EXPECT_FALSE(platform::canonicallyEquivalent("a\xFF", "a\xFE"));
}

} // namespace
} // namespace characters_tests
