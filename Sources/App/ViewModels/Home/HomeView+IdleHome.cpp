#include "App/Text/Strings.hpp"
#include "App/ViewModels/Home/HomeView.hpp"

namespace quandrel {

namespace {

constexpr std::string_view chooseComputerIdentifier = "workspace.chooseComputer";

HomeAction start(WorkspaceEntryIntent intent) {
    return {HomeAction::Kind::startMobileWaiting, intent, {}};
}

} // namespace

HomeIntentTask HomeView::intentTask(WorkspaceEntryIntent intent) {
    switch (intent) {
    case WorkspaceEntryIntent::signaturePad:
        return {"signature", Strings::signatureIntentTitle(), Strings::signatureIntentDetail()};
    case WorkspaceEntryIntent::mobileCamera:
        return {"video.fill", Strings::cameraIntentTitle(), Strings::cameraIntentDetail()};
    case WorkspaceEntryIntent::fileTransfer:
        return {"folder.fill", Strings::filesIntentTitle(), Strings::filesIntentDetail()};
    case WorkspaceEntryIntent::screenShare:
        break;
    }
    return {"display", Strings::shareThisComputerTitle(), Strings::shareThisComputerDetail()};
}

HomeTaskCard HomeView::homeTaskCard(std::string symbol, std::string tint, std::string tintSoft,
                                                 std::string title, std::string detail,
                                                 std::string actionTitle, std::string actionIdentifier,
                                                 HomeAction action) {
    HomeTaskCard card;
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

IdleHomePage HomeView::idleHome(const Inputs& inputs) const {
    IdleHomePage page;
    page.title = Strings::homeTitle();
    page.summary = Strings::homeSummary();
    // With Reduce Motion the start page never holds a hidden entrance state.
    page.entranceHidden = homeEntranceHidden_ && !inputs.reduceMotion;

    page.share = homeTaskCard("rectangle.connected.to.line.below", "accent", "accentSoft",
                              Strings::shareThisComputerTitle(), Strings::shareThisComputerDetail(),
                              Strings::shareThisComputerAction(), "home.intent.view-computer",
                              start(WorkspaceEntryIntent::screenShare));
    page.share.entranceIndex = 3;
    page.tools = {
        homeTaskCard("signature", "infoAccent", "infoSoft", Strings::signatureIntentTitle(),
                     Strings::signatureIntentDetail(), Strings::signatureIntentAction(),
                     "home.intent.signature", start(WorkspaceEntryIntent::signaturePad)),
        homeTaskCard("folder", "accent", "accentSoft", Strings::filesIntentTitle(),
                     Strings::filesIntentDetail(), Strings::filesIntentAction(), "home.intent.files",
                     start(WorkspaceEntryIntent::fileTransfer)),
        homeTaskCard("video", "infoAccent", "infoSoft", Strings::cameraIntentTitle(),
                     Strings::cameraIntentDetail(), Strings::cameraIntentAction(),
                     "home.intent.mobile-camera", start(WorkspaceEntryIntent::mobileCamera)),
    };
    for (std::size_t i = 0; i < page.tools.size(); ++i) {
        page.tools[i].entranceIndex = 4 + static_cast<int>(i);
    }
    if (inputs.connectAnotherComputerHomeCardEnabled) {
        page.anotherComputer = homeTaskCard(
            "arrow.up.right", "accent", "accentSoft", Strings::connectAnotherComputerTitle(),
            Strings::connectAnotherComputerDetail(),
            inputs.isSearching ? Strings::findingComputers() : Strings::chooseComputerAction(),
            std::string(chooseComputerIdentifier), {HomeAction::Kind::browseNearbyComputers, {}, {}});
        page.anotherComputer->enabled = !inputs.isSearching;
    }
    return page;
}

void HomeView::startMobileWaiting(WorkspaceEntryIntent intent) {
    preparedEntryIntent_ = intent;
    entryIntent_ = intent;
    if (port_.resetJourneyConflictAcknowledgement) {
        port_.resetJourneyConflictAcknowledgement();
    }
    // The code is asked for before the page shows, so it normally appears at once.
    prepareMobileWaitingQR(intent);
    idleSurface_ = IdleSurface::waitingForMobile;
}

void HomeView::browseNearbyComputers() {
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

HomeIntentCard HomeView::intentComputerSelectionCard(WorkspaceEntryIntent intent,
                                                                 const Inputs& inputs) {
    const auto task = intentTask(intent);
    HomeIntentCard card;
    card.symbol = task.symbol;
    card.nextTitle = Strings::intentSelectedNextTitle();
    card.title = task.title;
    card.detail = task.detail;
    card.nextDetail = Strings::intentSelectedNextDetail();
    card.buttonTitle =
        inputs.isSearching ? Strings::findingComputers() : Strings::intentSelectedChooseComputer();
    card.buttonEnabled = !inputs.isSearching;
    return card;
}

std::optional<HomeAction> HomeView::actionForIdentifier(const IdleHomePage& page,
                                                                  std::string_view identifier) {
    auto match = [&](const HomeTaskCard& card) -> std::optional<HomeAction> {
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
