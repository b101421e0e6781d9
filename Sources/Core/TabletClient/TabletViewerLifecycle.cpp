#include "Core/TabletClient/TabletViewerLifecycle.hpp"

#include "Core/Discovery/DisplayServerDiscovery.hpp"
#include "Core/Protocol/ProtocolModels+Fields.hpp"
#include "Core/Protocol/ProtocolModels.hpp"
#include "Core/Protocol/WorkspaceOperationHead+Fields.hpp"

#include <limits>
#include <tuple>

namespace quandrel {

namespace {

using wirefields::field;
using Frame = TabletViewerLifecycleFrame;

const auto lifecycleFields = wirefields::workspaceFrameFields<Frame>(
    field("screen_operation_id", &Frame::screenOperationID),
    field("screen_stream_id", &Frame::screenStreamID),
    field("lifecycle_generation", &Frame::lifecycleGeneration),
    field("media_generation", &Frame::mediaGeneration),
    field("control_operation_id", &Frame::controlOperationID), field("phase", &Frame::phase),
    field("reason", &Frame::reason), field("grace_timeout_ms", &Frame::graceTimeoutMilliseconds),
    field("media_host", &Frame::mediaHost), field("media_port", &Frame::mediaPort),
    field("codec", &Frame::codec), field("transport", &Frame::transport),
    field("target_fps", &Frame::targetFPS), field("sent_at_ns", &Frame::sentAtNs));

} // namespace

platform::Json TabletViewerLifecycleFrame::toJson() const {
    return wirefields::encodeRecord(*this, lifecycleFields);
}

TabletViewerLifecycleFrame TabletViewerLifecycleFrame::fromJson(const platform::Json& json) {
    return wirefields::decodeRecord<TabletViewerLifecycleFrame>(json, lifecycleFields);
}

TabletViewerLifecycleFrame::TabletViewerLifecycleFrame(
    const TabletScreenOfferFrame& offer, std::string lifecycleGeneration_,
    std::optional<std::string> controlOperationID_, std::string phase_, std::string reason_,
    std::optional<std::int64_t> graceTimeoutMilliseconds_, std::int64_t sentAtNs_)
    : WorkspaceFrameHead{std::string(TabletViewerLifecycleContract::type),
                         std::string(ProtocolConstants::version),
                         offer.requestID,
                         offer.hostDeviceID,
                         offer.clientDeviceID,
                         offer.sessionID,
                         offer.connectionInstanceID},
      screenOperationID(offer.screenOperationID), screenStreamID(offer.streamID),
      lifecycleGeneration(std::move(lifecycleGeneration_)), mediaGeneration(offer.resolvedMediaGeneration()),
      controlOperationID(std::move(controlOperationID_)), phase(std::move(phase_)),
      reason(std::move(reason_)), graceTimeoutMilliseconds(graceTimeoutMilliseconds_), sentAtNs(sentAtNs_) {}

namespace {

namespace Contract = TabletViewerLifecycleContract;
using WorkspaceError = TabletWorkspaceError;

// The six identifiers of the operation, compared with the offer's.
bool sameOperation(const Frame& frame, const TabletScreenOfferFrame& offer) {
    return frame.requestID == offer.requestID && frame.hostDeviceID == offer.hostDeviceID &&
           frame.clientDeviceID == offer.clientDeviceID && frame.sessionID == offer.sessionID &&
           frame.connectionInstanceID == offer.connectionInstanceID &&
           frame.screenOperationID == offer.screenOperationID;
}

bool isLifecycleFrame(const Frame& frame) {
    return frame.type == Contract::type && frame.protocolVersion == ProtocolConstants::version;
}

bool hasNoMedia(const Frame& frame) {
    return !frame.mediaHost && !frame.mediaPort && !frame.codec && !frame.transport && !frame.targetFPS;
}

bool isPort(std::int64_t port) {
    return port >= 1 && port <= 65'535;
}

// The stream and generation the frame's phase implies for the offer: a resumed
// answer names a new stream one generation on, every other phase the offer's.
bool namesExpectedStream(const Frame& frame, const TabletScreenOfferFrame& offer) {
    const std::int64_t generation = offer.resolvedMediaGeneration();
    if (frame.phase == Contract::resumed) {
        const auto next = TabletViewerLifecycleValidator::nextMediaGeneration(generation);
        return frame.screenStreamID != offer.streamID && next && frame.mediaGeneration == *next;
    }
    return frame.screenStreamID == offer.streamID && frame.mediaGeneration == generation;
}

void validateOwner(const Frame& frame, const TabletScreenOfferFrame& offer) {
    if (!isLifecycleFrame(frame) || !sameOperation(frame, offer) || frame.screenStreamID != offer.streamID ||
        frame.mediaGeneration != offer.resolvedMediaGeneration()) {
        throw WorkspaceError::staleOwner();
    }
}

} // namespace

namespace TabletViewerLifecycleValidator {

std::optional<std::int64_t> nextMediaGeneration(std::int64_t generation) {
    if (generation == std::numeric_limits<std::int64_t>::max()) {
        return std::nullopt;
    }
    return generation + 1;
}

void validateClientRequest(const Frame& request, const TabletScreenOfferFrame& offer) {
    validateOwner(request, offer);
    const bool suspend =
        request.phase == Contract::suspendRequested && request.reason == Contract::appBackground;
    const bool resume =
        request.phase == Contract::resumeRequested && request.reason == Contract::appForeground;
    if (request.lifecycleGeneration.empty() || request.sentAtNs < 0 ||
        (request.controlOperationID && request.controlOperationID->empty()) || !(suspend || resume) ||
        request.graceTimeoutMilliseconds || !hasNoMedia(request)) {
        throw WorkspaceError::invalidFrame(std::string(requestIncompleteText));
    }
}

void validateHostResponse(const Frame& response, const Frame& request,
                          const TabletScreenOfferFrame& offer) {
    const bool owner =
        isLifecycleFrame(response) && response.requestID == request.requestID &&
        response.hostDeviceID == request.hostDeviceID && response.clientDeviceID == request.clientDeviceID &&
        response.sessionID == request.sessionID &&
        response.connectionInstanceID == request.connectionInstanceID &&
        response.screenOperationID == request.screenOperationID &&
        response.lifecycleGeneration == request.lifecycleGeneration &&
        response.controlOperationID == request.controlOperationID &&
        response.graceTimeoutMilliseconds == Contract::graceTimeoutMilliseconds && response.sentAtNs >= 0;
    if (!owner) {
        throw WorkspaceError::staleOwner();
    }
    if (response.phase == Contract::suspended) {
        if (request.phase != Contract::suspendRequested || response.reason != Contract::appBackground ||
            !namesExpectedStream(response, offer) || !hasNoMedia(response)) {
            throw WorkspaceError::staleOwner();
        }
    } else if (response.phase == Contract::resumed) {
        const bool fresh =
            request.phase == Contract::resumeRequested && response.reason == Contract::appForeground &&
            namesExpectedStream(response, offer) && response.mediaHost &&
            DisplayServerDiscovery::isSupportedHost(*response.mediaHost) && response.mediaPort &&
            isPort(*response.mediaPort) && response.codec == ProtocolConstants::DisplayCodecs::h264AnnexB &&
            response.transport == ProtocolConstants::DisplayTransports::lengthPrefixedBinaryDisplayStream &&
            response.targetFPS && *response.targetFPS >= 1 && *response.targetFPS <= 120;
        if (!fresh) {
            throw WorkspaceError::invalidFrame(std::string(resumeNotFreshText));
        }
    } else if (response.phase == Contract::expired) {
        if (response.reason != Contract::graceTimeout || !namesExpectedStream(response, offer)) {
            throw WorkspaceError::staleOwner();
        }
    } else {
        throw WorkspaceError::invalidFrame(std::string(unsupportedPhaseText));
    }
}

TabletScreenOfferFrame resumedOffer(const Frame& response, const TabletScreenOfferFrame& retained) {
    if (response.phase != Contract::resumed || !response.mediaHost || !response.mediaPort ||
        !response.codec || !response.transport) {
        throw WorkspaceError::invalidFrame(std::string(noResumedEndpointText));
    }
    TabletScreenOfferFrame offer = retained;
    offer.type = TabletScreenOfferFrame::offerType;
    offer.protocolVersion = ProtocolConstants::version;
    offer.streamID = response.screenStreamID;
    offer.targetFPS = response.targetFPS;
    offer.mediaHost = *response.mediaHost;
    offer.mediaPort = *response.mediaPort;
    offer.codec = *response.codec;
    offer.transport = *response.transport;
    offer.mediaGeneration = response.mediaGeneration;
    return offer;
}

} // namespace TabletViewerLifecycleValidator

TabletViewerBackgroundLease::TabletViewerBackgroundLease(TabletScreenOfferFrame offer,
                                                     std::string lifecycleGeneration,
                                                     std::optional<std::string> controlOperationID,
                                                     std::uint64_t beganAtUptimeNs)
    : offer_(std::move(offer)), lifecycleGeneration_(std::move(lifecycleGeneration)),
      controlOperationID_(std::move(controlOperationID)), beganAtUptimeNs_(beganAtUptimeNs) {
    if (lifecycleGeneration_.empty() || (controlOperationID_ && controlOperationID_->empty())) {
        throw WorkspaceError::invalidFrame(std::string(ownerIncompleteText));
    }
    constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
    expiresAtUptimeNs_ =
        beganAtUptimeNs_ > largest - graceNanoseconds ? largest : beganAtUptimeNs_ + graceNanoseconds;
}

bool TabletViewerBackgroundLease::owns(const Frame& frame) const {
    return sameOperation(frame, offer_) && frame.lifecycleGeneration == lifecycleGeneration_ &&
           frame.controlOperationID == controlOperationID_ && namesExpectedStream(frame, offer_);
}

} // namespace quandrel
