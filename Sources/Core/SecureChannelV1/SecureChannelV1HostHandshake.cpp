#include "Core/SecureChannelV1/SecureChannelV1Handshake.hpp"
#include "Core/SecureChannelV1/SecureChannelV1Messages.hpp"

namespace quandrel {

namespace {

SecureChannelV1Failure failure(SecureChannelV1ErrorKind kind, const char* message) {
    return {kind, message};
}

} // namespace

SecureChannelV1HostHandshake::SecureChannelV1HostHandshake(SecureChannelV1Options options)
    : SecureChannelV1HandshakeBase(std::move(options)) {}

std::string_view SecureChannelV1HostHandshake::name(State state) {
    switch (state) {
    case State::new_:
        return "new";
    case State::acceptSent:
        return "acceptSent";
    case State::finishSent:
        return "finishSent";
    case State::completed:
        return "completed";
    }
    return "new";
}

void SecureChannelV1HostHandshake::requireState(State expected) const {
    SecureChannelV1HandshakeBase::requireState(name(state_), name(expected));
}

std::string SecureChannelV1HostHandshake::receiveHello(ByteView bytes) {
    return guarded([&] { return helloText(SecureChannelV1Messages::decodeUTF8(bytes)); });
}

std::string SecureChannelV1HostHandshake::receiveHello(std::string_view text) {
    return guarded([&] { return helloText(text); });
}

std::string SecureChannelV1HostHandshake::helloText(std::string_view text) {
    requireState(State::new_);
    auto hello = SecureChannelV1Messages::parseHello(text);
    if (hello.version != SecureChannelV1::version) {
        throw failure(SecureChannelV1ErrorKind::versionUnsupported, "Unsupported protocol version.");
    }
    auto ephemeral = platform::P256PrivateKey::generateCompactRepresentable(*options_.random);

    SecureChannelV1Keyed accept;
    accept.kind = SecureChannelV1KeyedKind::accept;
    accept.version = SecureChannelV1::version;
    accept.algorithm = std::string(SecureChannelV1::algorithm);
    accept.sessionId = hello.sessionId;
    accept.deviceId = options_.deviceId;
    accept.role = std::string(SecureChannelV1::roleHost);
    accept.ephemeralPublicKey = ephemeral.publicKey().x963Representation();
    accept.nonce = options_.entropy->newNonce();
    accept.identityPublicKey = options_.signer->publicKey();
    accept.lanes = options_.lanes; // the host offers every lane it has

    auto answer = SecureChannelV1Messages::serialize(accept);
    hello_ = std::move(hello);
    ephemeral_.emplace(std::move(ephemeral));
    accept_ = std::move(accept);
    state_ = State::acceptSent;
    return answer;
}

Bytes SecureChannelV1HostHandshake::receiveReveal(ByteView bytes) {
    return guarded([&] { return revealText(SecureChannelV1Messages::decodeUTF8(bytes)); });
}

Bytes SecureChannelV1HostHandshake::receiveReveal(std::string_view text) {
    return guarded([&] { return revealText(text); });
}

Bytes SecureChannelV1HostHandshake::revealText(std::string_view text) {
    requireState(State::acceptSent);
    auto reveal = SecureChannelV1Messages::parseKeyed(text, SecureChannelV1KeyedKind::reveal);
    if (reveal.version != SecureChannelV1::version) {
        throw failure(SecureChannelV1ErrorKind::versionUnsupported, "Unsupported protocol version.");
    }
    if (reveal.algorithm != SecureChannelV1::algorithm) {
        throw failure(SecureChannelV1ErrorKind::algorithmUnsupported, "Unsupported algorithm.");
    }
    if (!hello_ || !accept_ || !ephemeral_) {
        throw SecureChannelV1UsageError::wrongState("hello was not received");
    }
    if (reveal.sessionId != hello_->sessionId) {
        throw failure(SecureChannelV1ErrorKind::sessionMismatch, "The session id differs from hello.");
    }
    if (reveal.role != SecureChannelV1::roleClient) {
        throw failure(SecureChannelV1ErrorKind::roleMismatch, "reveal must come from the client.");
    }
    requireLanes(reveal.lanes, accept_->lanes, options_.enabledLanes);
    SecureChannelV1Crypto::requireValidPoint(reveal.ephemeralPublicKey, "client ephemeral key");
    SecureChannelV1Crypto::requireValidPoint(reveal.identityPublicKey, "client identity key");
    const Bytes commitment = SecureChannelV1Crypto::sha256({SecureChannelV1Canonical::keyed(reveal)});
    if (!platform::constantTimeEqual(commitment, hello_->commit)) {
        throw failure(SecureChannelV1ErrorKind::commitMismatch,
                      "reveal does not match the committed values.");
    }

    transcript_ = SecureChannelV1Crypto::sha256({SecureChannelV1Canonical::hello(*hello_),
                                                 SecureChannelV1Canonical::keyed(*accept_),
                                                 SecureChannelV1Canonical::keyed(reveal)});
    deriveKeys(*ephemeral_, reveal.ephemeralPublicKey, hello_->sessionId, false);
    Bytes signature = options_.signer->sign(SecureChannelV1Crypto::hostSignedMessage(*transcript_));
    Bytes record = handshakeSender_->seal(bytesOf(SecureChannelV1Messages::serializeFinish(signature)));
    reveal_ = std::move(reveal);
    hostSignature_ = std::move(signature);
    state_ = State::finishSent;
    return record;
}

void SecureChannelV1HostHandshake::receiveClientFinish(ByteView record) {
    guarded([&] {
        requireState(State::finishSent);
        if (!handshakeReceiver_) {
            throw SecureChannelV1UsageError::wrongState("no handshake receiver");
        }
        const Bytes plaintext = handshakeReceiver_->open(record);
        const auto message =
            SecureChannelV1Messages::parseFinish(SecureChannelV1Messages::decodeUTF8(plaintext));
        finish(message.signature);
    });
}

void SecureChannelV1HostHandshake::finish(const Bytes& clientSignature) {
    if (!reveal_ || !hello_ || !transcript_ || !hostSignature_ || !schedule_) {
        throw SecureChannelV1UsageError::wrongState("handshake is incomplete");
    }
    if (!SecureChannelV1Identity::verify(
            clientSignature, SecureChannelV1Crypto::clientSignedMessage(*transcript_, *hostSignature_),
            reveal_->identityPublicKey)) {
        throw failure(SecureChannelV1ErrorKind::signatureInvalid, "The handshake signature is invalid.");
    }
    bool pinned = false;
    auto fingerprint = checkPeerIdentity(reveal_->deviceId, reveal_->identityPublicKey, pinned);
    session_ =
        makeSession(hello_->sessionId, reveal_->deviceId, std::move(fingerprint), pinned, reveal_->lanes);
    ephemeral_.reset();
    state_ = State::completed;
}

} // namespace quandrel
