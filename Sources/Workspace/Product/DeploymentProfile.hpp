#pragma once

// Deployment facts fixed when the application is built.

#include "BuildFacts.hpp"

#include <string_view>

namespace quandrel {

struct DeploymentProfile {
    // The web portal: scheme and host, no path, no trailing slash.
    static constexpr std::string_view portalOrigin = buildfacts::portalOrigin;
    // The backend API: scheme "https" and a host, no path, no trailing slash.
    // Request paths are appended to it as text.
    static constexpr std::string_view apiOrigin = buildfacts::apiOrigin;
};

} // namespace quandrel
