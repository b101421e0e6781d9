#include "Platform/Text/Unicode.hpp"
#include "App/Text/Strings.hpp"
#include "App/ViewModels/Home/HomeView.hpp"

#include <array>
#include <utility>

namespace quandrel {

namespace {

using Status = DesktopWorkspaceStatus;
using Page = WorkspaceFlowPageKind;
using Action = WorkspaceFlowAction;

constexpr std::array<std::pair<Action, std::string_view>, 5> actionNames{{
    {Action::allowIncomingRequest, "allowIncomingRequest"},
    {Action::denyIncomingRequest, "denyIncomingRequest"},
    {Action::confirmPairingAsClient, "confirmPairingAsClient"},
    {Action::cancelCurrentRequest, "cancelCurrentRequest"},
    {Action::endWorkspace, "endWorkspace"},
}};

// The waiting pages' detail: the waiting line, an empty line, the note.
std::string waitingDetail(const std::string& name, const std::string& note) {
    std::string text = Strings::waitingForPeer(name);
    text += "\n\n";
    text += note;
    return text;
}

} // namespace

std::string_view toString(WorkspaceFlowAction action) {
    for (const auto& [value, name] : actionNames) {
        if (value == action) {
            return name;
        }
    }
    return "cancelCurrentRequest";
}

std::optional<WorkspaceFlowAction> parseWorkspaceFlowAction(std::string_view text) {
    for (const auto& [value, name] : actionNames) {
        if (name == text) {
            return value;
        }
    }
    return std::nullopt;
}

std::string_view toString(WorkspaceFlowPageKind kind) {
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

std::string HomeView::workspaceFlowSecondaryIdentifier(const std::string& title) {
    return title == Strings::commonDeny() ? "workspace.request.deny" : "workspace.request.secondary";
}

std::optional<WorkspaceFlowPage> HomeView::workspaceFlow(const WorkspaceInputs& inputs) const {
    if (!inputs.workspaceSnapshot) {
        return std::nullopt;
    }
    const auto& snapshot = *inputs.workspaceSnapshot;
    WorkspaceFlowPage page;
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
        page.kind = snapshot.localRole == DesktopWorkspaceRole::client ? Page::pairingConfirmation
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
    WorkspaceFlowCard card;
    card.symbol = snapshot.pairingChallenge ? "lock.shield" : "person.crop.circle.badge.clock";
    card.challenge = snapshot.pairingChallenge;
    auto secondary = [](const std::string& title, Action action) {
        return WorkspaceFlowButton{title, workspaceFlowSecondaryIdentifier(title), action, false};
    };
    switch (page.kind) {
    case Page::hostApproval:
        card.eyebrow = pairing ? Strings::pairingRequest() : Strings::connectionRequest();
        card.title = Strings::pairingConnectionApprovalTitle();
        card.detail = incomingPanelDetail(snapshot);
        card.primary = WorkspaceFlowButton{pairing ? Strings::allowMatchingDigits() : Strings::commonAllow(),
                                              "workspace.request.allow", Action::allowIncomingRequest, true};
        card.secondary = secondary(Strings::commonDeny(), Action::denyIncomingRequest);
        break;
    case Page::approvalWaiting:
        card.eyebrow = pairing ? Strings::firstPairing() : Strings::connectionRequest();
        card.title = Strings::pairingWaitingForApprovalTitle();
        card.detail =
            waitingDetail(name, pairing ? Strings::sameDigitsHostAllow() : Strings::peerAllowsWorkspace());
        card.secondary = secondary(Strings::commonCancel(), Action::cancelCurrentRequest);
        card.showsProgress = true;
        break;
    case Page::pairingConfirmation:
        card.eyebrow = Strings::completePairing();
        card.title = Strings::confirmPairingCode();
        card.detail = Strings::hostAllowedConfirmTrust();
        card.primary = WorkspaceFlowButton{Strings::completeMatchingDigits(), "workspace.request.primary",
                                              Action::confirmPairingAsClient, true};
        card.secondary = secondary(Strings::commonCancel(), Action::cancelCurrentRequest);
        break;
    case Page::confirmationWaiting:
        card.eyebrow = Strings::allowed();
        card.title = Strings::pairingWaitingForConfirmationTitle();
        card.detail = waitingDetail(name, Strings::toolsUnavailableUntilComplete());
        card.secondary = secondary(Strings::commonCancel(), Action::cancelCurrentRequest);
        card.showsProgress = true;
        break;
    case Page::activationWaiting:
        card.eyebrow = Strings::completingPairing();
        card.title = Strings::waitingHostActivation();
        card.detail = Strings::toolsUnavailableUntilHostConfirm();
        card.secondary = secondary(Strings::commonCancel(), Action::cancelCurrentRequest);
        card.showsProgress = true;
        break;
    case Page::screenContinues:
        card.symbol = "rectangle.on.rectangle";
        card.challenge.reset();
        card.eyebrow = Strings::statusRecovering();
        card.title = Strings::castingControlInterruptedTitle();
        card.detail = Strings::castingControlInterruptedDetail();
        card.secondary = secondary(Strings::castingStop(), Action::endWorkspace);
        break;
    case Page::empty:
    case Page::active:
        break;
    }
    card.eyebrow = platform::uppercased(card.eyebrow);
    page.card = std::move(card);
    return page;
}

void HomeView::perform(WorkspaceFlowAction action) {
    if (workspacePort_.flow) {
        workspacePort_.flow(action);
    }
}

} // namespace quandrel
