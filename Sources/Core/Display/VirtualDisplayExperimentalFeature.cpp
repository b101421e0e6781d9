#include "Core/Display/VirtualDisplayExperimentalFeature.hpp"

namespace quandrel {

bool VirtualDisplayExperimentalFeature::isEnabled(const std::map<std::string, std::string>& environment) {
    const auto found = environment.find(std::string(environmentKey));
    return found != environment.end() && found->second == "1";
}

} // namespace quandrel
