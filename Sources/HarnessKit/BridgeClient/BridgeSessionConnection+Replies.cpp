#include "HarnessKit/BridgeClient/BridgeSessionConnection.hpp"

#include "Core/Input/InputEventSenderCore.hpp"
#include "HarnessKit/BridgeClient/SessionHealthReporterCore.hpp"

namespace quandrel {

namespace {

namespace Words = FileTransferEvidenceWords;

} // namespace

void BridgeSessionConnection::sendReply(const std::function<Bytes()>& encodePayload) {
    std::lock_guard lock(lock_);
    if (!socket_.valid()) {
        throw BridgeSessionClientError::notConnected(target_);
    }
    const int socket = socket_.get();
    const Bytes frame = codec_.encodePayload(encodePayload());
    std::size_t written = 0;
    try {
        if (!isWakeable(socket)) { // a disconnect is on its way
            throw BridgeSessionClientError::notConnected(target_);
        }
        writeAll(frame, socket, written);
    } catch (...) {
        const bool woken = !isWakeable(socket);
        if (woken || written > 0) {
            closeLocked();
        }
        if (woken) {
            throw BridgeSessionClientError::notConnected(target_);
        }
        throw;
    }
}

BridgeSessionFeatureAck BridgeSessionConnection::sendClipboardFeatureAck(std::string_view messageId) {
    const BridgeSessionFeatureAck ack{std::string(BridgeSessionFrameTypes::featureAck), sessionId_,
                                      std::string(ProtocolConstants::MessageTypes::clipboardOffer),
                                      std::string(messageId), true};
    sendReply([&] { return encodeBridgeSessionJson(ack.toJson()); });
    return ack;
}

FileTransferFeatureAck BridgeSessionConnection::sendFileTransferFeatureAck(std::string_view messageId) {
    const FileTransferFeatureAck ack{std::string(BridgeSessionFrameTypes::featureAck),
                                           sessionId_,
                                           std::string(ProtocolConstants::MessageTypes::fileTransferChunk),
                                           std::string(Words::filesChannel),
                                           std::string(messageId),
                                           true};
    sendReply([&] { return encodeBridgeSessionJson(ack.toJson()); });
    return ack;
}

FileTransferFeatureAck BridgeSessionConnection::sendFileTransferDecision(std::string_view transferId,
                                                                               bool accepted) {
    const FileTransferFeatureAck ack{std::string(BridgeSessionFrameTypes::featureAck),
                                           sessionId_,
                                           std::string(ProtocolConstants::MessageTypes::fileTransferInit),
                                           std::string(Words::filesChannel),
                                           std::string(transferId),
                                           accepted};
    sendReply([&] { return encodeBridgeSessionJson(ack.toJson()); });
    return ack;
}

void BridgeSessionConnection::sendFileTransferChecksum(const FileTransferChecksumEvidence& evidence) {
    sendReply([&] {
        if (evidence.sessionId != sessionId_) {
            throw BridgeSessionClientError::sessionMismatch(evidence.sessionId);
        }
        return encodeBridgeSessionJson(evidence.toJson());
    });
}

void BridgeSessionConnection::sendFileTransferComplete(const FileTransferCompleteEvidence& evidence) {
    sendReply([&] {
        if (evidence.sessionId != sessionId_) {
            throw BridgeSessionClientError::sessionMismatch(evidence.sessionId);
        }
        return encodeBridgeSessionJson(evidence.toJson());
    });
}

void BridgeSessionConnection::sendInputEvent(const InputEvent& event) {
    sendReply([&] { return InputEventSenderCore().encode(event); });
}

void BridgeSessionConnection::sendSessionHealth(const SessionHealth& message) {
    sendReply([&] { return SessionHealthReporterCore::encode(message); });
}

} // namespace quandrel
