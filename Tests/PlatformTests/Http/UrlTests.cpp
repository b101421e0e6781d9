#include "Platform/Http/Url.hpp"

#include <gtest/gtest.h>

namespace url_tests {
namespace {

using quandrel::platform::Url;

TEST(Url, ReadsEveryPartOfAnAbsoluteUrl) {
    const auto url = Url::parse("HTTPS://user:pw@Store.Example:8443/a/b%20c?x=1&y=/z#frag");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme, "https");
    EXPECT_EQ(url->user, "user");
    EXPECT_EQ(url->password, "pw");
    EXPECT_EQ(url->host, "Store.Example");
    EXPECT_EQ(url->port, 8443);
    EXPECT_EQ(url->path, "/a/b%20c");
    EXPECT_EQ(url->query, "x=1&y=/z");
    EXPECT_EQ(url->fragment, "frag");

    const auto plain = Url::parse("https://host");
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->port);
    EXPECT_FALSE(plain->user);
    EXPECT_EQ(plain->path, "");
    const auto v6 = Url::parse("https://[::1]:443/x");
    ASSERT_TRUE(v6);
    EXPECT_EQ(v6->host, "[::1]");
    EXPECT_EQ(v6->port, 443);
}

TEST(Url, RefusesTextOutsideTheGrammar) {
    for (const char* text : {"", "no-scheme", "/relative/path", "1http://host", "https://ho st/", "https://host/a b",
                             "https://host:99999/", "https://host:8x/", "https://host/%zz", "https://host/\xc3\xa9",
                             "https://[::1/x", "https://host/<script>"}) {
        EXPECT_FALSE(Url::parse(text)) << text;
    }
}

} // namespace
} // namespace url_tests
