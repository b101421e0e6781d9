#pragma once

// What the menu-bar popover and the two background cards show, computed from a
// background snapshot: the state header, the approval's explanation and decision
// buttons, the notice's texts and buttons, and the popover's height. The views
// only draw these values. Peer names and file summaries arrive here as the peer
// sent them and leave in their display form.

#include "QuandrelMacApp/Presentation/Kit/MacButtonStyles.hpp"
#include "QuandrelMacApp/Presentation/Kit/MacCardPieces.hpp"
#include "QuandrelMacApp/Presentation/Kit/MacCameraPurposePicker.hpp"
#include "QuandrelMacApp/Presentation/Kit/MacCommercialStyle.hpp"
#include "QuandrelMacUnified/Presentation/MacBackgroundPresentation.hpp"

#include <optional>
#include <string>
#include <vector>

namespace quandrel {

// The menu-bar state: the tray icon, its tool tip and the popover's header.
struct MacMenuBarStateLook {
    std::string symbol;
    MacStyleColor tint;
    std::string title;
    std::string detail;
    // "<app> — <title>", the tray icon's tool tip.
    std::string toolTip;
    // "<app>, <title>", read out for the icon.
    std::string accessibilityLabel;
    // "<title> · <detail>", the header's caption line.
    std::string headerCaption;
    // Where received files went, below the detail; empty without unseen files.
    std::string filesLocation;

    bool operator==(const MacMenuBarStateLook&) const = default;
};

// `service`: the attention is the connection service's own (no usable network,
// stopped), not a request.
MacMenuBarStateLook menuBarStateLook(MacBackgroundStatusItemState state,
                                     MacServiceAttention service = MacServiceAttention::none);
// The same, with unseen received files told in the detail and the location line
// while a workspace is connected or active.
MacMenuBarStateLook menuBarStateLook(const MacBackgroundPresentationSnapshot& presentation);

enum class MacBackgroundButtonKey { none, defaultAction, cancelAction };
enum class MacBackgroundButtonAction { allow, deny, dismiss, openMainWindow };

struct MacBackgroundButton {
    std::string label;
    TessalyButtonStyle style;
    MacBackgroundButtonKey key = MacBackgroundButtonKey::none;
    std::string identifier; // empty when the button has none
    MacBackgroundButtonAction action = MacBackgroundButtonAction::dismiss;

    bool operator==(const MacBackgroundButton&) const = default;
};

// One approval as the popover and the approval card explain it.
struct MacBackgroundApprovalContent {
    std::string symbol;
    std::string eyebrow; // may be empty: the popover keeps the symbol, the card drops the line
    std::string title;
    std::string detail; // may be empty: the popover keeps the body, the card leaves it out
    std::vector<MacCardFact> facts;
    std::optional<MacCardPairingCode> pairingCode;
    bool showsCameraPurposePicker = false;
    // The scrolling body's cap in the popover and on the card; none: no scrolling body.
    std::optional<double> popoverBodyMaximumHeight;
    std::optional<double> cardBodyMaximumHeight;
    MacBackgroundButton allow;
    MacBackgroundButton deny;

    bool operator==(const MacBackgroundApprovalContent&) const = default;
};

// Only files approvals carry a fact: the connected device.
std::vector<MacCardFact> backgroundApprovalFacts(const MacBackgroundApprovalPresentation& approval);
// `minimumHeight` is the buttons' own: 36 in the popover and on the card.
MacBackgroundApprovalContent backgroundApprovalContent(const MacBackgroundApprovalPresentation& approval);

// The purpose picker under a camera approval, from the snapshot's copy of the
// model's choice; hidden for every other approval and once choosing closed.
MacCameraPurposePickerPresentation backgroundCameraPurposePicker(const MacBackgroundPresentationSnapshot& presentation);

std::string backgroundInformationalTitle(const MacBackgroundInformationalStatus& status);
std::string backgroundInformationalDetail(const MacBackgroundInformationalStatus& status);

// One notice as the popover and the informational card show it.
struct MacBackgroundInformationalContent {
    std::string popoverSymbol; // beside the popover's title
    std::string cardSymbol;
    std::string cardEyebrow; // the requester's journey for a conflict with details; else empty
    std::string title;
    std::string detail;
    MacStyleColor iconTint;
    MacStyleColor iconFill;
    // Left to right.
    std::vector<MacBackgroundButton> popoverButtons;
    std::vector<MacBackgroundButton> cardButtons;

    bool operator==(const MacBackgroundInformationalContent&) const = default;
};

MacBackgroundInformationalContent
backgroundInformationalContent(const MacBackgroundInformationalStatus& status);

// The journey's name inside a sentence, and its title as an eyebrow.
std::string backgroundJourneyName(WorkspaceEntryIntent intent);
std::string backgroundJourneyTitle(WorkspaceEntryIntent intent);

struct MacMenuBarPopover {
    static constexpr double width = 420;
    static double preferredHeight(const MacBackgroundPresentationSnapshot& presentation);

    // What the middle band shows: the approval wins over the notice.
    enum class Middle { approval, informational, state };
    static Middle middle(const MacBackgroundPresentationSnapshot& presentation);
};

// The cards show something only while their panel is shown.
struct MacBackgroundApprovalCard {
    static std::optional<MacBackgroundApprovalContent>
    content(const MacBackgroundPresentationSnapshot& presentation);
};

struct MacBackgroundInformationalCard {
    static std::optional<MacBackgroundInformationalContent>
    content(const MacBackgroundPresentationSnapshot& presentation);
};

} // namespace quandrel
