#include "QuandrelApple/Discovery/MacDisplayServerDiscovery.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quandrel;

TEST(MacDisplayServerDiscovery, SupportedHosts) {
    for (const char* host : {"192.168.1.20", " 10.0.0.1\n", "169.254.10.3", "223.255.255.255", "240.0.0.1",
                             "studio.local", "Studio-Mac", "a", "x.localhost.example"}) {
        EXPECT_TRUE(MacDisplayServerDiscovery::isSupportedHost(host)) << host;
    }
    for (const std::string& host : std::vector<std::string>{
             "", "  ", "0.0.0.0", "255.255.255.255", "127.0.0.1", "127.255.0.9", "224.0.0.251",
             "239.255.255.255", "localhost", "LocalHost", "mac.localhost", "-studio", "studio-", "studio.",
             "::1", "fe80::1", "stu dio", "stüdio", std::string("10.0.0.1\0x", 10)}) {
        EXPECT_FALSE(MacDisplayServerDiscovery::isSupportedHost(host)) << host;
    }
}
