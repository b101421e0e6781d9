#include "QuandrelMacApp/ViewModels/FirstRun/MacFirstRunConsentView.hpp"

#include "Platform/Text/Unicode.hpp"
#include "QuandrelMacApp/Presentation/Settings/MacPrivacyLinks.hpp"
#include "QuandrelMacApp/Text/MacStrings.hpp"

namespace quandrel {

std::string MacFirstRunConsentView::listTitle(std::string_view text) {
    return platform::uppercased(text);
}

MacFirstRunConsentPresentation MacFirstRunConsentView::presentation(bool consentSaveFailed) const {
    using S = MacStrings;
    MacFirstRunConsentPresentation p;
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
    p.policy = {S::privacyPolicy(), MacPrivacyLinks::policy().text};
    p.providerUses = {S::privacyGoogleUses(), MacPrivacyLinks::providerUses().text};
    return p;
}

} // namespace quandrel
