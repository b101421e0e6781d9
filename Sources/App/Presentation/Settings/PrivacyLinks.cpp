#include "App/Presentation/Settings/PrivacyLinks.hpp"

#include "BuildFacts.hpp"

#include <string>

namespace quandrel::PrivacyLinks {

const platform::Url& policy() {
    static const platform::Url value =
        platform::Url::parse(std::string(buildfacts::publicSiteOrigin) + "/privacy").value();
    return value;
}

const platform::Url& providerUses() {
    static const platform::Url value = platform::Url::parse(buildfacts::analyticsProviderUses).value();
    return value;
}

} // namespace quandrel::PrivacyLinks
