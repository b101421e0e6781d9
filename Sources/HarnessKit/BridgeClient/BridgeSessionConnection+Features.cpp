#include "HarnessKit/BridgeClient/BridgeSessionConnection.hpp"

#include "Platform/Crypto/Base64.hpp"
#include "Platform/Text/Unicode.hpp"
#include "Core/Clipboard/ClipboardClientCore.hpp"
#include "Core/Display/DisplayFramePreviewCore.hpp"
#include "Core/FileTransfer/FileTransferChunkValidator.hpp"
#include "Core/FileTransfer/FileTransferReceiver.hpp"

namespace quandrel {

namespace {

namespace Types = ProtocolConstants::MessageTypes;

} // namespace

int BridgeSessionConnection::requireSocketLocked() const {
    if (!socket_.valid() || !isWakeable(socket_.get())) {
        throw BridgeSessionClientError::notConnected(target_);
    }
    return socket_.get();
}

std::optional<Bytes> BridgeSessionConnection::takePendingFeaturePayload(std::string_view type) {
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        if (it->type == type) {
            Bytes payload = std::move(it->payload);
            pendingBytes_ -= payload.size();
            pending_.erase(it);
            return payload;
        }
    }
    return std::nullopt;
}

Bytes BridgeSessionConnection::readNextFeaturePayload(std::string_view type) {
    if (auto queued = takePendingFeaturePayload(type)) {
        return std::move(*queued);
    }
    const int socket = requireSocketLocked();
    for (;;) {
        FramedPayloadReadTelemetry telemetry;
        Bytes payload;
        try {
            payload = readBridgeSessionFramedPayload(codec_, socket, telemetry);
        } catch (...) {
            const bool woken = !isWakeable(socket);
            if (woken || telemetry.receiveCallCount > 0) {
                closeLocked(); // part of a frame was consumed: the next read would take payload for a header
            }
            if (woken) {
                throw BridgeSessionClientError::notConnected(target_);
            }
            throw;
        }
        auto envelope = decodeBridgeSessionRecord<BridgeSessionFrameEnvelope>(payload);
        if (envelope.type == type) {
            return payload;
        }
        if (envelope.type == BridgeSessionFrameTypes::state ||
            envelope.type == BridgeSessionFrameTypes::welcome) {
            continue;
        }
        queuePayload(std::move(envelope.type), std::move(payload), type);
    }
}

template <class Result>
Result BridgeSessionConnection::receive(std::string_view type,
                                        Result (BridgeSessionConnection::*make)(ByteView) const) {
    std::lock_guard lock(lock_);
    requireSocketLocked();
    const Bytes payload = readNextFeaturePayload(type);
    return (this->*make)(payload);
}

template <class Result>
std::optional<Result>
BridgeSessionConnection::receivePending(std::string_view type,
                                        Result (BridgeSessionConnection::*make)(ByteView) const) {
    std::lock_guard lock(lock_);
    requireSocketLocked();
    const auto payload = takePendingFeaturePayload(type);
    if (!payload) {
        return std::nullopt;
    }
    return (this->*make)(*payload);
}

void BridgeSessionConnection::requireSession(const std::string& sessionId) const {
    if (sessionId != sessionId_) {
        throw BridgeSessionClientError::sessionMismatch(sessionId);
    }
}

BridgeSessionClipboardOfferResult BridgeSessionConnection::makeClipboardOfferResult(ByteView payload) const {
    ClipboardOffer offer = ProtocolDecoder::decodeClipboardOffer(payload);
    ClipboardClientCore::validate(offer);
    requireSession(offer.sessionId);
    const auto bytes = platform::base64Decode(offer.payloadBase64);
    if (!bytes) {
        throw ClipboardClientError::invalidPayloadText();
    }
    std::string text(bytes->begin(), bytes->end());
    if (!platform::isValidUtf8(text)) {
        throw ClipboardClientError::invalidPayloadText();
    }
    return {endpoint_,        sessionId_,      endpoint_.displayName,
            std::move(offer), std::move(text), static_cast<std::int64_t>(payload.size())};
}

BridgeSessionDisplaySessionStartResult
BridgeSessionConnection::makeDisplaySessionStartResult(ByteView payload) const {
    DisplaySessionStart start = decodeBridgeSessionRecord<DisplaySessionStart>(payload);
    requireSession(start.sessionId);
    if (start.type != Types::displaySessionStart) {
        throw BridgeSessionClientError::unexpectedFrameType(std::string(Types::displaySessionStart),
                                                            start.type);
    }
    return {endpoint_, sessionId_, std::move(start), static_cast<std::int64_t>(payload.size())};
}

