#include "Platform/Uuid/Uuid.hpp"

#include <gtest/gtest.h>
#include <set>

namespace uuid_tests {
namespace {

using quandrel::platform::Uuid;

TEST(Uuid, RandomIsVersionFourWithTheRfcVariantAndUnique) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        const Uuid id = Uuid::random();
        EXPECT_EQ(id.bytes()[6] >> 4, 4);
        EXPECT_EQ(id.bytes()[8] & 0xC0, 0x80);
        EXPECT_TRUE(seen.insert(id.lowercaseString()).second);
    }
}

TEST(Uuid, TextFormsAndParsing) {
    const auto id = Uuid::parse("e621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    ASSERT_TRUE(id);
    EXPECT_EQ(id->lowercaseString(), "e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    EXPECT_EQ(id->uppercaseString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(Uuid::parse(id->lowercaseString()), id);
    for (const char* bad : {"", "e621e1f8c36c495a93fc0c247a3e6e5f", "e621e1f8-c36c-495a-93fc-0c247a3e6e5",
                            "e621e1f8-c36c-495a-93fc-0c247a3e6e5g", "e621e1f8-c36c-495a-93fc0-c247a3e6e5f",
                            " e621e1f8-c36c-495a-93fc-0c247a3e6e5f"}) {
        EXPECT_EQ(Uuid::parse(bad), std::nullopt) << bad;
    }
}

} // namespace
} // namespace uuid_tests
