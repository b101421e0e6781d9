#pragma once

// The home's clipboard room: the clipboard task panels (send this computer's
// clipboard, get the peer's), the preview the clipboard decision sheet shows of an
// offer, and what the panels' and the sheet's buttons do. Presses go straight to
// the model's clipboard port. Main queue only.

#include "QuandrelMacApp/Model/Clipboard/MacAppClipboardOperations.hpp"
#include "QuandrelMacApp/ViewModels/Home/MacHomeSheetValues.hpp"
#include "QuandrelMacApp/ViewModels/Home/Tasks/MacHomeTaskValues.hpp"

#include <memory>
#include <optional>
#include <string>

namespace quandrel {

struct MacClipboardPanels {
    std::string sendHeading;
    std::string sendDetail;
    std::optional<std::string> kindText;
    MacTaskPanelButton send;
    std::optional<MacTaskPanelButton> cancel;
    std::string getHeading;
    std::string getDetail;
    std::optional<std::string> getUnavailable;
    MacTaskPanelButton get;
    // Captured at build: the send the cancel button ends.
    std::optional<MacUnifiedOperationOwner> capturedOwner;

    bool operator==(const MacClipboardPanels&) const = default;
};

class MacHomeClipboardRoom {
public:
    // The model's clipboard port; none: the buttons do nothing.
    void setOperations(std::shared_ptr<MacAppClipboardOperations> operations) {
        operations_ = std::move(operations);
    }

    // The task panels (+Panels.cpp).
    static std::optional<std::string> clipboardKindText(const MacHomeTaskInputs& inputs);
    static MacClipboardPanels clipboardPanels(const MacHomeTaskInputs& inputs);
    // A clipboard control of the panels as built; `now` is read at the press. A
    // control the built panels show disabled, or do not show, does nothing.
    void performPanelAction(MacTaskPanelAction action, const MacClipboardPanels& built,
                            const MacHomeTaskInputs& now) const;

    // The decision sheet's preview of the offer (+Preview.cpp).
    static MacClipboardPreview clipboardPreview(const MacUnifiedClipboardSnapshot& clipboard);
    static MacClipboardPreview clipboardImagePreview(const MacUnifiedClipboardImagePreview& image);
    static std::string clipboardMessage(MacUnifiedClipboardMessageKind kind);
    // The decision sheet's Copy or Decline, for the offer as it is at the press.
    void performDecision(MacSheetAction action, const MacHomeSheetState& now) const;

private:
    std::shared_ptr<MacAppClipboardOperations> operations_;
};

} // namespace quandrel
