#include "Workspace/Preferences/FirstRunFlow.hpp"

#include "Platform/Json/Json.hpp"
#include "Workspace/Screen/Screen.hpp"
#include "Workspace/Viewer/Viewer.hpp"
#include "Workspace/Workspace/WorkspaceContracts.hpp"

#include <exception>

namespace quandrel {

bool FirstRunFlowStore::isSeen() const {
    const auto value = defaults->object(seenKey);
    if (!value || !value->is_number_integer()) {
        return false;
    }
    return value->get<std::int64_t>() >= currentVersion;
}

bool FirstRunFlowStore::isConsentAnswered() const {
    return defaults->boolValue(consentAnsweredKey);
}

void FirstRunFlowStore::markSeen() const {
    defaults->update([](platform::Json& domain) {
        domain[std::string(seenKey)] = currentVersion;
        domain.erase(std::string(consentAnsweredKey));
    });
}

void FirstRunFlowStore::markConsentAnswered() const {
    defaults->set(consentAnsweredKey, true);
}

void FirstRunFlowStore::clear() const {
    defaults->update([](platform::Json& domain) {
        domain.erase(std::string(seenKey));
        domain.erase(std::string(consentAnsweredKey));
    });
}

namespace {
// The defaults may be unwritable (a damaged file); the flow goes on in memory.
template <class Body> void tolerantly(Body&& body) {
    try {
        body();
    } catch (const std::exception&) {
    }
}
} // namespace

FirstRunFlow::FirstRunFlow(FirstRunFlowStore store,
                                 std::shared_ptr<FirstRunConsentService> consent)
    : store_(std::move(store)), consent_(std::move(consent)) {
    isCurrentlySharing_ = consent_->isSharing();
    asksConsent_ = consent_->isOffered();
    if (store_.isSeen()) {
        phase_ = Phase::finished;
    } else {
        phase_ = store_.isConsentAnswered() || !asksConsent_ ? Phase::tutorial : Phase::consent;
    }
}

std::int64_t FirstRunFlow::progressPosition() const {
    if (phase_ == Phase::consent) {
        return 1;
    }
    return tutorialPage_ + (isReplay_ || !asksConsent_ ? 1 : 2);
}

bool FirstRunFlow::choose(FirstRunConsentChoice choice) {
    if (phase_ != Phase::consent) {
        return false;
    }
    const bool wanted = choice == FirstRunConsentChoice::share;
    if (consent_->isSharing() != wanted && !consent_->setSharing(wanted)) {
        publish(consentSaveFailed_, true);
        return false;
    }
    publish(consentSaveFailed_, false);
    publish(isCurrentlySharing_, consent_->isSharing());
    tolerantly([&] { store_.markConsentAnswered(); });
    publish(phase_, Phase::tutorial);
    publish(tutorialPage_, std::int64_t{0});
    return true;
}

void FirstRunFlow::markLastPageReached() {
    tolerantly([&] { store_.markSeen(); });
}

void FirstRunFlow::nextTutorialPage() {
    if (phase_ != Phase::tutorial || tutorialPage_ >= tutorialPageCount - 1) {
        return;
    }
    publish(tutorialPage_, tutorialPage_ + 1);
    if (isTutorialLastPage()) {
        markLastPageReached();
    }
}

void FirstRunFlow::skipTutorial() {
    if (phase_ != Phase::tutorial) {
        return;
    }
    if (isTutorialLastPage()) {
        finish();
        return;
    }
    publish(tutorialPage_, tutorialPageCount - 1);
    markLastPageReached();
}

void FirstRunFlow::finish() {
    if (phase_ != Phase::tutorial || !isTutorialLastPage()) {
        return;
    }
    markLastPageReached();
    publish(phase_, Phase::finished);
    publish(isReplay_, false);
}

void FirstRunFlow::beginTutorialReplay() {
    publish(isReplay_, true);
    publish(tutorialPage_, std::int64_t{0});
    publish(phase_, Phase::tutorial);
}

void FirstRunFlow::restart() {
    tolerantly([&] { store_.clear(); });
    consent_->resetChoice();
    publish(consentSaveFailed_, false);
    publish(isReplay_, false);
    publish(isCurrentlySharing_, consent_->isSharing());
    publish(tutorialPage_, std::int64_t{0});
    publish(phase_, asksConsent_ ? Phase::consent : Phase::tutorial);
}

namespace FirstRunPresentationGate {

bool mayPresent(std::optional<DesktopWorkspaceStatus> workspaceStatus,
                std::optional<ScreenPhase> screenPhase,
                std::optional<ViewerPhase> viewerPhase) {
    if (workspaceStatus && *workspaceStatus != DesktopWorkspaceStatus::idle) {
        return false;
    }
    if (screenPhase) {
        switch (*screenPhase) {
        case ScreenPhase::starting:
        case ScreenPhase::active:
        case ScreenPhase::degraded:
        case ScreenPhase::stopping:
            return false;
        default:
            break;
        }
    }
    if (viewerPhase) {
        switch (*viewerPhase) {
        case ViewerPhase::available:
        case ViewerPhase::connecting:
        case ViewerPhase::waitingForFirstFrame:
        case ViewerPhase::rendering:
            return false;
        default:
            break;
        }
    }
    return true;
}

} // namespace FirstRunPresentationGate

} // namespace quandrel
