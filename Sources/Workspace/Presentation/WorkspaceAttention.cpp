#include "QuandrelMacUnified/Presentation/MacWorkspaceAttention.hpp"

#include "Platform/Core/EnumWords.hpp"
#include "QuandrelMacUnified/Connectivity/MacUnifiedWorkspaceService.hpp"
#include "QuandrelMacUnified/Features/MacUnifiedClipboardSnapshot.hpp"
#include "QuandrelMacUnified/Features/MacUnifiedFeatureRuntime.hpp"
#include "QuandrelMacUnified/Features/MacUnifiedFileSnapshot.hpp"

#include <algorithm>

namespace quandrel {
namespace {

constexpr platform::EnumWordTable<MacWorkspaceAttention, 4> attentionWords = {{
    {MacWorkspaceAttention::controlRequest, "controlRequest"},
    {MacWorkspaceAttention::incomingFiles, "incomingFiles"},
    {MacWorkspaceAttention::incomingClipboard, "incomingClipboard"},
    {MacWorkspaceAttention::cameraRequest, "cameraRequest"},
}};

bool isPending(MacWorkspaceAttention attention, const MacWorkspaceAttentionResolver::Input& input) {
    switch (attention) {
    case MacWorkspaceAttention::controlRequest:
        return input.localRole == MacDesktopWorkspaceRole::host &&
               input.controlPhase == MacUnifiedControlPhase::awaitingDecision;
    case MacWorkspaceAttention::incomingFiles:
        return input.filePhase == MacUnifiedFilePhase::offered;
    case MacWorkspaceAttention::incomingClipboard:
        return input.clipboardPhase == MacUnifiedClipboardPhase::offered;
    case MacWorkspaceAttention::cameraRequest:
        // Also this Mac's own request waiting on the host: both count.
        return input.cameraPhase == MacUnifiedCameraPhase::requested;
    }
    return false;
}

} // namespace

std::string_view toString(MacWorkspaceAttention attention) {
    return platform::enumWord(attentionWords, attention);
}

std::optional<MacWorkspaceAttention> parseMacWorkspaceAttention(std::string_view rawValue) {
    return platform::parseEnumWord(attentionWords, rawValue);
}

namespace MacWorkspaceAttentionResolver {

std::vector<MacWorkspaceAttention> pending(const Input& input) {
    std::vector<MacWorkspaceAttention> result;
    std::copy_if(MacWorkspaceAttentions::priority.begin(), MacWorkspaceAttentions::priority.end(),
                 std::back_inserter(result),
                 [&input](MacWorkspaceAttention attention) { return isPending(attention, input); });
    return result;
}

std::optional<MacWorkspaceAttention> topmost(const Input& input) {
    const std::vector<MacWorkspaceAttention> all = pending(input);
    if (all.empty()) {
        return std::nullopt;
    }
    return all.front();
}

} // namespace MacWorkspaceAttentionResolver

} // namespace quandrel
