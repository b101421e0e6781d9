#include "QuandrelMacUnified/Screen/MacUnifiedScreen.hpp"

#include "Platform/Core/EnumWords.hpp"
#include "Platform/Text/Text.hpp"
#include "Platform/Text/Unicode.hpp"

namespace quandrel {

namespace {

constexpr platform::EnumWordTable<MacUnifiedScreenPhase, 6> phaseNames = {{
    {MacUnifiedScreenPhase::stopped, "stopped"},
    {MacUnifiedScreenPhase::starting, "starting"},
    {MacUnifiedScreenPhase::active, "active"},
    {MacUnifiedScreenPhase::degraded, "degraded"},
    {MacUnifiedScreenPhase::stopping, "stopping"},
    {MacUnifiedScreenPhase::failed, "failed"},
}};

} // namespace

std::string_view toString(MacUnifiedScreenPhase phase) {
    return platform::enumWord(phaseNames, phase);
}

std::optional<MacUnifiedScreenPhase> parseMacUnifiedScreenPhase(std::string_view rawValue) {
    return platform::parseEnumWord(phaseNames, rawValue);
}

namespace MacUnifiedScreenOrdinaryCopy {

MacUnifiedScreenFailureReason classify(const std::optional<std::string>& technicalError) {
    const std::string text = platform::trimWhitespaceAndNewlines(technicalError.value_or(""));
    if (platform::lowercasedContainsAny(text, {declinedInDialogWords})) {
        return MacUnifiedScreenFailureReason::declinedByUser;
    }
    if (platform::lowercasedContainsAny(text, {noScreenCastPortalWords})) {
        return MacUnifiedScreenFailureReason::desktopPortalMissing;
    }
    if (platform::lowercasedContainsAny(
            text, {"permission", "screen recording", "not authorized", "userdeclined"})) {
        return MacUnifiedScreenFailureReason::permissionNeeded;
    }
    if (platform::lowercasedContainsAny(text, {screenCannotGrowWords})) {
        return MacUnifiedScreenFailureReason::extendScreenCannotGrow;
    }
    if (platform::lowercasedContainsAny(text,
                                        {"existingquandreldisplays", "virtual display", "windowserver"})) {
        return MacUnifiedScreenFailureReason::extendDisplayUnavailable;
    }
    // A stream's read or write that gave up ("recv failed: Resource temporarily
    // unavailable" is the viewer's ride-out deadline), or a frame cut short, is the
    // link that went.
    if (platform::lowercasedContainsAny(text, {"connection", "network", "socket", "route", "closed", "recv failed",
                                               "send failed", "broken pipe", "payload is incomplete"})) {
        return MacUnifiedScreenFailureReason::connectionInterrupted;
    }
    return MacUnifiedScreenFailureReason::generic;
}

std::string failureDetail(const std::optional<std::string>& technicalError, std::string permissionNeeded,
                          std::string extendDisplayUnavailable, std::string connectionInterrupted,
                          std::string generic) {
    std::string display = extendDisplayUnavailable;
    return failureDetail(technicalError, std::move(permissionNeeded), std::move(extendDisplayUnavailable),
                         std::move(connectionInterrupted), std::move(generic), std::move(display));
}

std::string failureDetail(const std::optional<std::string>& technicalError, std::string permissionNeeded,
                          std::string extendDisplayUnavailable, std::string connectionInterrupted,
                          std::string generic, std::string extendScreenCannotGrow) {
    std::string declined = permissionNeeded;
    return failureDetail(technicalError, std::move(permissionNeeded), std::move(extendDisplayUnavailable),
                         std::move(connectionInterrupted), std::move(generic), std::move(extendScreenCannotGrow),
                         std::move(declined));
}

std::string failureDetail(const std::optional<std::string>& technicalError, std::string permissionNeeded,
                          std::string extendDisplayUnavailable, std::string connectionInterrupted,
                          std::string generic, std::string extendScreenCannotGrow, std::string declinedByUser) {
    std::string portal = generic;
    return failureDetail(technicalError, std::move(permissionNeeded), std::move(extendDisplayUnavailable),
                         std::move(connectionInterrupted), std::move(generic), std::move(extendScreenCannotGrow),
                         std::move(declinedByUser), std::move(portal));
}

std::string failureDetail(const std::optional<std::string>& technicalError, std::string permissionNeeded,
                          std::string extendDisplayUnavailable, std::string connectionInterrupted,
                          std::string generic, std::string extendScreenCannotGrow, std::string declinedByUser,
                          std::string desktopPortalMissing) {
    switch (classify(technicalError)) {
    case MacUnifiedScreenFailureReason::desktopPortalMissing:
        return desktopPortalMissing;
    case MacUnifiedScreenFailureReason::declinedByUser:
        return declinedByUser;
    case MacUnifiedScreenFailureReason::permissionNeeded:
        return permissionNeeded;
    case MacUnifiedScreenFailureReason::extendScreenCannotGrow:
        return extendScreenCannotGrow;
    case MacUnifiedScreenFailureReason::extendDisplayUnavailable:
        return extendDisplayUnavailable;
    case MacUnifiedScreenFailureReason::connectionInterrupted:
        return connectionInterrupted;
    case MacUnifiedScreenFailureReason::generic:
        break;
    }
    return generic;
}

} // namespace MacUnifiedScreenOrdinaryCopy

namespace MacUnifiedCommercialRuntimeEnvironment {

std::map<std::string, std::string> resolved(std::map<std::string, std::string> environment) {
    environment.try_emplace(std::string(virtualDisplayFeatureKey), "1");
    return environment;
}

} // namespace MacUnifiedCommercialRuntimeEnvironment

} // namespace quandrel
