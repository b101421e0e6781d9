#include "QuandrelMacUnified/Viewer/MacUnifiedViewer.hpp"

#include "Platform/Core/EnumWords.hpp"

namespace quandrel {

namespace {

constexpr platform::EnumWordTable<MacUnifiedViewerPhase, 7> phaseNames = {{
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
    return platform::enumWord(phaseNames, phase);
}

std::optional<MacUnifiedViewerPhase> parseMacUnifiedViewerPhase(std::string_view rawValue) {
    return platform::parseEnumWord(phaseNames, rawValue);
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
