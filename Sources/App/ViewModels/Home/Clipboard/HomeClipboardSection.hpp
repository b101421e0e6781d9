#pragma once

// The home's clipboard section: the clipboard task panels (send this computer's
// clipboard, get the peer's), the preview the clipboard decision sheet shows of an
// offer, and what the panels' and the sheet's buttons do. Presses go straight to
// the model's clipboard port. Main queue only.

#include "App/Model/Clipboard/AppClipboardOperations.hpp"
#include "App/ViewModels/Home/HomeSheetValues.hpp"
#include "App/ViewModels/Home/Tasks/HomeTaskValues.hpp"

#include <memory>
#include <optional>
#include <string>

namespace quandrel {

struct ClipboardPanels {
    std::string sendHeading;
    std::string sendDetail;
    std::optional<std::string> kindText;
    TaskPanelButton send;
    std::optional<TaskPanelButton> cancel;
    std::string getHeading;
    std::string getDetail;
    std::optional<std::string> getUnavailable;
    TaskPanelButton get;
    // Captured at build: the send the cancel button ends.
    std::optional<OperationOwner> capturedOwner;

    bool operator==(const ClipboardPanels&) const = default;
};

class HomeClipboardSection {
public:
    // The model's clipboard port; none: the buttons do nothing.
    void setOperations(std::shared_ptr<AppClipboardOperations> operations) {
        operations_ = std::move(operations);
    }

    // The task panels (+Panels.cpp).
    static std::optional<std::string> clipboardKindText(const HomeTaskInputs& inputs);
    static ClipboardPanels clipboardPanels(const HomeTaskInputs& inputs);
    // A clipboard control of the panels as built; `now` is read at the press. A
    // control the built panels show disabled, or do not show, does nothing.
    void performPanelAction(TaskPanelAction action, const ClipboardPanels& built,
                            const HomeTaskInputs& now) const;

    // The decision sheet's preview of the offer (+Preview.cpp).
    static ClipboardPreview clipboardPreview(const ClipboardSnapshot& clipboard);
    static ClipboardPreview clipboardImagePreview(const ClipboardOfferPreview& image);
    static std::string clipboardMessage(ClipboardMessageKind kind);
    // The decision sheet's Copy or Decline, for the offer as it is at the press.
    void performDecision(SheetAction action, const HomeSheetState& now) const;

private:
    std::shared_ptr<AppClipboardOperations> operations_;
};

} // namespace quandrel
