#include "QuandrelMacApp/Presentation/Settings/MacPrivacyLinks.hpp"

#include "BuildFacts.hpp"

#include <string>

namespace quandrel::MacPrivacyLinks {

const platform::Url& policy() {
    static const platform::Url value =
        platform::Url::parse(std::string(buildfacts::publicSiteOrigin) + "/privacy").value();
    return value;
}

const platform::Url& providerUses() {
    static const platform::Url value = platform::Url::parse(buildfacts::analyticsProviderUses).value();
    return value;
}

} // namespace quandrel::MacPrivacyLinks
