#include "QuandrelApple/ClientShell/MacClientShellViewModel.hpp"

#include "Platform/Core/EnumWords.hpp"

namespace quandrel {

namespace {

constexpr platform::EnumWordTable<DisplayPreviewPhase, 3> previewPhaseWords{{
    {DisplayPreviewPhase::idle, "idle"},
    {DisplayPreviewPhase::frameReady, "frame_ready"},
    {DisplayPreviewPhase::failed, "failed"},
}};

} // namespace

std::string_view toString(DisplayPreviewPhase phase) {
    return platform::enumWord(previewPhaseWords, phase);
}

std::optional<DisplayPreviewPhase> parseDisplayPreviewPhase(std::string_view rawValue) {
    return platform::parseEnumWord(previewPhaseWords, rawValue);
}

MacClientShellViewModel::MacClientShellViewModel(AppleClientIdentity identity)
    : snapshot_{std::move(identity), DisplayPreviewState::idle()} {}

DisplayPreviewState MacClientShellViewModel::recordDisplayFrame(const DisplayFrame& frame) {
    snapshot_.displayPreview = DisplayPreviewState::ready(DisplayFramePreviewCore::makePreview(frame));
    return snapshot_.displayPreview;
}

} // namespace quandrel
