#pragma once

// The one text that names the running build: "<short version> (<build>)", read
// from the application's bundle information at every call.

#include "Platform/Bundle/Bundle.hpp"

#include <string>

namespace quandrel {

struct AppVersionPresentation {
    AppVersionPresentation() = delete;

    // From the running program's own app-info.json.
    static std::string current();
    // From the given information: "0.1.0" without a short version, the
    // development-build text without a build number.
    static std::string text(const platform::BundleInfo& info);
};

} // namespace quandrel
