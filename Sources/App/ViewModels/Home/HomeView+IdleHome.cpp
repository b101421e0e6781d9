#include "QuandrelMacApp/Text/MacStrings.hpp"
#include "QuandrelMacApp/ViewModels/Home/MacUnifiedHomeView.hpp"

namespace quandrel {

namespace {

constexpr std::string_view chooseComputerIdentifier = "workspace.chooseComputer";

HomeAction start(WorkspaceEntryIntent intent) {
    return {HomeAction::Kind::startMobileWaiting, intent, {}};
}

} // namespace

MacHomeIntentTask MacUnifiedHomeView::intentTask(WorkspaceEntryIntent intent) {
    switch (intent) {
    case WorkspaceEntryIntent::signaturePad:
        return {"signature", MacStrings::signatureIntentTitle(), MacStrings::signatureIntentDetail()};
    case WorkspaceEntryIntent::mobileCamera:
        return {"video.fill", MacStrings::cameraIntentTitle(), MacStrings::cameraIntentDetail()};
    case WorkspaceEntryIntent::fileTransfer:
        return {"folder.fill", MacStrings::filesIntentTitle(), MacStrings::filesIntentDetail()};
    case WorkspaceEntryIntent::screenShare:
        break;
    }
    return {"display", MacStrings::shareThisMacTitle(), MacStrings::shareThisMacDetail()};
}

MacHomeTaskCard MacUnifiedHomeView::homeTaskCard(std::string symbol, std::string tint, std::string tintSoft,
                                                 std::string title, std::string detail,
                                                 std::string actionTitle, std::string actionIdentifier,
                                                 HomeAction action) {
    MacHomeTaskCard card;
    // Only the card for another computer is a row, whatever its symbol.
    card.rowForm = actionIdentifier == chooseComputerIdentifier;
    card.symbol = std::move(symbol);
    card.tint = std::move(tint);
    card.tintSoft = std::move(tintSoft);
    card.title = std::move(title);
    card.detail = std::move(detail);
    card.actionTitle = std::move(actionTitle);
    card.actionIdentifier = std::move(actionIdentifier);
    card.action = action;
    return card;
}

MacIdleHomePage MacUnifiedHomeView::idleHome(const Inputs& inputs) const {
    MacIdleHomePage page;
    page.title = MacStrings::homeTitle();
    page.summary = MacStrings::homeSummary();
    // With Reduce Motion the start page never holds a hidden entrance state.
    page.entranceHidden = homeEntranceHidden_ && !inputs.reduceMotion;

    page.share = homeTaskCard("rectangle.connected.to.line.below", "accent", "accentSoft",
                              MacStrings::shareThisMacTitle(), MacStrings::shareThisMacDetail(),
                              MacStrings::shareThisMacAction(), "home.intent.view-computer",
                              start(WorkspaceEntryIntent::screenShare));
    page.share.entranceIndex = 3;
    page.tools = {
        homeTaskCard("signature", "infoAccent", "infoSoft", MacStrings::signatureIntentTitle(),
                     MacStrings::signatureIntentDetail(), MacStrings::signatureIntentAction(),
                     "home.intent.signature", start(WorkspaceEntryIntent::signaturePad)),
        homeTaskCard("folder", "accent", "accentSoft", MacStrings::filesIntentTitle(),
                     MacStrings::filesIntentDetail(), MacStrings::filesIntentAction(), "home.intent.files",
                     start(WorkspaceEntryIntent::fileTransfer)),
        homeTaskCard("video", "infoAccent", "infoSoft", MacStrings::cameraIntentTitle(),
                     MacStrings::cameraIntentDetail(), MacStrings::cameraIntentAction(),
                     "home.intent.mobile-camera", start(WorkspaceEntryIntent::mobileCamera)),
    };
    for (std::size_t i = 0; i < page.tools.size(); ++i) {
        page.tools[i].entranceIndex = 4 + static_cast<int>(i);
    }
    if (inputs.connectAnotherComputerHomeCardEnabled) {
        page.anotherComputer = homeTaskCard(
            "arrow.up.right", "accent", "accentSoft", MacStrings::connectAnotherComputerTitle(),
            MacStrings::connectAnotherComputerDetail(),
            inputs.isSearching ? MacStrings::findingComputers() : MacStrings::chooseComputerAction(),
            std::string(chooseComputerIdentifier), {HomeAction::Kind::browseNearbyComputers, {}, {}});
        page.anotherComputer->enabled = !inputs.isSearching;
    }
    return page;
}

void MacUnifiedHomeView::startMobileWaiting(WorkspaceEntryIntent intent) {
    preparedEntryIntent_ = intent;
    entryIntent_ = intent;
    if (port_.resetJourneyConflictAcknowledgement) {
        port_.resetJourneyConflictAcknowledgement();
    }
    // The code is asked for before the page shows, so it normally appears at once.
    prepareMobileWaitingQR(intent);
    idleSurface_ = IdleSurface::waitingForMobile;
}

void MacUnifiedHomeView::browseNearbyComputers() {
    preparedEntryIntent_.reset();
    entryIntent_.reset();
    if (port_.resetJourneyConflictAcknowledgement) {
        port_.resetJourneyConflictAcknowledgement();
    }
    // No invitation stays valid while the user looks for a computer.
    if (port_.revokeWorkspaceQRInvitation) {
        port_.revokeWorkspaceQRInvitation();
    }
    clearMobileWaitingQR();
    idleSurface_ = IdleSurface::browse;
    if (port_.findNearbyComputers) {
        port_.findNearbyComputers();
    }
}

MacHomeIntentCard MacUnifiedHomeView::intentComputerSelectionCard(WorkspaceEntryIntent intent,
                                                                 const Inputs& inputs) {
    const auto task = intentTask(intent);
    MacHomeIntentCard card;
    card.symbol = task.symbol;
    card.nextTitle = MacStrings::intentSelectedNextTitle();
    card.title = task.title;
    card.detail = task.detail;
    card.nextDetail = MacStrings::intentSelectedNextDetail();
    card.buttonTitle =
        inputs.isSearching ? MacStrings::findingComputers() : MacStrings::intentSelectedChooseComputer();
    card.buttonEnabled = !inputs.isSearching;
    return card;
}

std::optional<HomeAction> MacUnifiedHomeView::actionForIdentifier(const MacIdleHomePage& page,
                                                                  std::string_view identifier) {
    auto match = [&](const MacHomeTaskCard& card) -> std::optional<HomeAction> {
        if (card.actionIdentifier == identifier && card.enabled) {
            return card.action;
        }
        return std::nullopt;
    };
    if (auto action = match(page.share)) {
        return action;
    }
    for (const auto& card : page.tools) {
        if (auto action = match(card)) {
            return action;
        }
    }
    if (page.anotherComputer) {
        return match(*page.anotherComputer);
    }
    return std::nullopt;
}

} // namespace quandrel
