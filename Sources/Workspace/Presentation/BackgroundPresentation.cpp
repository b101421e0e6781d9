#include "Workspace/Presentation/BackgroundPresentation.hpp"

#include "Platform/Core/EnumWords.hpp"

#include <utility>

namespace quandrel {

namespace {

constexpr platform::EnumWordTable<BackgroundStatusItemState, 4> statusItemStateWords = {{
    {BackgroundStatusItemState::ready, "ready"},
    {BackgroundStatusItemState::connected, "connected"},
    {BackgroundStatusItemState::needsAttention, "needs_attention"},
    {BackgroundStatusItemState::active, "active"},
}};

constexpr platform::EnumWordTable<BackgroundApprovalKind, 4> approvalKindWords = {{
    {BackgroundApprovalKind::files, "files"},
    {BackgroundApprovalKind::workspace, "workspace"},
    {BackgroundApprovalKind::control, "control"},
    {BackgroundApprovalKind::camera, "camera"},
}};

constexpr platform::EnumWordTable<BackgroundActivityKind, 4> activityKindWords = {{
    {BackgroundActivityKind::screen, "screen"},
    {BackgroundActivityKind::camera, "camera"},
    {BackgroundActivityKind::control, "control"},
    {BackgroundActivityKind::signaturePad, "signature_pad"},
}};

constexpr platform::EnumWordTable<BackgroundInformationalKind, 4> informationalKindWords = {{
    {BackgroundInformationalKind::connectionInterrupted, "connection_interrupted"},
    {BackgroundInformationalKind::remoteEnd, "remote_end"},
    {BackgroundInformationalKind::journeyConflict, "journey_conflict"},
    {BackgroundInformationalKind::requestOutcome, "request_outcome"},
}};

std::string cardID(std::string_view prefix, const BackgroundExactOwner& owner) {
    std::string id(prefix);
    id.push_back('\0');
    id += owner.stableID();
    return id;
}

} // namespace

std::string_view toString(BackgroundStatusItemState state) {
    return platform::enumWord(statusItemStateWords, state);
}
std::optional<BackgroundStatusItemState> parseBackgroundStatusItemState(std::string_view rawValue) {
    return platform::parseEnumWord(statusItemStateWords, rawValue);
}
std::string_view toString(BackgroundApprovalKind kind) {
    return platform::enumWord(approvalKindWords, kind);
}
std::optional<BackgroundApprovalKind> parseBackgroundApprovalKind(std::string_view rawValue) {
    return platform::parseEnumWord(approvalKindWords, rawValue);
}
std::string_view toString(BackgroundActivityKind kind) {
    return platform::enumWord(activityKindWords, kind);
}
std::optional<BackgroundActivityKind> parseBackgroundActivityKind(std::string_view rawValue) {
    return platform::parseEnumWord(activityKindWords, rawValue);
}
std::string_view toString(BackgroundInformationalKind kind) {
    return platform::enumWord(informationalKindWords, kind);
}
std::optional<BackgroundInformationalKind> parseBackgroundInformationalKind(std::string_view rawValue) {
    return platform::parseEnumWord(informationalKindWords, rawValue);
}

std::string BackgroundExactOwner::stableID() const {
    const auto orNone = [](const std::optional<std::string>& value) -> const std::string& {
        static const std::string none = "none";
        return value ? *value : none;
    };
    const std::string* parts[] = {&requestID,
                                  &hostDeviceID,
                                  &clientDeviceID,
                                  &orNone(sessionID),
                                  &orNone(connectionInstanceID),
                                  &orNone(operationID),
                                  &orNone(relatedOperationID)};
    std::string id;
    for (std::size_t index = 0; index < std::size(parts); ++index) {
        if (index > 0) {
            id.push_back('\0');
        }
        id += *parts[index];
    }
    return id;
}

std::size_t BackgroundExactOwnerHash::operator()(const BackgroundExactOwner& owner) const noexcept {
    // The stable id alone would merge an absent field with "none"; the presence
    // bits keep them apart (equality compares them anyway).
    std::size_t seed = std::hash<std::string>{}(owner.stableID());
    const std::optional<std::string>* optionals[] = {&owner.sessionID, &owner.connectionInstanceID,
                                                     &owner.operationID, &owner.relatedOperationID};
    for (const auto* value : optionals) {
        seed = seed * 31 + (value->has_value() ? 1 : 0);
    }
    return seed;
}

std::string BackgroundApprovalPresentation::id() const {
    return cardID(toString(kind), owner);
}

std::string BackgroundInformationalStatus::id() const {
    return cardID(toString(kind), owner);
}

std::string BackgroundActivityPresentation::id() const {
    return cardID(toString(kind), owner);
}

std::string BackgroundCompactSharePresentation::id() const {
    return cardID("compact_share", owner);
}

BackgroundPresentationInput::BackgroundPresentationInput(
    bool mainWindowVisible, ServiceAvailability serviceAvailability,
    std::optional<DesktopWorkspaceSnapshot> workspace, std::optional<ScreenSnapshot> screen,
    FeatureSnapshot features, CameraSnapshot camera,
    std::optional<BackgroundInformationalStatus> informationalStatus, bool canStartHostScreen,
    std::vector<ScreenMode> availableScreenModes,
    std::optional<platform::Rect> signatureTargetFrame, std::optional<bool> appInForeground)
    : mainWindowVisible(mainWindowVisible), appInForeground(appInForeground.value_or(mainWindowVisible)),
      serviceAvailability(serviceAvailability), workspace(std::move(workspace)), screen(std::move(screen)),
      features(std::move(features)), camera(std::move(camera)),
      informationalStatus(std::move(informationalStatus)), canStartHostScreen(canStartHostScreen),
      availableScreenModes(std::move(availableScreenModes)), signatureTargetFrame(signatureTargetFrame) {}

bool BackgroundPresentationSnapshot::showsApprovalPanel() const {
    if (mainWindowVisible && appInForeground) {
        return false;
    }
    return approval.has_value();
}

bool BackgroundPresentationSnapshot::showsInformationalPanel() const {
    if (mainWindowVisible && appInForeground) {
        return false;
    }
    return !approval.has_value() && informationalStatus.has_value();
}

} // namespace quandrel
