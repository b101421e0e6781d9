#include "QuandrelMacUnified/Screen/MacUnifiedScreen.hpp"

#include "Platform/Core/EnumWords.hpp"

namespace quandrel {

namespace {

constexpr platform::EnumWordTable<MacUnifiedScreenPhase, 6> phaseNames = {{
    {MacUnifiedScreenPhase::stopped, "stopped"},
    {MacUnifiedScreenPhase::starting, "starting"},
    {MacUnifiedScreenPhase::active, "active"},
    {MacUnifiedScreenPhase::degraded, "degraded"},
    {MacUnifiedScreenPhase::stopping, "stopping"},
    {MacUnifiedScreenPhase::failed, "failed"},
}};

} // namespace

std::string_view toString(MacUnifiedScreenPhase phase) {
    return platform::enumWord(phaseNames, phase);
}

std::optional<MacUnifiedScreenPhase> parseMacUnifiedScreenPhase(std::string_view rawValue) {
    return platform::parseEnumWord(phaseNames, rawValue);
}

} // namespace quandrel
