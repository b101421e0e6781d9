#include "HarnessKit/BridgeClient/BridgeSessionResults.hpp"

#include "Core/Protocol/ProtocolModels+Fields.hpp"

#include <tuple>

namespace quandrel {

namespace {

using wirefields::field;

const auto featureAckFields = std::make_tuple(                   //
    field("type", &BridgeSessionFeatureAck::type),               //
    field("sessionId", &BridgeSessionFeatureAck::sessionId),     //
    field("featureType", &BridgeSessionFeatureAck::featureType), //
    field("messageId", &BridgeSessionFeatureAck::messageId),     //
    field("accepted", &BridgeSessionFeatureAck::accepted));

} // namespace

platform::Json BridgeSessionFeatureAck::toJson() const {
    return wirefields::encodeRecord(*this, featureAckFields);
}

BridgeSessionFeatureAck BridgeSessionFeatureAck::fromJson(const platform::Json& json) {
    return wirefields::decodeRecord<BridgeSessionFeatureAck>(json, featureAckFields);
}

} // namespace quandrel
