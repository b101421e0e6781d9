#pragma once

// Deployment facts fixed when the application is built.

#include "BuildFacts.hpp"

#include <string_view>

namespace quandrel {

struct MacDeploymentProfile {
    // The web portal: scheme and host, no path, no trailing slash.
    static constexpr std::string_view portalOrigin = buildfacts::portalOrigin;
};

} // namespace quandrel
