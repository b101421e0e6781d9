#include "QuandrelMacApp/Text/MacAppVersionPresentation.hpp"

#include "QuandrelMacApp/Text/MacStrings.hpp"

namespace quandrel {

std::string MacAppVersionPresentation::current() {
    return text(platform::BundleInfo::main());
}

std::string MacAppVersionPresentation::text(const platform::BundleInfo& info) {
    const std::string version = info.text("CFBundleShortVersionString").value_or("0.1.0");
    const auto build = info.text("CFBundleVersion");
    return version + " (" + (build ? *build : MacStrings::developmentBuild()) + ")";
}

} // namespace quandrel
