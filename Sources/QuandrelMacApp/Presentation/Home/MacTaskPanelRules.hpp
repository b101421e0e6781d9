#pragma once

// The rules of the workspace's task panels that need no view: which line names
// the clipboard's contents, when the file panels show, which file results are
// problems, and how many files one transfer takes. Pure; any thread.

#include "QuandrelMacUnified/Features/MacUnifiedFeatureRuntime.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace quandrel::MacTaskPanelRules {

// The line under the send panel's header: none outside an active workspace; the
// image when images may be sent and the board has one, else the text when text
// may be sent and there is some, else the empty line.
std::optional<std::string> clipboardKindText(bool workspaceActive, bool canSendImage, bool canSendText,
                                             bool boardHasImage, bool boardHasText);

// The panels show unless a selection warning waits, files are being prepared, or
// a transfer is between sent and checksum.
bool filesShowPanels(bool hasSelectionWarning, bool isPreparingFiles, MacUnifiedFilePhase phase);

// The result kinds the panel draws as a problem: the declines, a failed check, a
// failed receive or send. Cancels are not problems.
bool fileResultIsProblem(MacUnifiedFileMessageKind::Case kind);

inline constexpr std::int64_t filesPerTransfer = 16;

} // namespace quandrel::MacTaskPanelRules
