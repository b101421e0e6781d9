#include "QuandrelMacUnified/Preferences/MacFirstRunFlow.hpp"

#include "Platform/Json/Json.hpp"
#include "QuandrelMacUnified/Screen/MacUnifiedScreen.hpp"
#include "QuandrelMacUnified/Viewer/MacUnifiedViewer.hpp"
#include "QuandrelMacUnified/Workspace/WorkspaceContracts.hpp"

#include <exception>

namespace quandrel {

bool MacFirstRunFlowStore::isSeen() const {
    const auto value = defaults->object(seenKey);
    if (!value || !value->is_number_integer()) {
        return false;
    }
    return value->get<std::int64_t>() >= currentVersion;
}

bool MacFirstRunFlowStore::isConsentAnswered() const {
    return defaults->boolValue(consentAnsweredKey);
}

void MacFirstRunFlowStore::markSeen() const {
    defaults->update([](platform::Json& domain) {
        domain[std::string(seenKey)] = currentVersion;
        domain.erase(std::string(consentAnsweredKey));
    });
}

void MacFirstRunFlowStore::markConsentAnswered() const {
    defaults->set(consentAnsweredKey, true);
}

void MacFirstRunFlowStore::clear() const {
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

MacFirstRunFlow::MacFirstRunFlow(MacFirstRunFlowStore store,
                                 std::shared_ptr<MacFirstRunConsentService> consent)
    : store_(std::move(store)), consent_(std::move(consent)) {
    isCurrentlySharing_ = consent_->isSharing();
    asksConsent_ = consent_->isOffered();
    if (store_.isSeen()) {
        phase_ = Phase::finished;
    } else {
        phase_ = store_.isConsentAnswered() || !asksConsent_ ? Phase::tutorial : Phase::consent;
    }
}

std::int64_t MacFirstRunFlow::progressPosition() const {
    if (phase_ == Phase::consent) {
        return 1;
    }
    return tutorialPage_ + (isReplay_ || !asksConsent_ ? 1 : 2);
}

bool MacFirstRunFlow::choose(MacFirstRunConsentChoice choice) {
    if (phase_ != Phase::consent) {
        return false;
    }
    const bool wanted = choice == MacFirstRunConsentChoice::share;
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

void MacFirstRunFlow::markLastPageReached() {
    tolerantly([&] { store_.markSeen(); });
}

void MacFirstRunFlow::nextTutorialPage() {
    if (phase_ != Phase::tutorial || tutorialPage_ >= tutorialPageCount - 1) {
        return;
    }
    publish(tutorialPage_, tutorialPage_ + 1);
    if (isTutorialLastPage()) {
        markLastPageReached();
    }
}

void MacFirstRunFlow::skipTutorial() {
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

void MacFirstRunFlow::finish() {
    if (phase_ != Phase::tutorial || !isTutorialLastPage()) {
        return;
    }
    markLastPageReached();
    publish(phase_, Phase::finished);
    publish(isReplay_, false);
}

void MacFirstRunFlow::beginTutorialReplay() {
    publish(isReplay_, true);
    publish(tutorialPage_, std::int64_t{0});
    publish(phase_, Phase::tutorial);
}

void MacFirstRunFlow::restart() {
    tolerantly([&] { store_.clear(); });
    consent_->resetChoice();
    publish(consentSaveFailed_, false);
    publish(isReplay_, false);
    publish(isCurrentlySharing_, consent_->isSharing());
    publish(tutorialPage_, std::int64_t{0});
    publish(phase_, asksConsent_ ? Phase::consent : Phase::tutorial);
}

namespace MacFirstRunPresentationGate {

bool mayPresent(std::optional<MacDesktopWorkspaceStatus> workspaceStatus,
                std::optional<MacUnifiedScreenPhase> screenPhase,
                std::optional<MacUnifiedViewerPhase> viewerPhase) {
    if (workspaceStatus && *workspaceStatus != MacDesktopWorkspaceStatus::idle) {
        return false;
    }
    if (screenPhase) {
        switch (*screenPhase) {
        case MacUnifiedScreenPhase::starting:
        case MacUnifiedScreenPhase::active:
        case MacUnifiedScreenPhase::degraded:
        case MacUnifiedScreenPhase::stopping:
            return false;
        default:
            break;
        }
    }
    if (viewerPhase) {
        switch (*viewerPhase) {
        case MacUnifiedViewerPhase::available:
        case MacUnifiedViewerPhase::connecting:
        case MacUnifiedViewerPhase::waitingForFirstFrame:
        case MacUnifiedViewerPhase::rendering:
            return false;
        default:
            break;
        }
    }
    return true;
}

} // namespace MacFirstRunPresentationGate

} // namespace quandrel
