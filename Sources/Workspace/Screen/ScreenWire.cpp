#include "Workspace/Screen/ScreenWire.hpp"

#include "Core/Protocol/ProtocolModels.hpp"
#include "Core/Protocol/ScreenOfferFields.hpp"
#include "Workspace/Screen/Screen.hpp"
#include "Workspace/Workspace/WorkspaceWireContracts.hpp"

#include <algorithm>
#include <array>

namespace quandrel {

namespace {

using Offer = ScreenOfferFrame;
using State = ScreenStateFrame;
using Stop = ScreenStopFrame;
using WireError = WorkspaceWireError;
namespace Contract = ScreenWireContract;

const auto offerFields = wirefields::screenOfferFields<Offer>();
const auto stateFields = wirefields::screenStateFields<State>();
const auto stopFields = wirefields::screenStopFields<Stop>();

constexpr std::array<std::string_view, 4> screenStateWords = {"accepted", "active", "stopped", "failed"};

// Members 3 to 9 of a state or stop frame name exactly the offer's operation and stream.
template <class Frame> bool namesOffer(const Frame& frame, const Offer& offer) {
    return frame.requestID == offer.requestID && frame.hostDeviceID == offer.hostDeviceID &&
           frame.clientDeviceID == offer.clientDeviceID && frame.sessionID == offer.sessionID &&
           frame.connectionInstanceID == offer.connectionInstanceID &&
           frame.screenOperationID == offer.screenOperationID && frame.streamID == offer.streamID;
}

template <class Frame> void copyIdentity(Frame& frame, std::string_view type, const Offer& offer) {
    frame.type = type;
    frame.protocolVersion = ProtocolConstants::version;
    frame.requestID = offer.requestID;
    frame.hostDeviceID = offer.hostDeviceID;
    frame.clientDeviceID = offer.clientDeviceID;
    frame.sessionID = offer.sessionID;
    frame.connectionInstanceID = offer.connectionInstanceID;
    frame.screenOperationID = offer.screenOperationID;
    frame.streamID = offer.streamID;
}

bool belongsToWorkspace(const Offer& offer, const WorkspaceLease& lease) {
    return offer.type == Contract::offerType && offer.protocolVersion == ProtocolConstants::version &&
           offer.requestID == lease.requestID && offer.hostDeviceID == lease.hostDeviceID &&
           offer.clientDeviceID == lease.clientDeviceID && lease.sessionID &&
           offer.sessionID == *lease.sessionID && lease.connectionInstanceID &&
           offer.connectionInstanceID == *lease.connectionInstanceID && !offer.screenOperationID.empty() &&
           !offer.streamID.empty() && !offer.mediaHost.empty() && offer.mediaPort >= 1 &&
           offer.mediaPort <= 65'535 && offer.codec == ProtocolConstants::DisplayCodecs::h264AnnexB &&
           offer.transport == ProtocolConstants::DisplayTransports::lengthPrefixedBinaryDisplayStream;
}

bool hasValidShape(const Offer& offer) {
    const auto mode = parseScreenMode(offer.mode);
    if (!mode) {
        return false;
    }
    const std::string_view route =
        *mode == ScreenMode::extend ? Contract::extendRoute : Contract::mirrorRoute;
    if (offer.route != route) {
        return false;
    }
    if (offer.sourceWidth.has_value() != offer.sourceHeight.has_value()) {
        return false;
    }
    if (offer.sourceWidth && (*offer.sourceWidth <= 0 || *offer.sourceHeight <= 0)) {
        return false;
    }
    return !offer.targetFPS || ScreenPreferences::isSupportedTargetFPS(*offer.targetFPS);
}

bool hasSupportedSource(const Offer& offer) {
    const bool extend = offer.mode == toString(ScreenMode::extend);
    if (!extend && !offer.sourceWidth) {
        return true; // a mirror offer carries no source size
    }
    if (!extend || !offer.sourceWidth) {
        return false;
    }
    const ScreenResolution source{*offer.sourceWidth, *offer.sourceHeight};
    return std::ranges::find(ScreenResolution::supported, source) !=
           ScreenResolution::supported.end();
}

bool hasCompleteTopology(const Offer& offer) {
    if (!offer.placement) {
        return !offer.displayBounds && !offer.primaryDisplayBounds && !offer.topologyGeneration;
    }
    return offer.displayBounds && offer.displayBounds->isFiniteAndPositive() && offer.primaryDisplayBounds &&
           offer.primaryDisplayBounds->isFiniteAndPositive() && offer.topologyGeneration &&
           !offer.topologyGeneration->empty();
}

template <class Frame> bool isFrameOf(const Frame& frame, std::string_view type, const Offer& offer) {
    return frame.type == type && frame.protocolVersion == ProtocolConstants::version &&
           namesOffer(frame, offer);
}

} // namespace

#define QUANDREL_SCREEN_FRAME_JSON(Frame, fields)                                                            \
    platform::Json Frame::toJson() const {                                                                   \
        return wirefields::encodeRecord(*this, fields);                                                      \
    }                                                                                                        \
    Frame Frame::fromJson(const platform::Json& json) {                                                      \
        return wirefields::decodeRecord<Frame>(json, fields);                                                \
    }

QUANDREL_SCREEN_FRAME_JSON(ScreenOfferFrame, offerFields)
QUANDREL_SCREEN_FRAME_JSON(ScreenStateFrame, stateFields)
QUANDREL_SCREEN_FRAME_JSON(ScreenStopFrame, stopFields)

#undef QUANDREL_SCREEN_FRAME_JSON

ScreenOfferFrame::ScreenOfferFrame(
    const WorkspaceLease& lease, std::string screenOperationID_, std::string streamID_,
    ScreenMode mode_, const std::optional<ScreenResolution>& resolution,
    std::optional<std::int64_t> targetFPS_, const std::optional<ScreenTopologySnapshot>& topology,
    std::string mediaHost_, std::uint16_t mediaPort_) {
    type = Contract::offerType;
    protocolVersion = ProtocolConstants::version;
    requestID = lease.requestID;
    hostDeviceID = lease.hostDeviceID;
    clientDeviceID = lease.clientDeviceID;
    sessionID = lease.sessionID.value_or("");
    connectionInstanceID = lease.connectionInstanceID.value_or("");
    screenOperationID = std::move(screenOperationID_);
    streamID = std::move(streamID_);
    mode = toString(mode_);
    route = mode_ == ScreenMode::extend ? Contract::extendRoute : Contract::mirrorRoute;
    if (resolution) {
        sourceWidth = resolution->width;
        sourceHeight = resolution->height;
    }
    targetFPS = targetFPS_;
    if (topology) {
        placement = topology->placement;
        displayBounds = topology->displayBounds;
        primaryDisplayBounds = topology->primaryDisplayBounds;
        topologyGeneration = topology->generation;
    }
    mediaHost = std::move(mediaHost_);
    mediaPort = mediaPort_;
    codec = ProtocolConstants::DisplayCodecs::h264AnnexB;
    transport = ProtocolConstants::DisplayTransports::lengthPrefixedBinaryDisplayStream;
}

ScreenStateFrame::ScreenStateFrame(const ScreenOfferFrame& offer,
                                                       std::string state_, std::string message_) {
    state = std::move(state_);
    message = std::move(message_);
    copyIdentity(*this, Contract::stateType, offer);
}

ScreenStopFrame::ScreenStopFrame(const ScreenOfferFrame& offer,
                                                     std::string reason_) {
    reason = reason_.empty() ? std::string("screen_stop") : std::move(reason_);
    copyIdentity(*this, Contract::stopType, offer);
}

namespace ScreenStartFailure {

ScreenStateFrame state(const ScreenStartReservation& reservation, std::string message) {
    const WorkspaceLease& lease = reservation.workspace;
    ScreenStateFrame frame;
    frame.type = Contract::stateType;
    frame.protocolVersion = ProtocolConstants::version;
    frame.requestID = lease.requestID;
    frame.hostDeviceID = lease.hostDeviceID;
    frame.clientDeviceID = lease.clientDeviceID;
    frame.sessionID = lease.sessionID.value_or("");
    frame.connectionInstanceID = lease.connectionInstanceID.value_or("");
    frame.screenOperationID = reservation.id;
    frame.streamID = reservation.id;
    frame.state = "failed";
    frame.message = message.empty() ? std::string("Screen sharing did not start.") : std::move(message);
    return frame;
}

bool isReport(const ScreenStateFrame& state, const WorkspaceLease& lease) {
    return state.type == Contract::stateType && state.protocolVersion == ProtocolConstants::version &&
           state.state == "failed" && !state.message.empty() && state.requestID == lease.requestID &&
           state.hostDeviceID == lease.hostDeviceID && state.clientDeviceID == lease.clientDeviceID &&
           lease.sessionID && state.sessionID == *lease.sessionID && lease.connectionInstanceID &&
           state.connectionInstanceID == *lease.connectionInstanceID &&
           state.screenOperationID.starts_with(ScreenStartReservation::idPrefix) &&
           state.streamID == state.screenOperationID;
}

} // namespace ScreenStartFailure

namespace ScreenWireValidator {

void validateOffer(const ScreenOfferFrame& offer, const WorkspaceLease& lease) {
    if (!belongsToWorkspace(offer, lease)) {
        throw WireError::stale(std::string(offerStaleText));
    }
    if (!hasValidShape(offer)) {
        throw WireError::malformed(std::string(offerShapeText));
    }
    if (!hasSupportedSource(offer)) {
        throw WireError::malformed(std::string(offerSourceText));
    }
    if (!hasCompleteTopology(offer)) {
        throw WireError::malformed(std::string(offerTopologyText));
    }
}

void validateState(const ScreenStateFrame& state, const ScreenOfferFrame& offer) {
    if (!isFrameOf(state, Contract::stateType, offer) ||
        std::ranges::find(screenStateWords, state.state) == screenStateWords.end() || state.message.empty()) {
        throw WireError::stale(std::string(stateStaleText));
    }
}

void validateStop(const ScreenStopFrame& stop, const ScreenOfferFrame& offer) {
    if (!isFrameOf(stop, Contract::stopType, offer) || stop.reason.empty()) {
        throw WireError::stale(std::string(stopStaleText));
    }
}

} // namespace ScreenWireValidator

} // namespace quandrel
