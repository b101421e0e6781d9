#include "QuandrelMacUnified/MacDeploymentProfile.hpp"
#include "QuandrelMacUnified/MacProductIdentity.hpp"
#include "QuandrelMacUnified/MacReleaseChannel.hpp"

#include <gtest/gtest.h>

using namespace quandrel;

TEST(MacBuildIdentity, ReleaseChannelsReadTheirWireWordsExactly) {
    for (const auto channel : allMacReleaseChannels) {
        EXPECT_EQ(parseMacReleaseChannel(toString(channel)), channel);
    }
    EXPECT_EQ(toString(MacReleaseChannel::privateBeta), "private_beta");
    EXPECT_EQ(parseMacReleaseChannel("privateBeta"), std::nullopt);
    EXPECT_EQ(parseMacReleaseChannel("Stable"), std::nullopt);
    EXPECT_EQ(MacReleaseChannels::current(),
              parseMacReleaseChannel(buildfacts::releaseChannel).value_or(MacReleaseChannel::unknown));
}

TEST(MacBuildIdentity, ProductKeysAreCheckedAndTheLegacyIdMeansNone) {
    EXPECT_EQ(MacProductIdentity::fromConfigured(""), std::nullopt);
    EXPECT_EQ(MacProductIdentity::fromConfigured("tessaly"), std::nullopt);
    EXPECT_EQ(MacProductIdentity::fromConfigured("quandrel-pro_2"), "quandrel-pro_2");
    EXPECT_EQ(MacProductIdentity::fromConfigured("9x"), "9x");
    for (const char* bad : {"a", "-lead", "Upper", "has space", "dot.ted"}) {
        EXPECT_EQ(MacProductIdentity::fromConfigured(bad), "__invalid_product_identity__") << bad;
    }
    EXPECT_EQ(MacProductIdentity::fromConfigured(std::string(64, 'a')), std::string(64, 'a'));
    EXPECT_EQ(MacProductIdentity::fromConfigured(std::string(65, 'a')), "__invalid_product_identity__");
    // The API origin is a bare https origin.
    EXPECT_EQ(MacDeploymentProfile::apiOrigin.substr(0, 8), "https://");
    EXPECT_NE(MacDeploymentProfile::apiOrigin.back(), '/');
}
