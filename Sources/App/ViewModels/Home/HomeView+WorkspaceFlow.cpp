#include "Platform/Text/Unicode.hpp"
#include "QuandrelMacApp/Text/MacStrings.hpp"
#include "QuandrelMacApp/ViewModels/Home/MacUnifiedHomeView.hpp"

#include <array>
#include <utility>

namespace quandrel {

namespace {

using Status = MacDesktopWorkspaceStatus;
using Page = MacWorkspaceFlowPageKind;
using Action = MacWorkspaceFlowAction;

constexpr std::array<std::pair<Action, std::string_view>, 5> actionNames{{
    {Action::allowIncomingRequest, "allowIncomingRequest"},
    {Action::denyIncomingRequest, "denyIncomingRequest"},
    {Action::confirmPairingAsClient, "confirmPairingAsClient"},
    {Action::cancelCurrentRequest, "cancelCurrentRequest"},
    {Action::endWorkspace, "endWorkspace"},
}};

// The waiting pages' detail: the waiting line, an empty line, the note.
std::string waitingDetail(const std::string& name, const std::string& note) {
    std::string text = MacStrings::waitingForPeer(name);
    text += "\n\n";
    text += note;
    return text;
}

} // namespace

std::string_view toString(MacWorkspaceFlowAction action) {
    for (const auto& [value, name] : actionNames) {
        if (value == action) {
            return name;
        }
    }
    return "cancelCurrentRequest";
}

std::optional<MacWorkspaceFlowAction> parseMacWorkspaceFlowAction(std::string_view text) {
    for (const auto& [value, name] : actionNames) {
        if (name == text) {
            return value;
        }
    }
    return std::nullopt;
}

std::string_view toString(MacWorkspaceFlowPageKind kind) {
    switch (kind) {
    case Page::empty:
        return "empty";
    case Page::hostApproval:
        return "hostApproval";
    case Page::approvalWaiting:
        return "approvalWaiting";
    case Page::pairingConfirmation:
        return "pairingConfirmation";
    case Page::confirmationWaiting:
        return "confirmationWaiting";
    case Page::activationWaiting:
        return "activationWaiting";
    case Page::active:
        return "active";
    case Page::screenContinues:
        return "screenContinues";
    }
    return "empty";
}

std::string MacUnifiedHomeView::workspaceFlowSecondaryIdentifier(const std::string& title) {
    return title == MacStrings::commonDeny() ? "workspace.request.deny" : "workspace.request.secondary";
}

std::optional<MacWorkspaceFlowPage> MacUnifiedHomeView::workspaceFlow(const WorkspaceInputs& inputs) const {
    if (!inputs.workspaceSnapshot) {
        return std::nullopt;
    }
    const auto& snapshot = *inputs.workspaceSnapshot;
    MacWorkspaceFlowPage page;
    switch (snapshot.status) {
    case Status::idle:
        page.kind = Page::empty;
        return page;
    case Status::incoming:
        page.kind = Page::hostApproval;
        break;
    case Status::awaitingHostApproval:
        page.kind = Page::approvalWaiting;
        break;
    case Status::awaitingClientConfirmation:
        page.kind = snapshot.localRole == MacDesktopWorkspaceRole::client ? Page::pairingConfirmation
                                                                          : Page::confirmationWaiting;
        break;
    case Status::awaitingHostActivation:
        page.kind = Page::activationWaiting;
        break;
    case Status::active:
        page.kind = Page::active;
        return page;
    case Status::recovering:
        if (!inputs.broadcastControlInterrupted) {
            return std::nullopt;
        }
        page.kind = Page::screenContinues;
        break;
    }

    const std::string name = peerName(inputs.workspaceSnapshot);
    const bool pairing = snapshot.requiresPairing;
    MacWorkspaceFlowCard card;
    card.symbol = snapshot.pairingChallenge ? "lock.shield" : "person.crop.circle.badge.clock";
    card.challenge = snapshot.pairingChallenge;
    auto secondary = [](const std::string& title, Action action) {
        return MacWorkspaceFlowButton{title, workspaceFlowSecondaryIdentifier(title), action, false};
    };
    switch (page.kind) {
    case Page::hostApproval:
        card.eyebrow = pairing ? MacStrings::pairingRequest() : MacStrings::connectionRequest();
        card.title = MacStrings::pairingConnectionApprovalTitle();
        card.detail = incomingPanelDetail(snapshot);
        card.primary = MacWorkspaceFlowButton{pairing ? MacStrings::allowMatchingDigits() : MacStrings::commonAllow(),
                                              "workspace.request.allow", Action::allowIncomingRequest, true};
        card.secondary = secondary(MacStrings::commonDeny(), Action::denyIncomingRequest);
        break;
    case Page::approvalWaiting:
        card.eyebrow = pairing ? MacStrings::firstPairing() : MacStrings::connectionRequest();
        card.title = MacStrings::pairingWaitingForApprovalTitle();
        card.detail =
            waitingDetail(name, pairing ? MacStrings::sameDigitsHostAllow() : MacStrings::peerAllowsWorkspace());
        card.secondary = secondary(MacStrings::commonCancel(), Action::cancelCurrentRequest);
        card.showsProgress = true;
        break;
    case Page::pairingConfirmation:
        card.eyebrow = MacStrings::completePairing();
        card.title = MacStrings::confirmPairingCode();
        card.detail = MacStrings::hostAllowedConfirmTrust();
        card.primary = MacWorkspaceFlowButton{MacStrings::completeMatchingDigits(), "workspace.request.primary",
                                              Action::confirmPairingAsClient, true};
        card.secondary = secondary(MacStrings::commonCancel(), Action::cancelCurrentRequest);
        break;
    case Page::confirmationWaiting:
        card.eyebrow = MacStrings::allowed();
        card.title = MacStrings::pairingWaitingForConfirmationTitle();
        card.detail = waitingDetail(name, MacStrings::toolsUnavailableUntilComplete());
        card.secondary = secondary(MacStrings::commonCancel(), Action::cancelCurrentRequest);
        card.showsProgress = true;
        break;
    case Page::activationWaiting:
        card.eyebrow = MacStrings::completingPairing();
        card.title = MacStrings::waitingHostActivation();
        card.detail = MacStrings::toolsUnavailableUntilHostConfirm();
        card.secondary = secondary(MacStrings::commonCancel(), Action::cancelCurrentRequest);
        card.showsProgress = true;
        break;
    case Page::screenContinues:
        card.symbol = "rectangle.on.rectangle";
        card.challenge.reset();
        card.eyebrow = MacStrings::statusRecovering();
        card.title = MacStrings::castingControlInterruptedTitle();
        card.detail = MacStrings::castingControlInterruptedDetail();
        card.secondary = secondary(MacStrings::castingStop(), Action::endWorkspace);
        break;
    case Page::empty:
    case Page::active:
        break;
    }
    card.eyebrow = platform::uppercased(card.eyebrow);
    page.card = std::move(card);
    return page;
}

void MacUnifiedHomeView::perform(MacWorkspaceFlowAction action) {
    if (workspacePort_.flow) {
        workspacePort_.flow(action);
    }
}

} // namespace quandrel
