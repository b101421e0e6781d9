#include "Platform/Json/Json.hpp"
#include "Workspace/Product/DeploymentProfile.hpp"
#include "Workspace/Product/ProductIdentity.hpp"
#include "Workspace/Product/ReleaseChannel.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace build_identity_tests {
namespace {

using namespace quandrel;
using platform::BundleInfo;
using platform::Json;

namespace {
const std::string invalid = "__invalid_product_identity__";
}

TEST(BuildIdentity, ReleaseChannelsReadTheirWireWordsExactly) {
    for (const auto channel : allReleaseChannels) {
        EXPECT_EQ(parseReleaseChannel(toString(channel)), channel);
    }
    EXPECT_EQ(toString(ReleaseChannel::privateBeta), "private_beta");
    EXPECT_EQ(parseReleaseChannel("privateBeta"), std::nullopt);
}

TEST(BuildIdentity, TheChannelIsOneOfFourExactWordsOrUnknown) {
    struct Case {
        Json info;
        ReleaseChannel channel;
    };
    const std::vector<Case> cases = {
        {Json::object(), ReleaseChannel::unknown},
        {{{"QVReleaseChannel", 3}}, ReleaseChannel::unknown},
        {{{"QVReleaseChannel", nullptr}}, ReleaseChannel::unknown},
        {{{"QVReleaseChannel", "stable"}}, ReleaseChannel::stable},
        {{{"QVReleaseChannel", "shared"}}, ReleaseChannel::shared},
        {{{"QVReleaseChannel", "private_beta"}}, ReleaseChannel::privateBeta},
        {{{"QVReleaseChannel", "development"}}, ReleaseChannel::development},
        {{{"QVReleaseChannel", " stable"}}, ReleaseChannel::unknown},
        {{{"QVReleaseChannel", "Stable"}}, ReleaseChannel::unknown},
        {{{"QVReleaseChannel", "unknown"}}, ReleaseChannel::unknown},
        {{{"QVReleaseChannel", ""}}, ReleaseChannel::unknown},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReleaseChannels::current(BundleInfo::withInfo(c.info)), c.channel) << c.info.dump();
    }
    EXPECT_EQ(ReleaseChannels::resolve(std::nullopt), ReleaseChannel::unknown);
}

TEST(BuildIdentity, OnlyAPrivateBetaBuildHasABetaWave) {
    struct Case {
        Json info;
        bool privateBeta;
        std::optional<std::string> wave;
    };
    const std::vector<Case> cases = {
        {{{"QVReleaseChannel", "private_beta"}, {"QVBetaWave", "wave-2"}}, true, "wave-2"},
        {{{"QVReleaseChannel", "private_beta"}, {"QVBetaWave", ""}}, true, ""},
        {{{"QVReleaseChannel", "private_beta"}, {"QVBetaWave", 2}}, true, std::nullopt},
        {{{"QVReleaseChannel", "private_beta"}}, true, std::nullopt},
        {{{"QVReleaseChannel", "stable"}, {"QVBetaWave", "wave-2"}}, false, std::nullopt},
        {{{"QVBetaWave", "wave-2"}}, false, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto bundle = BundleInfo::withInfo(c.info);
        EXPECT_EQ(ReleaseChannels::isPrivateBeta(bundle), c.privateBeta) << c.info.dump();
        EXPECT_EQ(ReleaseChannels::betaWave(bundle), c.wave) << c.info.dump();
    }
}

TEST(BuildIdentity, ProductKeysAreCheckedNeverRepairedAndTheLegacyKeyMeansNone) {
    using Text = std::optional<std::string>;
    struct Case {
        Text packageKey;
        Text legacyId;
        Text result;
    };
    const std::vector<Case> cases = {
        {"quandrel-pro_2", std::nullopt, "quandrel-pro_2"},
        {"9x", std::nullopt, "9x"},
        {std::string(64, 'a'), std::nullopt, std::string(64, 'a')},
        {"a", std::nullopt, invalid},
        {std::string(65, 'a'), std::nullopt, invalid},
        {"-lead", std::nullopt, invalid},
        {"_lead", std::nullopt, invalid},
        {"Upper", std::nullopt, invalid},
        {"upPer", std::nullopt, invalid},
        {"has space", std::nullopt, invalid},
        {" lead", std::nullopt, invalid},
        {"trail\n", std::nullopt, invalid},
        {"dot.ted", std::nullopt, invalid},
        {"", "quandrel-pro", invalid}, // an empty key is present: the legacy id is not consulted
        {std::nullopt, "tessaly", std::nullopt},
        {"tessaly", "quandrel-pro", std::nullopt}, // the package key wins and is the legacy key
        {std::nullopt, "quandrel-pro", "quandrel-pro"},
        {std::nullopt, "Bad", invalid},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProductIdentity::resolve(c.packageKey, c.legacyId), c.result)
            << c.packageKey.value_or("(none)") << " / " << c.legacyId.value_or("(none)");
    }
    EXPECT_EQ(ProductIdentity::normalize("tessaly"), std::nullopt);
    EXPECT_EQ(ProductIdentity::normalize(""), std::nullopt);
    EXPECT_EQ(ProductIdentity::normalize(std::nullopt), std::nullopt);
    EXPECT_EQ(ProductIdentity::normalize("Upper"), std::nullopt);
    // Values of another type count as absent.
    EXPECT_EQ(
        ProductIdentity::current(BundleInfo::withInfo({{"QVProductKey", 7}, {"QVProductId", "ok-id"}})),
        "ok-id");
    EXPECT_EQ(ProductIdentity::current(BundleInfo::withInfo({{"QVProductKey", "key-1"}})), "key-1");
}

