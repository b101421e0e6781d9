#include "Workspace/Presentation/WorkspaceAttention.hpp"

#include "Platform/Core/EnumWords.hpp"
#include "Workspace/Connectivity/WorkspaceService.hpp"
#include "Workspace/Features/ClipboardSnapshot.hpp"
#include "Workspace/Features/FeatureRuntime.hpp"
#include "Workspace/Features/FileSnapshot.hpp"

#include <algorithm>

namespace quandrel {
namespace {

constexpr platform::EnumWordTable<WorkspaceAttention, 4> attentionWords = {{
    {WorkspaceAttention::controlRequest, "controlRequest"},
    {WorkspaceAttention::incomingFiles, "incomingFiles"},
    {WorkspaceAttention::incomingClipboard, "incomingClipboard"},
    {WorkspaceAttention::cameraRequest, "cameraRequest"},
}};

bool isPending(WorkspaceAttention attention, const WorkspaceAttentionResolver::Input& input) {
    switch (attention) {
    case WorkspaceAttention::controlRequest:
        return input.localRole == DesktopWorkspaceRole::host &&
               input.controlPhase == ControlPhase::awaitingDecision;
    case WorkspaceAttention::incomingFiles:
        return input.filePhase == FilePhase::offered;
    case WorkspaceAttention::incomingClipboard:
        return input.clipboardPhase == ClipboardPhase::offered;
    case WorkspaceAttention::cameraRequest:
        // Also this Mac's own request waiting on the host: both count.
        return input.cameraPhase == CameraPhase::requested;
    }
    return false;
}

} // namespace

std::string_view toString(WorkspaceAttention attention) {
    return platform::enumWord(attentionWords, attention);
}

std::optional<WorkspaceAttention> parseWorkspaceAttention(std::string_view rawValue) {
    return platform::parseEnumWord(attentionWords, rawValue);
}

namespace WorkspaceAttentionResolver {

std::vector<WorkspaceAttention> pending(const Input& input) {
    std::vector<WorkspaceAttention> result;
    std::copy_if(WorkspaceAttentions::priority.begin(), WorkspaceAttentions::priority.end(),
                 std::back_inserter(result),
                 [&input](WorkspaceAttention attention) { return isPending(attention, input); });
    return result;
}

std::optional<WorkspaceAttention> topmost(const Input& input) {
    const std::vector<WorkspaceAttention> all = pending(input);
    if (all.empty()) {
        return std::nullopt;
    }
    return all.front();
}

} // namespace WorkspaceAttentionResolver

} // namespace quandrel
