#include "QuandrelMacUnified/Screen/MacUnifiedScreen.hpp"

namespace quandrel {

namespace {

struct PhaseName {
    MacUnifiedScreenPhase phase;
    std::string_view text;
};

constexpr std::array<PhaseName, 6> phaseNames = {{
    {MacUnifiedScreenPhase::stopped, "stopped"},
    {MacUnifiedScreenPhase::starting, "starting"},
    {MacUnifiedScreenPhase::active, "active"},
    {MacUnifiedScreenPhase::degraded, "degraded"},
    {MacUnifiedScreenPhase::stopping, "stopping"},
    {MacUnifiedScreenPhase::failed, "failed"},
}};

} // namespace

std::string_view toString(MacUnifiedScreenPhase phase) {
    for (const auto& entry : phaseNames) {
        if (entry.phase == phase) {
            return entry.text;
        }
    }
    return "stopped";
}

std::optional<MacUnifiedScreenPhase> parseMacUnifiedScreenPhase(std::string_view rawValue) {
    for (const auto& entry : phaseNames) {
        if (entry.text == rawValue) {
            return entry.phase;
        }
    }
    return std::nullopt;
}

} // namespace quandrel
