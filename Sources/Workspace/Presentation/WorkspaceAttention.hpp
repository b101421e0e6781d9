#pragma once

// What inside an active workspace waits for the local user's decision, and
// which of those comes first. A pure function of five phases.

#include "QuandrelMacUnified/Workspace/WorkspaceContracts.hpp"

#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace quandrel {

enum class MacUnifiedControlPhase;
enum class MacUnifiedFilePhase;
enum class MacUnifiedClipboardPhase;
enum class MacUnifiedCameraPhase;

enum class MacWorkspaceAttention { controlRequest, incomingFiles, incomingClipboard, cameraRequest };

namespace MacWorkspaceAttentions {
inline constexpr std::array allCases = {MacWorkspaceAttention::controlRequest, MacWorkspaceAttention::incomingFiles,
                                        MacWorkspaceAttention::incomingClipboard,
                                        MacWorkspaceAttention::cameraRequest};

// Order of importance; differs from the declaration order.
inline constexpr std::array priority = {MacWorkspaceAttention::controlRequest, MacWorkspaceAttention::cameraRequest,
                                        MacWorkspaceAttention::incomingFiles,
                                        MacWorkspaceAttention::incomingClipboard};
} // namespace MacWorkspaceAttentions

std::string_view toString(MacWorkspaceAttention attention);
std::optional<MacWorkspaceAttention> parseMacWorkspaceAttention(std::string_view rawValue);

namespace MacWorkspaceAttentionResolver {

struct Input {
    MacDesktopWorkspaceRole localRole;
    MacUnifiedControlPhase controlPhase;
    MacUnifiedFilePhase filePhase;
    MacUnifiedClipboardPhase clipboardPhase;
    MacUnifiedCameraPhase cameraPhase;

    bool operator==(const Input&) const = default;
};

// Each pending attention once, most important first; empty when nothing waits.
std::vector<MacWorkspaceAttention> pending(const Input& input);

// The most important pending attention, if any.
std::optional<MacWorkspaceAttention> topmost(const Input& input);

} // namespace MacWorkspaceAttentionResolver

} // namespace quandrel
