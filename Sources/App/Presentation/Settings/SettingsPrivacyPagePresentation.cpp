#include "QuandrelMacApp/Presentation/Settings/MacSettingsPrivacyPagePresentation.hpp"

#include "QuandrelMacApp/Presentation/Settings/MacPrivacyLinks.hpp"
#include "QuandrelMacApp/Text/MacStrings.hpp"

#include <exception>

namespace quandrel {

MacSettingsPrivacyPagePresentation MacSettingsPrivacyPagePresentation::make(bool analyticsOptIn,
                                                                            bool isCollecting, bool isOffered) {
    MacSettingsPrivacyPagePresentation page;
    page.analyticsTitle = MacStrings::analyticsTitle();
    page.analyticsOffered = isOffered;
    page.analyticsOptIn = analyticsOptIn && isOffered;
    if (!isOffered) {
        // Nothing is sent whatever is chosen: no choice is offered, and no promise about it.
        page.detail = MacStrings::analyticsNotInThisBuild();
    } else {
        page.allowLabel = MacStrings::analyticsAllow();
        page.detail = MacStrings::analyticsDetail();
    }
    if (isOffered && analyticsOptIn && !isCollecting) {
        page.inactiveCaption = MacStrings::analyticsUnavailable();
    }
    page.privacyTitle = MacStrings::settingsPrivacy();
    page.policy = {policyIdentifier, MacStrings::privacyPolicy(), MacPrivacyLinks::policy().text};
    page.providerUses = {providerIdentifier, MacStrings::privacyGoogleUses(),
                         MacPrivacyLinks::providerUses().text};
    return page;
}

MacSettingsPrivacyPage::MacSettingsPrivacyPage(Facade facade) : facade_(std::move(facade)) {
    refresh();
}

void MacSettingsPrivacyPage::refresh() {
    analyticsOptIn_ = facade_.isOptedIn();
}

void MacSettingsPrivacyPage::setAnalyticsOptIn(bool value) {
    try {
        facade_.setConsent(value);
    } catch (const std::exception&) {
        // The read-back below shows what is stored.
    }
    analyticsOptIn_ = facade_.isOptedIn();
}

MacSettingsPrivacyPagePresentation MacSettingsPrivacyPage::presentation() const {
    return MacSettingsPrivacyPagePresentation::make(analyticsOptIn_, facade_.isCollecting(),
                                                    !facade_.isOffered || facade_.isOffered());
}

} // namespace quandrel
