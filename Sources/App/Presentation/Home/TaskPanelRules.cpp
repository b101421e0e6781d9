#include "App/Presentation/Home/TaskPanelRules.hpp"

#include "App/Text/Strings.hpp"

namespace quandrel::TaskPanelRules {

std::optional<std::string> clipboardKindText(bool workspaceActive, bool canSendImage, bool canSendText,
                                             bool boardHasImage, bool boardHasText) {
    if (!workspaceActive) {
        return std::nullopt;
    }
    if (canSendImage && boardHasImage) {
        return Strings::clipboardKindImage();
    }
    if (canSendText && boardHasText) {
        return Strings::clipboardKindText();
    }
    return Strings::clipboardKindEmpty();
}

bool filesShowPanels(bool hasSelectionWarning, bool isPreparingFiles, FilePhase phase) {
    if (hasSelectionWarning || isPreparingFiles) {
        return false;
    }
    switch (phase) {
    case FilePhase::idle:
    case FilePhase::completed:
    case FilePhase::declined:
    case FilePhase::cancelled:
    case FilePhase::failed:
        return true;
    case FilePhase::sent:
    case FilePhase::offered:
    case FilePhase::accepted:
    case FilePhase::progress:
    case FilePhase::checksum:
        return false;
    }
    return false;
}

bool fileResultIsProblem(const FileMessageKind& kind) {
    using Case = FileMessageKind::Case;
    namespace Reason = FileEndReason;
    switch (kind.kind) {
    case Case::declinedLocally:
    case Case::verificationFailed:
    case Case::declinedByPeer:
    case Case::receiveFailed:
    case Case::sendFailed:
        return true;
    case Case::cancelledByPeer:
        return kind.reason == Reason::sendFailed || kind.reason == Reason::sourceChanged ||
               kind.reason == Reason::sourceUnreadable;
    default:
        return false;
    }
}

} // namespace quandrel::TaskPanelRules
