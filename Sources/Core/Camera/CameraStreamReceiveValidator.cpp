#include "Core/Camera/CameraStreamReceiveValidator.hpp"

#include "Core/Camera/CameraProtocolContract.hpp"

#include <utility>

namespace quandrel {

namespace {

// Equal in everything but type, version and the source's own start time.
bool sameStream(const CameraStreamStart& a, const CameraStreamStart& b) {
    return a.requestId == b.requestId && a.hostDeviceId == b.hostDeviceId &&
           a.clientDeviceId == b.clientDeviceId && a.sessionId == b.sessionId &&
           a.connectionInstanceId == b.connectionInstanceId && a.cameraOperationId == b.cameraOperationId &&
           a.cameraStreamId == b.cameraStreamId && a.codec == b.codec && a.width == b.width &&
           a.height == b.height && a.fpsTarget == b.fpsTarget && a.timescale == b.timescale &&
           a.transport == b.transport && a.mediaPort == b.mediaPort && a.audioIncluded == b.audioIncluded &&
           a.sourceKind == b.sourceKind;
}

} // namespace

CameraStreamReceiveValidator::CameraStreamReceiveValidator(CameraStreamStart expected)
    : expected_((CameraProtocolContract::validate(expected), std::move(expected))) {}

template <class Message> void CameraStreamReceiveValidator::requireOwner(const Message& m) const {
    const CameraStreamStart& e = expected_;
    if (!startAccepted_ || m.requestId != e.requestId || m.hostDeviceId != e.hostDeviceId ||
        m.clientDeviceId != e.clientDeviceId || m.sessionId != e.sessionId ||
        m.connectionInstanceId != e.connectionInstanceId || m.cameraOperationId != e.cameraOperationId ||
        m.cameraStreamId != e.cameraStreamId) {
        throw CameraStreamBinaryReceiverError::staleOwner();
    }
}

CameraStreamReceiveSnapshot
CameraStreamReceiveValidator::accept(const CameraStreamBinaryDecodedFrame& frame) {
    std::lock_guard guard(lock_);
    if (isTerminal_) {
        throw CameraStreamBinaryReceiverError::terminal();
    }
    if (const auto* start = std::get_if<CameraStreamStart>(&frame)) {
        if (startAccepted_ || packetCount_ != 0) {
            throw CameraStreamBinaryReceiverError::unexpectedFrame();
        }
        if (!sameStream(*start, expected_)) {
            throw CameraStreamBinaryReceiverError::staleOwner();
        }
        startAccepted_ = true;
    } else if (const auto* packet = std::get_if<CameraStreamBinaryPacketFrame>(&frame)) {
        requireOwner(packet->metadata);
        const std::uint64_t next = packetCount_ + 1; // cannot wrap: sequence 0 never passes
        if (packet->metadata.sequence != next) {
            throw CameraStreamBinaryReceiverError::noncontiguousSequence(next, packet->metadata.sequence);
        }
        packetCount_ = next;
        if (packet->metadata.isKeyframe) {
            ++keyframeCount_;
        }
        payloadBytes_ = cameraStreamSaturatingAdd(payloadBytes_, packet->payload.size());
    } else if (const auto* heartbeat = std::get_if<CameraStreamHeartbeat>(&frame)) {
        requireOwner(*heartbeat);
        if (heartbeat->lastSequence != packetCount_) {
            throw CameraStreamBinaryReceiverError::staleHeartbeat(packetCount_, heartbeat->lastSequence);
        }
    } else {
        requireOwner(std::get<CameraStreamStop>(frame));
        isTerminal_ = true;
    }
    return snapshotLocked();
}

CameraStreamReceiveSnapshot CameraStreamReceiveValidator::snapshot() const {
    std::lock_guard guard(lock_);
    return snapshotLocked();
}

CameraStreamReceiveSnapshot CameraStreamReceiveValidator::snapshotLocked() const {
    return {startAccepted_, isTerminal_, packetCount_, keyframeCount_, payloadBytes_};
}

} // namespace quandrel
