#pragma once

// The first-run flow: the analytics consent step (where the build has a service to
// send to), then three tutorial pages.
// How far the user got is kept in the user defaults, so a finished flow is not
// shown again and the consent is not asked twice. Used on one thread (the
// application model's); each published change is announced first through the
// will-change callback.

#include "Platform/UserDefaults/UserDefaults.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace quandrel {

enum class DesktopWorkspaceStatus;
enum class ScreenPhase;
enum class ViewerPhase;

enum class FirstRunConsentChoice { doNotShare, share };

// Where the flow reads and stores the analytics choice.
class FirstRunConsentService {
public:
    virtual ~FirstRunConsentService() = default;
    virtual bool isSharing() const = 0;
    // False where the build has no analytics service: the flow then has no consent step.
    virtual bool isOffered() const { return true; }
    // True when, afterwards, the stored choice equals `wanted`.
    virtual bool setSharing(bool wanted) = 0;
    // Forgets the choice; by default turns sharing off when it is on.
    virtual void resetChoice() {
        if (isSharing()) {
            (void)setSharing(false);
        }
    }
};

struct FirstRunFlowStore {
    static constexpr std::string_view seenKey = "first_run_flow_seen";
    static constexpr std::string_view consentAnsweredKey = "first_run_flow_consent_answered";
    static constexpr std::int64_t currentVersion = 2;

    std::shared_ptr<platform::UserDefaults> defaults;

    // The stored integer is at least the current version (missing or not an integer reads as 0).
    bool isSeen() const;
    bool isConsentAnswered() const;
    void markSeen() const; // the version, and the consent answer forgotten
    void markConsentAnswered() const;
    void clear() const;
};

class FirstRunFlow {
public:
    enum class Phase { consent, tutorial, finished };
    static constexpr std::int64_t tutorialPageCount = 3;

    FirstRunFlow(FirstRunFlowStore store, std::shared_ptr<FirstRunConsentService> consent);
    FirstRunFlow(const FirstRunFlow&) = delete;
    FirstRunFlow& operator=(const FirstRunFlow&) = delete;

    // Called before every published change (equal values included).
    void setWillChange(std::function<void()> willChange) { willChange_ = std::move(willChange); }

    Phase phase() const { return phase_; }
    std::int64_t tutorialPage() const { return tutorialPage_; }
    bool isCurrentlySharing() const { return isCurrentlySharing_; }
    bool consentSaveFailed() const { return consentSaveFailed_; }
    bool isReplay() const { return isReplay_; }

    bool isPresenting() const { return phase_ != Phase::finished; }
    bool isTutorialLastPage() const { return tutorialPage_ == tutorialPageCount - 1; }
    bool showsSkip() const { return phase_ == Phase::tutorial; }
    bool asksConsent() const { return asksConsent_; }
    std::int64_t progressTotal() const { return isReplay_ || !asksConsent_ ? 3 : 4; }
    std::int64_t progressPosition() const;

    // True when the flow moved on to the tutorial.
    bool choose(FirstRunConsentChoice choice);
    void nextTutorialPage();
    void skipTutorial();
    void finish();
    void beginTutorialReplay();
    void restart();

    const FirstRunFlowStore& store() const { return store_; }

private:
    template <class T> void publish(T& field, T value) {
        if (willChange_) {
            willChange_();
        }
        field = std::move(value);
    }
    void markLastPageReached();

    FirstRunFlowStore store_;
    std::shared_ptr<FirstRunConsentService> consent_;
    std::function<void()> willChange_;
    Phase phase_ = Phase::consent;
    std::int64_t tutorialPage_ = 0;
    bool isCurrentlySharing_ = false;
    bool consentSaveFailed_ = false;
    bool isReplay_ = false;
    bool asksConsent_ = true;
};

// Whether the first-run flow may cover the main window now: never over a
// workspace, a shared screen or the peer's screen being viewed.
namespace FirstRunPresentationGate {
bool mayPresent(std::optional<DesktopWorkspaceStatus> workspaceStatus,
                std::optional<ScreenPhase> screenPhase,
                std::optional<ViewerPhase> viewerPhase);
}

} // namespace quandrel
