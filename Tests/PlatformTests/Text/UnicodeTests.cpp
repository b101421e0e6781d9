#include "Platform/Process/Process.hpp"
#include "Platform/Text/Regex.hpp"
#include "Platform/Text/Unicode.hpp"

#include <gtest/gtest.h>

namespace unicode_tests {
namespace {

namespace platform = quandrel::platform;

TEST(Unicode, CaseMappingIsFullAndLocaleFree) {
    EXPECT_EQ(platform::uppercased("warning"), "WARNING");
    EXPECT_EQ(platform::uppercased("straße"), "STRASSE");
    EXPECT_EQ(platform::lowercased("Session_Token"), "session_token");
    EXPECT_EQ(platform::lowercased("İ"), "i\xCC\x87"); // root locale, not Turkish
}

TEST(Unicode, LowercasedContainment) {
    EXPECT_TRUE(platform::lowercasedContainsAny("Session_Token", {"secret", "token"}));
    EXPECT_TRUE(platform::lowercasedContainsAny("MONKEY", {"key"}));
    EXPECT_FALSE(platform::lowercasedContainsAny("reason_code", {"secret", "token", "key"}));
    EXPECT_TRUE(platform::lowercasedContainsAny("Über_KEY", {"key"}));
    EXPECT_TRUE(platform::lowercasedContainsAny(std::string(200, 'a') + "Key", {"key"}));
    EXPECT_FALSE(platform::lowercasedContainsAny("", {"key"}));
}

TEST(Unicode, RepairsInvalidUtf8WithReplacementCharacters) {
    EXPECT_EQ(platform::repairedUtf8("ok é"), "ok é");
    EXPECT_EQ(platform::repairedUtf8("a\xFF"
                                     "b"),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(platform::repairedUtf8("\xC3"), "\xEF\xBF\xBD"); // truncated sequence
    EXPECT_FALSE(platform::isValidUtf8("\xED\xA0\x80"));       // surrogate
}

TEST(Unicode, PrefixCountsUserPerceivedCharacters) {
    const std::string accented = "e\xCC\x81"; // e + combining acute: one character
    EXPECT_EQ(platform::prefixCharacters(accented + accented + "x", 2), accented + accented);
    EXPECT_EQ(platform::prefixCharacters("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA!", 1),
              "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA");
    EXPECT_EQ(platform::prefixCharacters("short", 10), "short");
    EXPECT_EQ(platform::prefixCharacters(std::string(5000, 'a'), 4096).size(), 4096u);
}

TEST(Regex, ReplacesEveryMatchWithGroupsInTheIcuDialect) {
    const platform::Regex secrets(R"re((?i)\b(token|password)\b\s*[:=]\s*(?!\[REDACTED\])\S+)re");
    EXPECT_EQ(secrets.replaceAll("Password : hunter2 and token=abc", "$1=[REDACTED]"),
              "Password=[REDACTED] and token=[REDACTED]");
    EXPECT_EQ(secrets.replaceAll("token=[redacted]", "$1=[REDACTED]"), "token=[redacted]");
    const platform::Regex lookBehind(R"re((?<!\d)(?:\d{1,3}\.){3}\d{1,3}(?!\d))re");
    EXPECT_EQ(lookBehind.replaceAll("at 10.0.0.1, not 1234.1.1.1", "[ip]"), "at [ip], not 1234.1.1.1");
    EXPECT_TRUE(lookBehind.contains("x 1.2.3.4 y"));
    EXPECT_FALSE(lookBehind.matches("x 1.2.3.4 y"));
    EXPECT_THROW(platform::Regex("(unclosed"), std::invalid_argument);
}

TEST(CallStack, LinesHaveIndexImageAddressSymbolAndOffset) {
    const auto lines = platform::callStackSymbols();
    ASSERT_FALSE(lines.empty());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        EXPECT_EQ(line.rfind(std::to_string(i) + " ", 0), 0u) << line;
        EXPECT_NE(line.find(" 0x"), std::string::npos) << line;
        EXPECT_NE(line.find(" + "), std::string::npos) << line;
    }
    EXPECT_LE(platform::callStackSymbols(0, 3).size(), 3u);
    EXPECT_GT(platform::currentProcessID(), 0);
    EXPECT_GT(platform::currentThreadID(), 0u);
}

} // namespace
} // namespace unicode_tests
