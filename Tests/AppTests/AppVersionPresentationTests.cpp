#include "QuandrelMacApp/Text/MacAppVersionPresentation.hpp"

#include <gtest/gtest.h>

namespace quandrel {
namespace mac_app_version_presentation_tests {
namespace {

TEST(MacAppVersionPresentation, JoinsVersionAndBuildWithTheirDefaults) {
    const std::vector<std::pair<platform::Json, std::string>> cases{
        {{{"CFBundleShortVersionString", "2.4.0"}, {"CFBundleVersion", "318"}}, "2.4.0 (318)"},
        {platform::Json::object(), "0.1.0 (Development build)"},
        {{{"CFBundleShortVersionString", "2.4.0"}}, "2.4.0 (Development build)"},
        {{{"CFBundleShortVersionString", 2}, {"CFBundleVersion", 318}}, "0.1.0 (Development build)"},
    };
    for (const auto& [info, text] : cases) {
        EXPECT_EQ(MacAppVersionPresentation::text(platform::BundleInfo::withInfo(info)), text) << info.dump();
    }
    // The build's own file beside the test program.
    EXPECT_EQ(MacAppVersionPresentation::current(), "1.0.0 (100)");
}

} // namespace
} // namespace mac_app_version_presentation_tests
} // namespace quandrel
