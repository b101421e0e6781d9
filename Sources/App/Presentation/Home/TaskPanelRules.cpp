#include "QuandrelMacApp/Presentation/Home/MacTaskPanelRules.hpp"

#include "QuandrelMacApp/Text/MacStrings.hpp"

namespace quandrel::MacTaskPanelRules {

std::optional<std::string> clipboardKindText(bool workspaceActive, bool canSendImage, bool canSendText,
                                             bool boardHasImage, bool boardHasText) {
    if (!workspaceActive) {
        return std::nullopt;
    }
    if (canSendImage && boardHasImage) {
        return MacStrings::clipboardKindImage();
    }
    if (canSendText && boardHasText) {
        return MacStrings::clipboardKindText();
    }
    return MacStrings::clipboardKindEmpty();
}

bool filesShowPanels(bool hasSelectionWarning, bool isPreparingFiles, MacUnifiedFilePhase phase) {
    if (hasSelectionWarning || isPreparingFiles) {
        return false;
    }
    switch (phase) {
    case MacUnifiedFilePhase::idle:
    case MacUnifiedFilePhase::completed:
    case MacUnifiedFilePhase::declined:
    case MacUnifiedFilePhase::cancelled:
    case MacUnifiedFilePhase::failed:
        return true;
    case MacUnifiedFilePhase::sent:
    case MacUnifiedFilePhase::offered:
    case MacUnifiedFilePhase::accepted:
    case MacUnifiedFilePhase::progress:
    case MacUnifiedFilePhase::checksum:
        return false;
    }
    return false;
}

bool fileResultIsProblem(const MacUnifiedFileMessageKind& kind) {
    using Case = MacUnifiedFileMessageKind::Case;
    namespace Reason = MacUnifiedFileEndReason;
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

} // namespace quandrel::MacTaskPanelRules
