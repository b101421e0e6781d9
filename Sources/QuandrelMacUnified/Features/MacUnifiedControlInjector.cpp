#include "QuandrelMacUnified/Features/MacUnifiedControlInjector.hpp"

#include "QuandrelMacUnified/Workspace/MacUnifiedWorkspaceWireContracts.hpp"

#include <algorithm>
#include <map>
#include <string>
#include <utility>

namespace quandrel {

std::uint32_t MacUnifiedControlInjector::mainDisplayID() {
    return 0;
}

DiagnosticDetails
MacUnifiedControlInjector::displayDiagnosticDetails(std::optional<std::uint32_t> targetDisplayID) {
    const auto id = targetDisplayID.value_or(0) != 0 ? *targetDisplayID : mainDisplayID();
    return {
        {"target_display_id", std::to_string(id)},
        {"target_display_pixel_width", "0"},
        {"target_display_pixel_height", "0"},
        {"target_display_physical_width_mm", "0.0000"},
        {"target_display_physical_height_mm", "0.0000"},
        {"target_display_bounds", "unavailable"},
        {"display_layout", ""},
    };
}

std::optional<platform::Rect> MacUnifiedControlInjector::targetFrame(std::optional<std::uint32_t>) {
    return std::nullopt;
}

MacUnifiedControlInjector::MobileBatchPlan MacUnifiedControlInjector::planMobileBatchForPointerInjection(
    const std::vector<MacUnifiedControlInputSample>& samples) {
    MobileBatchPlan plan;
    std::map<std::pair<std::uint32_t, std::string>, MacUnifiedControlInputSample> pending;
    const auto flush = [&] {
        std::vector<MacUnifiedControlInputSample> moves;
        moves.reserve(pending.size());
        for (auto& [key, sample] : pending) {
            moves.push_back(std::move(sample));
        }
        std::stable_sort(moves.begin(), moves.end(),
                         [](const auto& a, const auto& b) { return a.eventID < b.eventID; });
        plan.samples.insert(plan.samples.end(), moves.begin(), moves.end());
        pending.clear();
    };
    for (const auto& sample : samples) {
        if (sample.phase == "moved") {
            pending.insert_or_assign({sample.contactID, sample.source}, sample);
        } else {
            flush();
            plan.samples.push_back(sample);
        }
    }
    flush();
    plan.coalescedMoveSampleCount =
        static_cast<std::int64_t>(samples.size()) - static_cast<std::int64_t>(plan.samples.size());
    return plan;
}

void MacUnifiedControlInjector::apply(const MacUnifiedControlInputFrame&, std::optional<std::uint32_t>) {
    throw MacUnifiedWorkspaceWireError::malformed(std::string(accessibilityRequiredText));
}

void MacUnifiedControlInjector::apply(const MacUnifiedControlInputBatchFrame&, std::optional<std::uint32_t>) {
    throw MacUnifiedWorkspaceWireError::malformed(std::string(accessibilityRequiredText));
}

void MacUnifiedControlInjector::stop() {
    std::lock_guard guard(lock_);
    lastEventID_ = 0; // nothing is ever pressed while nothing is injected
}

} // namespace quandrel
