#include "Platform/DNSSD/DnsSd.hpp"

#include <gtest/gtest.h>

namespace quandrel::platform {
namespace dns_sd_tests {
namespace {

TEST(DnsSdCollisionName, CountsUpFromTwoAndStaysWithinOneLabel) {
    const std::string e = "\xC3\xA9"; // "é", two bytes
    std::string accented;
    for (int i = 0; i < 31; ++i) {
        accented += e;
    }
    std::string twentyNineAccents;
    for (int i = 0; i < 29; ++i) {
        twentyNineAccents += e;
    }
    const struct {
        std::string name;
        std::string next;
    } cases[] = {
        {"Studio", "Studio (2)"},
        {"Studio (2)", "Studio (3)"},
        {"Studio (9)", "Studio (10)"},
        {"Studio (0)", "Studio (0) (2)"},   // not a counter
        {"Studio (02)", "Studio (02) (2)"}, // not a counter
        {"Studio(2)", "Studio(2) (2)"},
        {std::string(63, 'a'), std::string(59, 'a') + " (2)"},
        {std::string(59, 'a') + " (9)", std::string(58, 'a') + " (10)"},
        {accented + "a", twentyNineAccents + " (2)"}, // never cuts a character in two
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nextCollisionName(c.name), c.next) << c.name;
        EXPECT_LE(nextCollisionName(c.name).size(), maximumServiceNameLength);
    }
}

} // namespace
} // namespace dns_sd_tests
} // namespace quandrel::platform
