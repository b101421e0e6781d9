#pragma once

// The two fixed addresses the privacy texts point to: the privacy policy on the
// public web site and the analytics provider's page on how it uses data. Both are
// build settings, checked at configure time to be absolute https addresses.

#include "Platform/Http/Url.hpp"

namespace quandrel::PrivacyLinks {

// The public site's origin followed by "/privacy".
const platform::Url& policy();
const platform::Url& providerUses();

} // namespace quandrel::PrivacyLinks
