#pragma once

// The legacy PIN pairing with a PC host, this device as the client: three
// independent request-and-answer exchanges, each one framed JSON message each
// way on a connection of its own. The pairing core builds and checks the
// messages; this owns the connections and the pairing-identifier comparison.
// Beside it, the two loopback checks against a fixture host.

#include "Platform/Core/Error.hpp"
#include "Core/Discovery/PairingClientCore.hpp"
#include "Core/Protocol/ClientIdentity.hpp"
#include "Core/Protocol/FrameTransport.hpp"
#include "Core/Protocol/ProtocolModels.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace quandrel {

struct PairingTcpClientResult {
    std::string host; // as the caller gave it
    std::uint16_t port = 0;
    PairingStart start;
    PairingChallenge challenge;
    std::int64_t encodedStartBytes = 0;     // the start's JSON, without the length prefix
    std::int64_t encodedChallengeBytes = 0; // the received payload, without the length prefix

    bool operator==(const PairingTcpClientResult&) const = default;
};

// Has no default port and no default key: every call names host and port, and
// the key is the caller's.
struct PairingTcpClient {
    FrameCodec codec;
    PairingClientCore core;
    ClientIdentity identity;
    std::string publicKeyBase64;

    PairingTcpClient(ClientIdentity identity, std::string publicKeyBase64);

    // Each call opens its own connection, sends one frame, reads one and closes;
    // the time-out bounds the connect and every read and write (0 or less: none).
    PairingTcpClientResult connect(std::string_view host, std::uint16_t port, double timeout) const;
    // A reason the core refuses is never sent: the connection opens and closes unused.
    PairingCancelled cancel(std::string_view host, std::uint16_t port, std::string_view pairingId,
                            std::string_view reason, double timeout) const;
    PairingDecision observeDecision(std::string_view host, std::uint16_t port, std::string_view pairingId,
                                    double timeout) const;
};

class PairingTcpLoopbackError : public Error {
public:
    enum class Case { challengeMismatch, startMismatch };

    Case kind;

    static PairingTcpLoopbackError challengeMismatch();
    static PairingTcpLoopbackError startMismatch();

    bool operator==(const PairingTcpLoopbackError& other) const { return kind == other.kind; }

private:
    PairingTcpLoopbackError(Case kind, std::string description);
};

struct PairingTcpLoopbackResult {
    std::string pairingId;
    std::string pinDisplay;
    std::int64_t expiresInSeconds = 0;
    std::string startType; // as the fixture host received it
    std::string challengeType;
    std::int64_t encodedStartBytes = 0; // the sample start's sorted-key JSON
    std::int64_t encodedChallengeBytes = 0;

    bool operator==(const PairingTcpLoopbackResult&) const = default;
};

// The pairing core's sample start against the fixture host.
struct PairingTcpLoopback {
    FrameCodec codec;

    PairingTcpLoopbackResult run(double timeout) const;
};

struct OSLivePairingSmokeResult {
    PairingTcpClientResult client;
    PairingStart serverReceivedStart;

    bool operator==(const OSLivePairingSmokeResult&) const = default;
};

// The real PairingTcpClient against the fixture host.
namespace OSLivePairingSmoke {
OSLivePairingSmokeResult run(double timeout);
}

} // namespace quandrel
