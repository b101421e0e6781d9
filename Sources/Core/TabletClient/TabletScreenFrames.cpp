#include "QuandrelApple/TabletClient/IpadUnifiedScreenFrames.hpp"

#include "QuandrelApple/Protocol/IpadUnifiedWorkspaceError.hpp"
#include "QuandrelApple/Protocol/ScreenOfferFields.hpp"

namespace quandrel {

namespace {

using Offer = IpadUnifiedScreenOfferFrame;
using State = IpadUnifiedScreenStateFrame;
using Stop = IpadUnifiedScreenStopFrame;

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

platform::Json IpadUnifiedScreenOfferFrame::toJson() const {
    return wirefields::encodeRecord(*this, offerFields);
}

IpadUnifiedScreenOfferFrame IpadUnifiedScreenOfferFrame::fromJson(const platform::Json& json) {
    return wirefields::decodeRecord<IpadUnifiedScreenOfferFrame>(json, offerFields);
}

IpadUnifiedScreenStateFrame::IpadUnifiedScreenStateFrame(const IpadUnifiedScreenOfferFrame& offer,
                                                         std::string state_, std::string message_) {
    copyOwner(*this, "workspace.screen.state", offer);
    state = std::move(state_);
    message = std::move(message_);
}

platform::Json IpadUnifiedScreenStateFrame::toJson() const {
    return wirefields::encodeRecord(*this, stateFields);
}

IpadUnifiedScreenStateFrame IpadUnifiedScreenStateFrame::fromJson(const platform::Json& json) {
    return decodeFixed<IpadUnifiedScreenStateFrame>(json, "workspace.screen.state", stateFields);
}

IpadUnifiedScreenStopFrame::IpadUnifiedScreenStopFrame(const IpadUnifiedScreenOfferFrame& offer,
                                                       std::string reason_) {
    copyOwner(*this, "workspace.screen.stop", offer);
    reason = reason_.empty() ? std::string("screen_stop") : std::move(reason_);
}

platform::Json IpadUnifiedScreenStopFrame::toJson() const {
    return wirefields::encodeRecord(*this, stopFields);
}

IpadUnifiedScreenStopFrame IpadUnifiedScreenStopFrame::fromJson(const platform::Json& json) {
    return decodeFixed<IpadUnifiedScreenStopFrame>(json, "workspace.screen.stop", stopFields);
}

namespace IpadUnifiedScreenStreamValidator {

void validate(const DisplayStreamStart& start, const IpadUnifiedScreenOfferFrame& offer) {
    const bool belongs =
        start.sessionId == offer.sessionID && start.streamId == offer.streamID &&
        start.hostDeviceId == offer.hostDeviceID && start.receiverDeviceId == offer.clientDeviceID &&
        start.requestId == offer.requestID && start.displayOperationId == offer.screenOperationID &&
        start.codec == offer.codec && start.transport == offer.transport &&
        (!offer.targetFPS || start.fpsTarget == *offer.targetFPS);
    if (!belongs) {
        throw IpadUnifiedWorkspaceError::staleOwner();
    }
}

} // namespace IpadUnifiedScreenStreamValidator

} // namespace quandrel
