#pragma once

// What the menu-bar popover and the two background cards show, computed from a
// background snapshot: the state header, the approval's explanation and decision
// buttons, the notice's texts and buttons, and the popover's height. The views
// only draw these values. Peer names and file summaries arrive here as the peer
// sent them and leave in their display form.

#include "App/Presentation/Kit/ButtonStyles.hpp"
#include "App/Presentation/Kit/CardPieces.hpp"
#include "App/Presentation/Kit/CameraPurposePicker.hpp"
#include "App/Presentation/Kit/CommercialStyle.hpp"
#include "Workspace/Presentation/BackgroundPresentation.hpp"

#include <optional>
#include <string>
#include <vector>

namespace quandrel {

// The menu-bar state: the tray icon, its tool tip and the popover's header.
struct TrayStateLook {
    std::string symbol;
    StyleColor tint;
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

    bool operator==(const TrayStateLook&) const = default;
};

// `service`: the attention is the connection service's own (no usable network,
// stopped), not a request.
TrayStateLook menuBarStateLook(BackgroundStatusItemState state,
                                     ServiceAttention service = ServiceAttention::none);
// The same, with unseen received files told in the detail and the location line
// while a workspace is connected or active.
TrayStateLook menuBarStateLook(const BackgroundPresentationSnapshot& presentation);

enum class BackgroundButtonKey { none, defaultAction, cancelAction };
enum class BackgroundButtonAction { allow, deny, dismiss, openMainWindow };

struct BackgroundButton {
    std::string label;
    TessalyButtonStyle style;
    BackgroundButtonKey key = BackgroundButtonKey::none;
    std::string identifier; // empty when the button has none
    BackgroundButtonAction action = BackgroundButtonAction::dismiss;

    bool operator==(const BackgroundButton&) const = default;
};

// One approval as the popover and the approval card explain it.
struct BackgroundApprovalContent {
    std::string symbol;
    std::string eyebrow; // may be empty: the popover keeps the symbol, the card drops the line
    std::string title;
    std::string detail; // may be empty: the popover keeps the body, the card leaves it out
    std::vector<CardFact> facts;
    std::optional<CardPairingCode> pairingCode;
    bool showsCameraPurposePicker = false;
    // The scrolling body's cap in the popover and on the card; none: no scrolling body.
    std::optional<double> popoverBodyMaximumHeight;
    std::optional<double> cardBodyMaximumHeight;
    BackgroundButton allow;
    BackgroundButton deny;

    bool operator==(const BackgroundApprovalContent&) const = default;
};

// Only files approvals carry a fact: the connected device.
std::vector<CardFact> backgroundApprovalFacts(const BackgroundApprovalPresentation& approval);
// `minimumHeight` is the buttons' own: 36 in the popover and on the card.
BackgroundApprovalContent backgroundApprovalContent(const BackgroundApprovalPresentation& approval);

// The purpose picker under a camera approval, from the snapshot's copy of the
// model's choice; hidden for every other approval and once choosing closed.
CameraPurposePickerPresentation backgroundCameraPurposePicker(const BackgroundPresentationSnapshot& presentation);

std::string backgroundInformationalTitle(const BackgroundInformationalStatus& status);
std::string backgroundInformationalDetail(const BackgroundInformationalStatus& status);

// One notice as the popover and the informational card show it.
struct BackgroundInformationalContent {
    std::string popoverSymbol; // beside the popover's title
    std::string cardSymbol;
    std::string cardEyebrow; // the requester's journey for a conflict with details; else empty
    std::string title;
    std::string detail;
    StyleColor iconTint;
    StyleColor iconFill;
    // Left to right.
    std::vector<BackgroundButton> popoverButtons;
    std::vector<BackgroundButton> cardButtons;

    bool operator==(const BackgroundInformationalContent&) const = default;
};

BackgroundInformationalContent
backgroundInformationalContent(const BackgroundInformationalStatus& status);

// The journey's name inside a sentence, and its title as an eyebrow.
std::string backgroundJourneyName(WorkspaceEntryIntent intent);
std::string backgroundJourneyTitle(WorkspaceEntryIntent intent);

struct TrayPopover {
    static constexpr double width = 420;
    static double preferredHeight(const BackgroundPresentationSnapshot& presentation);

    // What the middle band shows: the approval wins over the notice.
    enum class Middle { approval, informational, state };
    static Middle middle(const BackgroundPresentationSnapshot& presentation);
};

// The cards show something only while their panel is shown.
struct BackgroundApprovalCard {
    static std::optional<BackgroundApprovalContent>
    content(const BackgroundPresentationSnapshot& presentation);
};

struct BackgroundInformationalCard {
    static std::optional<BackgroundInformationalContent>
    content(const BackgroundPresentationSnapshot& presentation);
};

} // namespace quandrel
