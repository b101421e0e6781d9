#pragma once

// The rules of the workspace's task panels that need no view: which line names
// the clipboard's contents, when the file panels show, which file results are
// problems, and how many files one transfer takes. Pure; any thread.

#include "Workspace/Features/FeatureRuntime.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace quandrel::TaskPanelRules {

// The line under the send panel's header: none outside an active workspace; the
// image when images may be sent and the board has one, else the text when text
// may be sent and there is some, else the empty line.
std::optional<std::string> clipboardKindText(bool workspaceActive, bool canSendImage, bool canSendText,
                                             bool boardHasImage, bool boardHasText);

// The panels show unless a selection warning waits, files are being prepared, or
// a transfer is between sent and checksum.
bool filesShowPanels(bool hasSelectionWarning, bool isPreparingFiles, FilePhase phase);

// The results the panel draws as a problem, with their detail: the declines, a
// failed check, a failed receive or send, and a send that broke off on the other
// device (its cause is in the detail). A person's cancel is not a problem.
bool fileResultIsProblem(const FileMessageKind& kind);

inline constexpr std::int64_t filesPerTransfer = 16;

} // namespace quandrel::TaskPanelRules
