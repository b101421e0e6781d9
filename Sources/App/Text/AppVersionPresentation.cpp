#include "App/Text/AppVersionPresentation.hpp"

#include "App/Text/Strings.hpp"

namespace quandrel {

std::string AppVersionPresentation::current() {
    return text(platform::BundleInfo::main());
}

std::string AppVersionPresentation::text(const platform::BundleInfo& info) {
    const std::string version = info.text("CFBundleShortVersionString").value_or("0.1.0");
    const auto build = info.text("CFBundleVersion");
    return version + " (" + (build ? *build : Strings::developmentBuild()) + ")";
}

} // namespace quandrel
