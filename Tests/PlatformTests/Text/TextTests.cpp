#include "Platform/Text/Text.hpp"

#include <gtest/gtest.h>

namespace text_tests {
namespace {

using quandrel::platform::shortestDecimal;
using quandrel::platform::trimWhitespaceAndNewlines;

TEST(ShortestDecimal, AlwaysHasAFractionalPartAndRoundTrips) {
    const std::pair<double, const char*> cases[] = {
        {5.0, "5.0"},         {0.1, "0.1"},        {2.5, "2.5"},           {0.0004, "0.0004"},
        {1e-5, "1e-05"},      {1e16, "1e+16"},     {123456.75, "123456.75"}, {-3.0, "-3.0"},
        {0.0, "0.0"},         {1e15, "1000000000000000.0"}, {1.25, "1.25"}, {100.0, "100.0"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(shortestDecimal(value), text) << value;
    }
}

TEST(Trim, RemovesUnicodeWhiteSpaceAndLineBreaksAtBothEnds) {
    EXPECT_EQ(trimWhitespaceAndNewlines(" localhost\n"), "localhost");
    EXPECT_EQ(trimWhitespaceAndNewlines("\t\r\n a b \u00A0\u2028"), "a b");
    EXPECT_EQ(trimWhitespaceAndNewlines("   "), "");
    EXPECT_EQ(trimWhitespaceAndNewlines(""), "");
    EXPECT_EQ(trimWhitespaceAndNewlines("\xff x \xfe"), "\xff x \xfe"); // invalid bytes are kept
}

TEST(Trim, BlankIsWhatTrimsToNothing) {
    for (const std::string text : {"", " ", "\t\r\n", "\u00A0\u2028\u3000\u0085", " a ", "a", "\xff", " \xc2",
                                   "\u00A0x", "x\u00A0", "\xe2\x80"}) {
        EXPECT_EQ(quandrel::platform::isBlank(text), trimWhitespaceAndNewlines(text).empty()) << text;
    }
    EXPECT_TRUE(quandrel::platform::isBlank(" \u3000\n"));
    EXPECT_FALSE(quandrel::platform::isBlank(" \xff "));
}

} // namespace
} // namespace text_tests
