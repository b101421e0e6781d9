#pragma once

// The switch of experimental live virtual displays: open only when its
// environment variable is exactly "1".

#include <map>
#include <string>
#include <string_view>

namespace quandrel {

struct VirtualDisplayExperimentalFeature {
    static constexpr std::string_view environmentKey = "QUANDREL_MAC_VIRTUAL_DISPLAY_EXPERIMENTAL";

    static bool isEnabled(const std::map<std::string, std::string>& environment);
};

} // namespace quandrel
