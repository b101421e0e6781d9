#include "App/ViewModels/FirstRun/FirstRunConsentView.hpp"

#include "Platform/Text/Unicode.hpp"
#include "App/Presentation/Settings/PrivacyLinks.hpp"
#include "App/Text/Strings.hpp"

namespace quandrel {

std::string FirstRunConsentView::listTitle(std::string_view text) {
    return platform::uppercased(text);
}

FirstRunConsentPresentation FirstRunConsentView::presentation(bool consentSaveFailed) const {
    using S = Strings;
    FirstRunConsentPresentation p;
    p.title = S::firstRunConsentTitle();
    p.lede = S::firstRunConsentLede();
    p.sent = {"first-run.consent.sent", listTitle(S::firstRunConsentSentTitle()), S::firstRunConsentSent()};
    p.never = {"first-run.consent.never", listTitle(S::firstRunConsentNeverTitle()), S::firstRunConsentNever()};
    p.cardTitle = S::firstRunConsentCardTitle();
    p.status = S::firstRunConsentStatus();
    p.doNotShare = S::firstRunConsentNoShare();
    p.share = S::firstRunConsentShare();
    if (consentSaveFailed) {
        p.saveFailed = S::firstRunConsentSaveFailed();
    }
    p.changeAnytime = S::firstRunConsentChangeAnytime();
    p.detailsSummary = S::firstRunConsentDetailsSummary();
    p.showsDetails = showsDetails_;
    p.details = {{{S::firstRunConsentPurposeTitle(), S::firstRunConsentPurposeBody()},
                  {S::firstRunConsentWithdrawTitle(), S::firstRunConsentWithdrawBody()},
                  {S::firstRunConsentDeletedTitle(), S::firstRunConsentDeletedBody()},
                  {S::firstRunConsentRightsTitle(), S::firstRunConsentRightsBody()}}};
    p.legal = S::firstRunConsentLegal();
    p.policy = {S::privacyPolicy(), PrivacyLinks::policy().text};
    p.providerUses = {S::privacyGoogleUses(), PrivacyLinks::providerUses().text};
    return p;
}

} // namespace quandrel
