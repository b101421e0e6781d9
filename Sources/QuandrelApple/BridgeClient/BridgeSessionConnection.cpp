#include "QuandrelApple/BridgeClient/BridgeSessionConnection.hpp"

#include "QuandrelApple/Protocol/FileTransferFrameTransport.hpp"
#include "QuandrelApple/Support/SessionHealthReporterCore.hpp"

namespace quandrel {

BridgeSessionConnection::BridgeSessionConnection(std::string host, std::uint16_t port)
    : host_(std::move(host)), port_(port) {}

std::string BridgeSessionConnection::endpoint() const {
    return host_ + ":" + std::to_string(port_);
}

void BridgeSessionConnection::connect(double timeout) {
    platform::UniqueFd socket = connectToHost(host_, port_, timeout);
    std::lock_guard lock(lock_);
    socket_ = std::move(socket);
}

void BridgeSessionConnection::close() {
    std::lock_guard lock(lock_);
    if (socket_.valid()) {
        platform::shutdownBoth(socket_.get());
    }
    socket_.reset();
}

bool BridgeSessionConnection::isConnected() const {
    std::lock_guard lock(lock_);
    return socket_.valid();
}

void BridgeSessionConnection::sendSessionHealth(const SessionHealth& message) {
    std::lock_guard lock(lock_);
    if (!socket_.valid()) {
        throw BridgeSessionClientError::notConnected(endpoint());
    }
    const Bytes payload = SessionHealthReporterCore::encode(message);
    const Bytes frame = FileTransferFrameCodec().encodePayload(payload);
    writeAll(frame, socket_.get());
}

} // namespace quandrel
