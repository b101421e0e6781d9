#pragma once

// For a harness that plays both ends of a channel and runs many inputs on few
// handshakes: what a handshake between two configurations establishes, run here in
// memory, and a transport put in that state as the handshake would leave it (both
// lanes' counters at their start, no partial frame, the file transport not yet
// negotiated). Its records then reuse nonces under the same keys, so only a test's
// own peer may be on the other end. Only tests and fuzz targets hold this: the
// application keeps no lane key beyond its sender and receiver.

#include "Core/SecureChannelV1/SecureChannelV1ControlTransport.hpp"
#include "Core/SecureChannelV1/SecureChannelV1Handshake.hpp"

#include <chrono>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace quandrel {

struct SecureChannelV1ControlTransportTestAccess {
    using Transport = SecureChannelV1ControlTransport;

    // One end's share: its control lane's keys and directions, and what its handshake
    // learnt of the peer.
    struct Established {
        Transport::Role role;
        platform::SymmetricKey sendingKey;
        platform::SymmetricKey receivingKey;
        std::string sessionId;
        SecureChannelV1Direction sending;
        SecureChannelV1Direction receiving;
        std::string peerDeviceID;
        std::string peerFingerprint;
        std::optional<std::string> pairingCode;
    };
    struct Pair {
        Established client;
        Established host;
    };

    // The handshake of a client and a host with these configurations (their
    // identities, pins and random sources), both ends here. Throws what it throws.
    static Pair handshake(const SecureChannelV1ControlConfiguration& client,
                          const SecureChannelV1ControlConfiguration& host) {
        auto clientOptions = client.handshakeOptions();
        auto hostOptions = host.handshakeOptions();
        if (!clientOptions || !hostOptions) {
            throw std::invalid_argument("a configuration that cannot handshake");
        }
        SecureChannelV1ClientHandshake clientEnd(std::move(*clientOptions));
        SecureChannelV1HostHandshake hostEnd(std::move(*hostOptions));
        const auto accept = hostEnd.receiveHello(clientEnd.createHello());
        const auto hostFinish = hostEnd.receiveReveal(clientEnd.receiveAccept(accept));
        hostEnd.receiveClientFinish(clientEnd.receiveHostFinish(hostFinish));
        if (!clientEnd.session() || !hostEnd.session()) {
            throw std::logic_error("the handshake did not complete");
        }
        return {share(Transport::Role::client, *clientEnd.session(), clientEnd.pairingCode()),
                share(Transport::Role::host, *hostEnd.session(), hostEnd.pairingCode())};
    }

    // A secure transport of the state's role rewound to it, or one still plain and
    // silent made secure without a handshake (no established callback). False,
    // changing nothing, for any other transport.
    static bool resume(Transport& transport, const Established& state) {
        std::lock_guard lock(transport.mutex_);
        const bool silent = transport.phase_ == Transport::Phase::plain && !transport.receivedAny_ &&
                            !transport.clientHandshake_ && !transport.hostHandshake_;
        if (state.role != transport.role_ || (transport.phase_ != Transport::Phase::secure && !silent)) {
            return false;
        }
        const auto lane = std::string(SecureChannelV1::laneControl);
        const auto limit = SecureChannelV1ControlConfiguration::maxPlaintextBytes;
        transport.sender_.emplace(state.sendingKey, state.sessionId, lane, state.sending, limit);
        transport.receiver_.emplace(state.receivingKey, state.sessionId, lane, state.receiving, limit);
        transport.buffer_.clear();
        transport.binaryFileChunks_ = false;
        transport.largeFiles_ = false;
        transport.fileTransportNegotiated_ = false;
        transport.packetRefused_ = false;
        transport.peerDeviceID_ = state.peerDeviceID;
        transport.peerFingerprint_ = state.peerFingerprint;
        transport.pairingCode_ = state.pairingCode;
        if (transport.phase_ == Transport::Phase::secure) {
            return true;
        }
        // As a handshake without an admission limit leaves a host: its hello admitted.
        transport.plainLocked_ = false;
        transport.trustedPeersOnly_ = false;
        transport.helloAdmitted_ = state.role == Transport::Role::host;
        transport.phase_ = Transport::Phase::secure;
        const auto lifetime = transport.configuration_.sessionLifetime;
        transport.sessionDeadline_ = transport.configuration_.clock() +
                                     std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                         std::chrono::duration<double>(lifetime));
        transport.armTimer(Transport::TimerKind::expiry, lifetime);
        return true;
    }

private:
    static Established share(Transport::Role role, const SecureChannelV1Session& session,
                             const std::optional<std::string>& pairingCode) {
        const auto lane = session.openLane(SecureChannelV1::laneControl,
                                           SecureChannelV1ControlConfiguration::maxPlaintextBytes);
        const auto& schedule = *session.schedule;
        return {role,
                schedule.laneKey(SecureChannelV1::laneControl, lane.first.direction()),
                schedule.laneKey(SecureChannelV1::laneControl, lane.second.direction()),
                schedule.sessionId(),
                lane.first.direction(),
                lane.second.direction(),
                session.peerDeviceId,
                session.peerIdentityFingerprint,
                pairingCode};
    }
};

} // namespace quandrel
