#include "QuandrelMacUnified/Presentation/MacBackgroundPresentation.hpp"

#include "Platform/Core/EnumWords.hpp"

#include <utility>

namespace quandrel {

namespace {

constexpr platform::EnumWordTable<MacBackgroundStatusItemState, 4> statusItemStateWords = {{
    {MacBackgroundStatusItemState::ready, "ready"},
    {MacBackgroundStatusItemState::connected, "connected"},
    {MacBackgroundStatusItemState::needsAttention, "needs_attention"},
    {MacBackgroundStatusItemState::active, "active"},
}};

constexpr platform::EnumWordTable<MacBackgroundApprovalKind, 4> approvalKindWords = {{
    {MacBackgroundApprovalKind::files, "files"},
    {MacBackgroundApprovalKind::workspace, "workspace"},
    {MacBackgroundApprovalKind::control, "control"},
    {MacBackgroundApprovalKind::camera, "camera"},
}};

constexpr platform::EnumWordTable<MacBackgroundActivityKind, 4> activityKindWords = {{
    {MacBackgroundActivityKind::screen, "screen"},
    {MacBackgroundActivityKind::camera, "camera"},
    {MacBackgroundActivityKind::control, "control"},
    {MacBackgroundActivityKind::signaturePad, "signature_pad"},
}};

constexpr platform::EnumWordTable<MacBackgroundInformationalKind, 4> informationalKindWords = {{
    {MacBackgroundInformationalKind::connectionInterrupted, "connection_interrupted"},
    {MacBackgroundInformationalKind::remoteEnd, "remote_end"},
    {MacBackgroundInformationalKind::journeyConflict, "journey_conflict"},
    {MacBackgroundInformationalKind::requestOutcome, "request_outcome"},
}};

std::string cardID(std::string_view prefix, const MacBackgroundExactOwner& owner) {
    std::string id(prefix);
    id.push_back('\0');
    id += owner.stableID();
    return id;
}

} // namespace

std::string_view toString(MacBackgroundStatusItemState state) {
    return platform::enumWord(statusItemStateWords, state);
}
std::optional<MacBackgroundStatusItemState> parseMacBackgroundStatusItemState(std::string_view rawValue) {
    return platform::parseEnumWord(statusItemStateWords, rawValue);
}
std::string_view toString(MacBackgroundApprovalKind kind) {
    return platform::enumWord(approvalKindWords, kind);
}
std::optional<MacBackgroundApprovalKind> parseMacBackgroundApprovalKind(std::string_view rawValue) {
    return platform::parseEnumWord(approvalKindWords, rawValue);
}
std::string_view toString(MacBackgroundActivityKind kind) {
    return platform::enumWord(activityKindWords, kind);
}
std::optional<MacBackgroundActivityKind> parseMacBackgroundActivityKind(std::string_view rawValue) {
    return platform::parseEnumWord(activityKindWords, rawValue);
}
std::string_view toString(MacBackgroundInformationalKind kind) {
    return platform::enumWord(informationalKindWords, kind);
}
std::optional<MacBackgroundInformationalKind> parseMacBackgroundInformationalKind(std::string_view rawValue) {
    return platform::parseEnumWord(informationalKindWords, rawValue);
}

std::string MacBackgroundExactOwner::stableID() const {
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

std::size_t MacBackgroundExactOwnerHash::operator()(const MacBackgroundExactOwner& owner) const noexcept {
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

std::string MacBackgroundApprovalPresentation::id() const {
    return cardID(toString(kind), owner);
}

std::string MacBackgroundInformationalStatus::id() const {
    return cardID(toString(kind), owner);
}

std::string MacBackgroundActivityPresentation::id() const {
    return cardID(toString(kind), owner);
}

std::string MacBackgroundCompactSharePresentation::id() const {
    return cardID("compact_share", owner);
}

MacBackgroundPresentationInput::MacBackgroundPresentationInput(
    bool mainWindowVisible, MacUnifiedServiceAvailability serviceAvailability,
    std::optional<MacDesktopWorkspaceSnapshot> workspace, std::optional<MacUnifiedScreenSnapshot> screen,
    MacUnifiedFeatureSnapshot features, MacUnifiedCameraSnapshot camera,
    std::optional<MacBackgroundInformationalStatus> informationalStatus, bool canStartHostScreen,
    std::vector<MacUnifiedScreenMode> availableScreenModes,
    std::optional<platform::Rect> signatureTargetFrame, std::optional<bool> appInForeground)
    : mainWindowVisible(mainWindowVisible), appInForeground(appInForeground.value_or(mainWindowVisible)),
      serviceAvailability(serviceAvailability), workspace(std::move(workspace)), screen(std::move(screen)),
      features(std::move(features)), camera(std::move(camera)),
      informationalStatus(std::move(informationalStatus)), canStartHostScreen(canStartHostScreen),
      availableScreenModes(std::move(availableScreenModes)), signatureTargetFrame(signatureTargetFrame) {}

bool MacBackgroundPresentationSnapshot::showsApprovalPanel() const {
    if (mainWindowVisible && appInForeground) {
        return false;
    }
    return approval.has_value();
}

bool MacBackgroundPresentationSnapshot::showsInformationalPanel() const {
    if (mainWindowVisible && appInForeground) {
        return false;
    }
    return !approval.has_value() && informationalStatus.has_value();
}

} // namespace quandrel
