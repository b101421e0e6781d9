#include "App/Presentation/Settings/SettingsPrivacyPagePresentation.hpp"

#include "App/Presentation/Settings/PrivacyLinks.hpp"
#include "App/Text/Strings.hpp"

#include <exception>

namespace quandrel {

SettingsPrivacyPagePresentation SettingsPrivacyPagePresentation::make(bool analyticsOptIn,
                                                                            bool isCollecting, bool isOffered) {
    SettingsPrivacyPagePresentation page;
    page.analyticsTitle = Strings::analyticsTitle();
    page.analyticsOffered = isOffered;
    page.analyticsOptIn = analyticsOptIn && isOffered;
    if (!isOffered) {
        // Nothing is sent whatever is chosen: no choice is offered, and no promise about it.
        page.detail = Strings::analyticsNotInThisBuild();
    } else {
        page.allowLabel = Strings::analyticsAllow();
        page.detail = Strings::analyticsDetail();
    }
    if (isOffered && analyticsOptIn && !isCollecting) {
        page.inactiveCaption = Strings::analyticsUnavailable();
    }
    page.privacyTitle = Strings::settingsPrivacy();
    page.policy = {policyIdentifier, Strings::privacyPolicy(), PrivacyLinks::policy().text};
    page.providerUses = {providerIdentifier, Strings::privacyGoogleUses(),
                         PrivacyLinks::providerUses().text};
    return page;
}

SettingsPrivacyPage::SettingsPrivacyPage(Facade facade) : facade_(std::move(facade)) {
    refresh();
}

void SettingsPrivacyPage::refresh() {
    analyticsOptIn_ = facade_.isOptedIn();
}

void SettingsPrivacyPage::setAnalyticsOptIn(bool value) {
    try {
        facade_.setConsent(value);
    } catch (const std::exception&) {
        // The read-back below shows what is stored.
    }
    analyticsOptIn_ = facade_.isOptedIn();
}

SettingsPrivacyPagePresentation SettingsPrivacyPage::presentation() const {
    return SettingsPrivacyPagePresentation::make(analyticsOptIn_, facade_.isCollecting(),
                                                    !facade_.isOffered || facade_.isOffered());
}

} // namespace quandrel
