#include "Workspace/Screen/Screen.hpp"

#include "Platform/Core/EnumWords.hpp"
#include "Platform/Text/Text.hpp"
#include "Platform/Text/Unicode.hpp"

namespace quandrel {

namespace {

constexpr platform::EnumWordTable<ScreenPhase, 6> phaseNames = {{
    {ScreenPhase::stopped, "stopped"},
    {ScreenPhase::starting, "starting"},
    {ScreenPhase::active, "active"},
    {ScreenPhase::degraded, "degraded"},
    {ScreenPhase::stopping, "stopping"},
    {ScreenPhase::failed, "failed"},
}};

} // namespace

std::string_view toString(ScreenPhase phase) {
    return platform::enumWord(phaseNames, phase);
}

std::optional<ScreenPhase> parseScreenPhase(std::string_view rawValue) {
    return platform::parseEnumWord(phaseNames, rawValue);
}

namespace ScreenOrdinaryCopy {

ScreenFailureReason classify(const std::optional<std::string>& technicalError) {
    const std::string text = platform::trimWhitespaceAndNewlines(technicalError.value_or(""));
    if (platform::lowercasedContainsAny(text, {declinedInDialogWords})) {
        return ScreenFailureReason::declinedByUser;
    }
    if (platform::lowercasedContainsAny(text, {noScreenCastPortalWords})) {
        return ScreenFailureReason::desktopPortalMissing;
    }
    if (platform::lowercasedContainsAny(
            text, {"permission", "screen recording", "not authorized", "userdeclined"})) {
        return ScreenFailureReason::permissionNeeded;
    }
    if (platform::lowercasedContainsAny(text, {screenCannotGrowWords})) {
        return ScreenFailureReason::extendScreenCannotGrow;
    }
    if (platform::lowercasedContainsAny(text,
                                        {"existingquandreldisplays", "virtual display", "windowserver"})) {
        return ScreenFailureReason::extendDisplayUnavailable;
    }
    // A stream's read or write that gave up ("recv failed: Resource temporarily
    // unavailable" is the viewer's ride-out deadline), or a frame cut short, is the
    // link that went.
    if (platform::lowercasedContainsAny(text, {"connection", "network", "socket", "route", "closed", "recv failed",
                                               "send failed", "broken pipe", "payload is incomplete"})) {
        return ScreenFailureReason::connectionInterrupted;
    }
    return ScreenFailureReason::generic;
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
    case ScreenFailureReason::desktopPortalMissing:
        return desktopPortalMissing;
    case ScreenFailureReason::declinedByUser:
        return declinedByUser;
    case ScreenFailureReason::permissionNeeded:
        return permissionNeeded;
    case ScreenFailureReason::extendScreenCannotGrow:
        return extendScreenCannotGrow;
    case ScreenFailureReason::extendDisplayUnavailable:
        return extendDisplayUnavailable;
    case ScreenFailureReason::connectionInterrupted:
        return connectionInterrupted;
    case ScreenFailureReason::generic:
        break;
    }
    return generic;
}

} // namespace ScreenOrdinaryCopy

namespace CommercialRuntimeEnvironment {

std::map<std::string, std::string> resolved(std::map<std::string, std::string> environment) {
    environment.try_emplace(std::string(virtualDisplayFeatureKey), "1");
    return environment;
}

} // namespace CommercialRuntimeEnvironment

} // namespace quandrel