BridgeSessionFileTransferInitResult
BridgeSessionConnection::makeFileTransferInitResult(ByteView payload) const {
    FileTransferInit init = ProtocolDecoder::decodeFileTransferInit(payload);
    requireSession(init.sessionID);
    FileTransferReceiverValidator::validate(init);
    return {endpoint_, sessionId_, endpoint_.displayName, std::move(init),
            static_cast<std::int64_t>(payload.size())};
}

BridgeSessionFileTransferChunkResult
BridgeSessionConnection::makeFileTransferChunkResult(ByteView payload) const {
    FileTransferChunk chunk = ProtocolDecoder::decodeFileTransferChunk(payload);
    requireSession(chunk.sessionID);
    Bytes data = FileTransferChunkValidator::validate(chunk);
    return {endpoint_, sessionId_, std::move(chunk), std::move(data),
            static_cast<std::int64_t>(payload.size())};
}

BridgeSessionFileTransferProgressResult
BridgeSessionConnection::makeFileTransferProgressResult(ByteView payload) const {
    auto progress = decodeBridgeSessionRecord<FileTransferProgressEvidence>(payload);
    requireSession(progress.sessionId);
    return {endpoint_, sessionId_, std::move(progress), static_cast<std::int64_t>(payload.size())};
}

BridgeSessionDisplayFrameResult BridgeSessionConnection::makeDisplayFrameResult(ByteView payload) const {
    DisplayFrame frame = ProtocolDecoder::decodeDisplayFrame(payload);
    DisplayFramePreviewCore::validate(frame);
    requireSession(frame.sessionId);
    auto bytes = platform::base64Decode(frame.payloadBase64);
    if (!bytes) {
        throw DisplayFramePreviewError::invalidPayloadBase64();
    }
    DisplayFramePreview preview{frame, std::move(*bytes)};
    return {endpoint_,        sessionId_,         endpoint_.displayName,
            std::move(frame), std::move(preview), static_cast<std::int64_t>(payload.size())};
}

BridgeSessionClipboardOfferResult BridgeSessionConnection::receiveClipboardOffer() {
    return receive(Types::clipboardOffer, &BridgeSessionConnection::makeClipboardOfferResult);
}
BridgeSessionDisplaySessionStartResult BridgeSessionConnection::receiveDisplaySessionStart() {
    return receive(Types::displaySessionStart, &BridgeSessionConnection::makeDisplaySessionStartResult);
}
BridgeSessionFileTransferInitResult BridgeSessionConnection::receiveFileTransferInit() {
    return receive(Types::fileTransferInit, &BridgeSessionConnection::makeFileTransferInitResult);
}
BridgeSessionFileTransferChunkResult BridgeSessionConnection::receiveFileTransferChunk() {
    return receive(Types::fileTransferChunk, &BridgeSessionConnection::makeFileTransferChunkResult);
}
BridgeSessionFileTransferProgressResult BridgeSessionConnection::receiveFileTransferProgress() {
    return receive(Types::fileTransferProgress, &BridgeSessionConnection::makeFileTransferProgressResult);
}
BridgeSessionDisplayFrameResult BridgeSessionConnection::receiveDisplayFrame() {
    return receive(Types::displayFrame, &BridgeSessionConnection::makeDisplayFrameResult);
}

std::optional<BridgeSessionClipboardOfferResult> BridgeSessionConnection::receivePendingClipboardOffer() {
    return receivePending(Types::clipboardOffer, &BridgeSessionConnection::makeClipboardOfferResult);
}
std::optional<BridgeSessionDisplaySessionStartResult>
BridgeSessionConnection::receivePendingDisplaySessionStart() {
    return receivePending(Types::displaySessionStart,
                          &BridgeSessionConnection::makeDisplaySessionStartResult);
}
std::optional<BridgeSessionFileTransferInitResult> BridgeSessionConnection::receivePendingFileTransferInit() {
    return receivePending(Types::fileTransferInit, &BridgeSessionConnection::makeFileTransferInitResult);
}
std::optional<BridgeSessionDisplayFrameResult> BridgeSessionConnection::receivePendingDisplayFrame() {
    return receivePending(Types::displayFrame, &BridgeSessionConnection::makeDisplayFrameResult);
}

std::optional<BridgeSessionDisplayFrameResult> BridgeSessionConnection::receiveLatestPendingDisplayFrame() {
    std::lock_guard lock(lock_);
    requireSocketLocked();
    std::optional<Bytes> latest;
    while (auto taken = takePendingFeaturePayload(Types::displayFrame)) {
        latest = std::move(taken);
    }
    if (!latest) {
        return std::nullopt;
    }
    return makeDisplayFrameResult(*latest);
}

} // namespace quandrel
