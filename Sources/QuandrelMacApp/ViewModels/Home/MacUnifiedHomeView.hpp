#pragma once

// The main window's home as plain values: which idle surface shows, the task
// cards of the start page with their texts and actions, and the task the user
// started. The model is reached through a port, so evaluating is pure and every
// action goes through `perform`.

#include "QuandrelApple/Discovery/WorkspaceQRInvitation.hpp"
#include "QuandrelApple/Protocol/WorkspaceEntryIntent.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

struct HomeAction {
    enum class Kind { startMobileWaiting, browseNearbyComputers, findNearbyComputers, returnToIdleHome };
    Kind kind = Kind::returnToIdleHome;
    std::optional<WorkspaceEntryIntent> intent; // startMobileWaiting only

    bool operator==(const HomeAction&) const = default;
};

// One card of the start page. The tints name `MacCommercialStyle` colours and take
// effect only in the row form.
struct MacHomeTaskCard {
    std::string symbol;
    std::string tint;
    std::string tintSoft;
    std::string title;
    std::string detail;
    std::string actionTitle;
    std::string actionIdentifier;
    bool rowForm = false;
    bool enabled = true;
    std::optional<int> entranceIndex;
    HomeAction action;

    bool operator==(const MacHomeTaskCard&) const = default;
};

// The symbol and texts that stand for a task on the intent card and the waiting page.
struct MacHomeIntentTask {
    std::string symbol;
    std::string title;
    std::string detail;

    bool operator==(const MacHomeIntentTask&) const = default;
};

// The start page: heading texts, the Share card, the three tool cards and, when
// enabled, the card for another computer.
struct MacIdleHomePage {
    std::string title;
    std::string summary;
    MacHomeTaskCard share;
    std::vector<MacHomeTaskCard> tools;
    std::optional<MacHomeTaskCard> anotherComputer;
    // True while the indexed elements are held in their hidden entrance state.
    bool entranceHidden = false;

    bool operator==(const MacIdleHomePage&) const = default;
};

class MacUnifiedHomeView {
public:
    enum class IdleSurface { home, browse, waitingForMobile };

    // Facts read from the model before evaluating.
    struct Inputs {
        bool isSearching = false;
        bool reduceMotion = false;
        bool connectAnotherComputerHomeCardEnabled = false;
    };

    // What the home asks of the model and its service. `revokeWorkspaceQRInvitation`
    // and `makeWorkspaceQRInvitation` are empty without a service.
    struct ModelPort {
        std::function<void()> resetJourneyConflictAcknowledgement;
        std::function<void()> findNearbyComputers;
        std::function<void()> revokeWorkspaceQRInvitation;
        std::function<std::optional<WorkspaceQRInvitation>(std::optional<WorkspaceEntryIntent>)>
            makeWorkspaceQRInvitation;
    };

    explicit MacUnifiedHomeView(ModelPort port = {});

    // ---- State ----
    IdleSurface idleSurface() const { return idleSurface_; }
    const std::optional<WorkspaceEntryIntent>& entryIntent() const { return entryIntent_; }
    const std::optional<WorkspaceEntryIntent>& preparedEntryIntent() const { return preparedEntryIntent_; }
    const std::optional<WorkspaceQRInvitation>& mobileWaitingQRInvitation() const {
        return mobileWaitingQRInvitation_;
    }
    bool homeEntranceHidden() const { return homeEntranceHidden_; }
    void playHomeEntrance() { homeEntranceHidden_ = false; }

    // The card for another computer is offered when the variable
    // QUANDREL_SHOW_CONNECT_ANOTHER_COMPUTER is exactly "1" or the launch arguments hold
    // "-QUANDREL_SHOW_CONNECT_ANOTHER_COMPUTER". `variable` is null when unset.
    static bool connectAnotherComputerHomeCardEnabled(const char* variable,
                                                      const std::vector<std::string>& arguments);

    // ---- Idle home (+IdleHome.cpp) ----
    static MacHomeIntentTask intentTask(WorkspaceEntryIntent intent);
    static MacHomeTaskCard homeTaskCard(std::string symbol, std::string tint, std::string tintSoft,
                                        std::string title, std::string detail, std::string actionTitle,
                                        std::string actionIdentifier, HomeAction action);
    MacIdleHomePage idleHome(const Inputs& inputs) const;
    void startMobileWaiting(WorkspaceEntryIntent intent);
    void browseNearbyComputers();

    // ---- Waiting page (least form: the QR request and the way back) ----
    void prepareMobileWaitingQR(std::optional<WorkspaceEntryIntent> intent);
    void returnToIdleHome();

    // Runs one action; a card's action is ignored while its card is disabled.
    void perform(const HomeAction& action, const Inputs& inputs);
    // The action of the card with this identifier, if the start page shows one enabled.
    static std::optional<HomeAction> actionForIdentifier(const MacIdleHomePage& page,
                                                         std::string_view identifier);

private:
    ModelPort port_;
    IdleSurface idleSurface_ = IdleSurface::home;
    std::optional<WorkspaceEntryIntent> entryIntent_;
    std::optional<WorkspaceEntryIntent> preparedEntryIntent_;
    std::optional<WorkspaceQRInvitation> mobileWaitingQRInvitation_;
    bool homeEntranceHidden_ = true;
};

std::string_view toString(MacUnifiedHomeView::IdleSurface surface);

} // namespace quandrel