TEST(BuildIdentity, ServiceOriginsAreBareHttpsOrigins) {
    for (const auto origin : {DeploymentProfile::apiOrigin, DeploymentProfile::portalOrigin}) {
        ASSERT_TRUE(origin.starts_with("https://")) << origin;
        const auto host = origin.substr(8);
        EXPECT_FALSE(host.empty()) << origin;
        EXPECT_EQ(host.find_first_of("/?#@ "), std::string_view::npos) << origin;
        EXPECT_FALSE(origin.ends_with("/")) << origin;
    }
}

// The build writes app-info.json from its options and puts it beside this test
// program, which therefore reads the build's own channel and key.
TEST(BuildIdentity, TheBuildsOwnAppInfoIsReadBack) {
    std::ifstream file(QUANDREL_APP_INFO_FILE);
    ASSERT_TRUE(file) << QUANDREL_APP_INFO_FILE;
    std::stringstream text;
    text << file.rdbuf();
    const Json info = Json::parse(text.str());
    ASSERT_TRUE(info.is_object());
    EXPECT_EQ(info.at("CFBundleIdentifier"), "com.vornik.quandrel.mac");
    // The three-part version the update check compares, beside the build number.
    EXPECT_EQ(info.at("QVReleaseMarketingVersion"), info.at("CFBundleShortVersionString"));
    for (const auto& [key, value] : info.items()) {
        // The analytics switches are booleans, every other value text.
        if (key.starts_with("QVUsageAnalytics") && key != "QVUsageAnalyticsEnvironment") {
            EXPECT_TRUE(value.is_boolean()) << key;
            continue;
        }
        EXPECT_TRUE(value.is_string()) << key;
        EXPECT_NE(value, "") << key << ": an unset option writes no key";
    }
    const auto main = BundleInfo::main();
    EXPECT_EQ(main.info(), info);
    EXPECT_EQ(ReleaseChannels::current(), ReleaseChannels::current(main));
    EXPECT_EQ(ReleaseChannels::current(), ReleaseChannels::resolve(QUANDREL_RELEASE_CHANNEL_OPTION));
    EXPECT_EQ(ProductIdentity::current(), ProductIdentity::current(main));
    if (std::string_view(QUANDREL_PRODUCT_KEY_OPTION).empty()) {
        EXPECT_FALSE(info.contains("QVProductKey"));
    }
}

} // namespace
} // namespace build_identity_tests
