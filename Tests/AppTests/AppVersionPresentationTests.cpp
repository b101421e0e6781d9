#include "App/Text/AppVersionPresentation.hpp"

#include <gtest/gtest.h>

namespace quandrel {
namespace app_version_presentation_tests {
namespace {

TEST(AppVersionPresentation, JoinsVersionAndBuildWithTheirDefaults) {
    const std::vector<std::pair<platform::Json, std::string>> cases{
        {{{"CFBundleShortVersionString", "2.4.0"}, {"CFBundleVersion", "318"}}, "2.4.0 (318)"},
        {platform::Json::object(), "0.1.0 (Development build)"},
        {{{"CFBundleShortVersionString", "2.4.0"}}, "2.4.0 (Development build)"},
        {{{"CFBundleShortVersionString", 2}, {"CFBundleVersion", 318}}, "0.1.0 (Development build)"},
    };
    for (const auto& [info, text] : cases) {
        EXPECT_EQ(AppVersionPresentation::text(platform::BundleInfo::withInfo(info)), text) << info.dump();
    }
    // The build's own file beside the test program.
    EXPECT_EQ(AppVersionPresentation::current(), "1.0.0 (100)");
}

} // namespace
} // namespace app_version_presentation_tests
} // namespace quandrel
