#include "Core/SecureChannelV1/SecureChannelV1Handshake.hpp"
#include "Core/SecureChannelV1/SecureChannelV1Messages.hpp"

namespace quandrel {

namespace {

SecureChannelV1Failure failure(SecureChannelV1ErrorKind kind, const char* message) {
    return {kind, message};
}

} // namespace

SecureChannelV1ClientHandshake::SecureChannelV1ClientHandshake(SecureChannelV1Options options)
    : SecureChannelV1HandshakeBase(std::move(options)) {}

std::string_view SecureChannelV1ClientHandshake::name(State state) {
    switch (state) {
    case State::new_:
        return "new";
    case State::helloSent:
        return "helloSent";
    case State::revealSent:
        return "revealSent";
    case State::completed:
        return "completed";
    }
    return "new";
}

void SecureChannelV1ClientHandshake::requireState(State expected) const {
    SecureChannelV1HandshakeBase::requireState(name(state_), name(expected));
}

std::string SecureChannelV1ClientHandshake::createHello() {
    return guarded([&] {
        requireState(State::new_);
        for (const auto& lane : options_.lanes) {
            if (!options_.enabledLanes.contains(lane)) {
                throw failure(SecureChannelV1ErrorKind::laneUnsupported,
                              "A requested lane is not supported by this build.");
            }
        }
        auto ephemeral = platform::P256PrivateKey::generateCompactRepresentable(*options_.random);
        const std::string sessionId = options_.entropy->newSessionId();

        SecureChannelV1Keyed reveal;
        reveal.kind = SecureChannelV1KeyedKind::reveal;
        reveal.version = SecureChannelV1::version;
        reveal.algorithm = std::string(SecureChannelV1::algorithm);
        reveal.sessionId = sessionId;
        reveal.deviceId = options_.deviceId;
        reveal.role = std::string(SecureChannelV1::roleClient);
        reveal.ephemeralPublicKey = ephemeral.publicKey().x963Representation();
        reveal.nonce = options_.entropy->newNonce();
        reveal.identityPublicKey = options_.signer->publicKey();
        reveal.lanes = options_.lanes;

        SecureChannelV1Hello hello;
        hello.version = SecureChannelV1::version;
        hello.sessionId = sessionId;
        hello.commit = SecureChannelV1Crypto::sha256({SecureChannelV1Canonical::keyed(reveal)});

        auto text = SecureChannelV1Messages::serializeHello(hello);
        ephemeral_.emplace(std::move(ephemeral));
        reveal_ = std::move(reveal);
        hello_ = std::move(hello);
        state_ = State::helloSent;
        return text;
    });
}

std::string SecureChannelV1ClientHandshake::receiveAccept(ByteView bytes) {
    return guarded([&] { return acceptText(SecureChannelV1Messages::decodeUTF8(bytes)); });
}

std::string SecureChannelV1ClientHandshake::receiveAccept(std::string_view text) {
    return guarded([&] { return acceptText(text); });
}

std::string SecureChannelV1ClientHandshake::acceptText(std::string_view text) {
    requireState(State::helloSent);
    auto accept = SecureChannelV1Messages::parseKeyed(text, SecureChannelV1KeyedKind::accept);
    if (accept.version != SecureChannelV1::version) {
        throw failure(SecureChannelV1ErrorKind::versionUnsupported, "Unsupported protocol version.");
    }
    if (accept.algorithm != SecureChannelV1::algorithm) {
        throw failure(SecureChannelV1ErrorKind::algorithmUnsupported, "Unsupported algorithm.");
    }
    if (!hello_ || !reveal_ || !ephemeral_) {
        throw SecureChannelV1UsageError::wrongState("hello was not created");
    }
    if (accept.sessionId != hello_->sessionId) {
        throw failure(SecureChannelV1ErrorKind::sessionMismatch, "The session id differs from hello.");
    }
    if (accept.role != SecureChannelV1::roleHost) {
        throw failure(SecureChannelV1ErrorKind::roleMismatch, "accept must come from the host.");
    }
    requireLanes(reveal_->lanes, accept.lanes, options_.enabledLanes);
    SecureChannelV1Crypto::requireValidPoint(accept.ephemeralPublicKey, "host ephemeral key");
    SecureChannelV1Crypto::requireValidPoint(accept.identityPublicKey, "host identity key");

    transcript_ = SecureChannelV1Crypto::sha256({SecureChannelV1Canonical::hello(*hello_),
                                                 SecureChannelV1Canonical::keyed(accept),
                                                 SecureChannelV1Canonical::keyed(*reveal_)});
    deriveKeys(*ephemeral_, accept.ephemeralPublicKey, hello_->sessionId, true);
    accept_ = std::move(accept);
    state_ = State::revealSent;
    // Exactly the values the hello committed to.
    return SecureChannelV1Messages::serialize(*reveal_);
}

Bytes SecureChannelV1ClientHandshake::receiveHostFinish(ByteView record) {
    return guarded([&] {
        requireState(State::revealSent);
        if (!handshakeReceiver_) {
            throw SecureChannelV1UsageError::wrongState("no handshake receiver");
        }
        const Bytes plaintext = handshakeReceiver_->open(record);
        const auto message =
            SecureChannelV1Messages::parseFinish(SecureChannelV1Messages::decodeUTF8(plaintext));
        return finish(message.signature);
    });
}

Bytes SecureChannelV1ClientHandshake::finish(const Bytes& hostSignature) {
    if (!accept_ || !reveal_ || !hello_ || !transcript_ || !schedule_ || !handshakeSender_) {
        throw SecureChannelV1UsageError::wrongState("handshake is incomplete");
    }
    if (!SecureChannelV1Identity::verify(hostSignature,
                                         SecureChannelV1Crypto::hostSignedMessage(*transcript_),
                                         accept_->identityPublicKey)) {
        throw failure(SecureChannelV1ErrorKind::signatureInvalid, "The handshake signature is invalid.");
    }
    bool pinned = false;
    auto fingerprint = checkPeerIdentity(accept_->deviceId, accept_->identityPublicKey, pinned);
    const Bytes signature =
        options_.signer->sign(SecureChannelV1Crypto::clientSignedMessage(*transcript_, hostSignature));
    Bytes record = handshakeSender_->seal(bytesOf(SecureChannelV1Messages::serializeFinish(signature)));
    session_ =
        makeSession(hello_->sessionId, accept_->deviceId, std::move(fingerprint), pinned, reveal_->lanes);
    ephemeral_.reset();
    state_ = State::completed;
    return record;
}

} // namespace quandrel
