#include "Core/TabletClient/TabletScreenFrames.hpp"

#include "Core/Protocol/TabletWorkspaceError.hpp"
#include "Core/Protocol/ScreenOfferFields.hpp"

namespace quandrel {

namespace {

using Offer = TabletScreenOfferFrame;
using State = TabletScreenStateFrame;
using Stop = TabletScreenStopFrame;

const auto offerFields = wirefields::screenOfferFields<Offer>(
    wirefields::memberField<Offer>("media_generation", &Offer::mediaGeneration));
const auto stateFields = wirefields::screenStateFields<State>();
const auto stopFields = wirefields::screenStopFields<Stop>();

template <class Frame> void copyOwner(Frame& frame, std::string_view type, const Offer& offer) {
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

// The client never reads "type" and "protocol_version" of these two: whatever
// the object holds there, the frame carries its own.
template <class Frame, class Fields>
Frame decodeFixed(const platform::Json& json, std::string_view type, const Fields& fields) {
    platform::Json copy = json;
    if (copy.is_object()) {
        copy["type"] = std::string(type);
        copy["protocol_version"] = std::string(ProtocolConstants::version);
    }
    return wirefields::decodeRecord<Frame>(copy, fields);
}

} // namespace

platform::Json TabletScreenOfferFrame::toJson() const {
    return wirefields::encodeRecord(*this, offerFields);
}

TabletScreenOfferFrame TabletScreenOfferFrame::fromJson(const platform::Json& json) {
    return wirefields::decodeRecord<TabletScreenOfferFrame>(json, offerFields);
}

TabletScreenStateFrame::TabletScreenStateFrame(const TabletScreenOfferFrame& offer,
                                                         std::string state_, std::string message_) {
    copyOwner(*this, "workspace.screen.state", offer);
    state = std::move(state_);
    message = std::move(message_);
}

platform::Json TabletScreenStateFrame::toJson() const {
    return wirefields::encodeRecord(*this, stateFields);
}

TabletScreenStateFrame TabletScreenStateFrame::fromJson(const platform::Json& json) {
    return decodeFixed<TabletScreenStateFrame>(json, "workspace.screen.state", stateFields);
}

TabletScreenStopFrame::TabletScreenStopFrame(const TabletScreenOfferFrame& offer,
                                                       std::string reason_) {
    copyOwner(*this, "workspace.screen.stop", offer);
    reason = reason_.empty() ? std::string("screen_stop") : std::move(reason_);
}

platform::Json TabletScreenStopFrame::toJson() const {
    return wirefields::encodeRecord(*this, stopFields);
}

TabletScreenStopFrame TabletScreenStopFrame::fromJson(const platform::Json& json) {
    return decodeFixed<TabletScreenStopFrame>(json, "workspace.screen.stop", stopFields);
}

namespace TabletScreenStreamValidator {

void validate(const DisplayStreamStart& start, const TabletScreenOfferFrame& offer) {
    const bool belongs =
        start.sessionId == offer.sessionID && start.streamId == offer.streamID &&
        start.hostDeviceId == offer.hostDeviceID && start.receiverDeviceId == offer.clientDeviceID &&
        start.requestId == offer.requestID && start.displayOperationId == offer.screenOperationID &&
        start.codec == offer.codec && start.transport == offer.transport &&
        (!offer.targetFPS || start.fpsTarget == *offer.targetFPS);
    if (!belongs) {
        throw TabletWorkspaceError::staleOwner();
    }
}

} // namespace TabletScreenStreamValidator

} // namespace quandrel
