#pragma once

// What inside an active workspace waits for the local user's decision, and
// which of those comes first. A pure function of five phases.

#include "Workspace/Workspace/WorkspaceContracts.hpp"

#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace quandrel {

enum class ControlPhase;
enum class FilePhase;
enum class ClipboardPhase;
enum class CameraPhase;

enum class WorkspaceAttention { controlRequest, incomingFiles, incomingClipboard, cameraRequest };

namespace WorkspaceAttentions {
inline constexpr std::array allCases = {WorkspaceAttention::controlRequest, WorkspaceAttention::incomingFiles,
                                        WorkspaceAttention::incomingClipboard,
                                        WorkspaceAttention::cameraRequest};

// Order of importance; differs from the declaration order.
inline constexpr std::array priority = {WorkspaceAttention::controlRequest, WorkspaceAttention::cameraRequest,
                                        WorkspaceAttention::incomingFiles,
                                        WorkspaceAttention::incomingClipboard};
} // namespace WorkspaceAttentions

std::string_view toString(WorkspaceAttention attention);
std::optional<WorkspaceAttention> parseWorkspaceAttention(std::string_view rawValue);

namespace WorkspaceAttentionResolver {

struct Input {
    DesktopWorkspaceRole localRole;
    ControlPhase controlPhase;
    FilePhase filePhase;
    ClipboardPhase clipboardPhase;
    CameraPhase cameraPhase;

    bool operator==(const Input&) const = default;
};

// Each pending attention once, most important first; empty when nothing waits.
std::vector<WorkspaceAttention> pending(const Input& input);

// The most important pending attention, if any.
std::optional<WorkspaceAttention> topmost(const Input& input);

} // namespace WorkspaceAttentionResolver

} // namespace quandrel
