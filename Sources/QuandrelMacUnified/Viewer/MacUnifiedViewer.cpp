#include "QuandrelMacUnified/Viewer/MacUnifiedViewer.hpp"

namespace quandrel {

namespace {

struct PhaseName {
    MacUnifiedViewerPhase phase;
    std::string_view text;
};

constexpr std::array<PhaseName, 7> phaseNames = {{
    {MacUnifiedViewerPhase::unavailable, "unavailable"},
    {MacUnifiedViewerPhase::available, "available"},
    {MacUnifiedViewerPhase::connecting, "connecting"},
    {MacUnifiedViewerPhase::waitingForFirstFrame, "waiting_for_first_frame"},
    {MacUnifiedViewerPhase::rendering, "rendering"},
    {MacUnifiedViewerPhase::stopped, "stopped"},
    {MacUnifiedViewerPhase::failed, "failed"},
}};

} // namespace

std::string_view toString(MacUnifiedViewerPhase phase) {
    for (const auto& entry : phaseNames) {
        if (entry.phase == phase) {
            return entry.text;
        }
    }
    return "unavailable";
}

std::optional<MacUnifiedViewerPhase> parseMacUnifiedViewerPhase(std::string_view rawValue) {
    for (const auto& entry : phaseNames) {
        if (entry.text == rawValue) {
            return entry.phase;
        }
    }
    return std::nullopt;
}

MacUnifiedViewerSnapshot MacUnifiedViewerCoordinator::snapshot() const {
    std::lock_guard lock(lock_);
    return value_;
}

MacUnifiedViewerTransition MacUnifiedViewerCoordinator::close(bool clearScreen) {
    std::lock_guard lock(lock_);
    value_.viewerOperationID.reset();
    if (clearScreen) {
        value_ = MacUnifiedViewerSnapshot::unavailable();
    } else {
        value_.phase = value_.offer ? MacUnifiedViewerPhase::available : MacUnifiedViewerPhase::unavailable;
    }
    return {MacUnifiedViewerTransitionCode::applied, value_, "Viewer closed."};
}

void MacUnifiedViewerRuntime::stop() {}

} // namespace quandrel
