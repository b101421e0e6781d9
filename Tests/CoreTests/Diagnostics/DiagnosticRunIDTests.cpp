#include "Core/Diagnostics/DiagnosticRunID.hpp"

#include <gtest/gtest.h>

namespace diagnostic_run_id_tests {
namespace {

using quandrel::DiagnosticRunID;

TEST(DiagnosticRunID, MatchesTheFixedVector) {
    EXPECT_EQ(DiagnosticRunID::make("a", "b", "c"), "run-bfa307e707c0fff5882361fee945f0eb");
}

TEST(DiagnosticRunID, NeedsAllThreeIdentifiersAndTrimsOnlyTheEnds) {
    for (const auto& [r, s, c] : std::vector<
             std::tuple<std::optional<std::string>, std::optional<std::string>, std::optional<std::string>>>{
             {std::nullopt, "b", "c"}, {"a", "", "c"}, {"a", "b", " \t\n\r\u0085\u2028"}}) {
        EXPECT_EQ(DiagnosticRunID::make(r, s, c), std::nullopt);
    }
    const auto plain = DiagnosticRunID::make("req", "ses", "con");
    EXPECT_EQ(DiagnosticRunID::make(" req\n", "\tses", "con\u2029"), plain);
    EXPECT_NE(DiagnosticRunID::make("Req", "ses", "con"), plain);
    EXPECT_NE(DiagnosticRunID::make("r eq", "ses", "con"), plain);
    EXPECT_NE(DiagnosticRunID::make("ses", "req", "con"), plain);
    ASSERT_TRUE(plain);
    EXPECT_TRUE(DiagnosticRunID::isValid(*plain));
}

TEST(DiagnosticRunID, ValidityIsAboutFormOnly) {
    const std::string digits(32, 'f');
    EXPECT_TRUE(DiagnosticRunID::isValid("run-" + digits));
    EXPECT_TRUE(DiagnosticRunID::isValid("run-0123456789abcdef0123456789abcdef"));
    for (const std::string& bad :
         {"RUN-" + digits, "run-" + std::string(32, 'F'), "run-" + std::string(31, 'a'),
          "run-" + std::string(33, 'a'), "xxxx" + digits, digits, "run-" + std::string(31, 'a') + "g",
          std::string("")}) {
        EXPECT_FALSE(DiagnosticRunID::isValid(bad)) << bad;
    }
}

} // namespace
} // namespace diagnostic_run_id_tests
