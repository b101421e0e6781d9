#include "Platform/Text/Locale.hpp"

#include <string_view>
#include <unicode/localematcher.h>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <utility>
#include <vector>

namespace quandrel::platform {

std::string currentLanguageCode() {
    // ICU's default follows the environment; the C locale reads as en_US_POSIX.
    const icu::Locale& locale = icu::Locale::getDefault();
    if (std::string_view(locale.getVariant()) == "POSIX") {
        return {};
    }
    return locale.getLanguage();
}

std::optional<std::string> bestAvailableLanguage(std::span<const std::string> available) {
    const icu::Locale english("en");
    icu::LocaleMatcher::Builder builder;
    builder.addSupportedLocale(english);
    std::vector<std::pair<icu::Locale, std::string>> candidates;
    for (const std::string& tag : available) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale locale = icu::Locale::forLanguageTag(tag, status);
        if (U_FAILURE(status) || locale.isBogus() || std::string_view(locale.getLanguage()).empty()) {
            continue;
        }
        builder.addSupportedLocale(locale);
        candidates.emplace_back(locale, tag);
    }
    builder.setDefaultLocale(&english);
    UErrorCode status = U_ZERO_ERROR;
    const icu::LocaleMatcher matcher = builder.build(status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    icu::Locale desired = icu::Locale::getDefault();
    if (std::string_view(desired.getVariant()) == "POSIX") {
        desired = english;
    }
    status = U_ZERO_ERROR;
    const icu::Locale* best = matcher.getBestMatch(desired, status);
    if (U_FAILURE(status) || best == nullptr) {
        return std::nullopt;
    }
    for (const auto& [locale, tag] : candidates) {
        if (locale == *best) {
            return tag;
        }
    }
    return std::nullopt;
}

} // namespace quandrel::platform
