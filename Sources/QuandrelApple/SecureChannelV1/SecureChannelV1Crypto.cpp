#include "QuandrelApple/SecureChannelV1/SecureChannelV1Crypto.hpp"

#include "Platform/Crypto/Base64.hpp"
#include "QuandrelApple/SecureChannelV1/SecureChannelV1Error.hpp"
#include "QuandrelApple/SecureChannelV1/SecureChannelV1Wire.hpp"

namespace quandrel {

namespace {

void append(Bytes& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
}

} // namespace

SecureChannelV1SoftwareSigner::SecureChannelV1SoftwareSigner(platform::P256PrivateKey privateKey)
    : key_(std::move(privateKey)), publicKey_(key_.publicKey().x963Representation()) {}

Bytes SecureChannelV1SystemEntropy::newNonce() {
    return platform::randomBytes(SecureChannelV1::nonceBytes, *source_);
}

std::string SecureChannelV1SystemEntropy::newSessionId() {
    return hexEncodeLower(platform::randomBytes(16, *source_));
}

std::string SecureChannelV1Identity::fingerprint(ByteView publicKey) {
    return platform::base64UrlEncodeUnpadded(platform::sha256(publicKey));
}

bool SecureChannelV1Identity::verify(ByteView signature, ByteView message, ByteView publicKey) {
    if (publicKey.size() != SecureChannelV1::publicKeyBytes ||
        signature.size() != SecureChannelV1::signatureBytes) {
        return false;
    }
    try {
        const auto key = platform::P256PublicKey::parseX963(publicKey);
        return key && key->isValidSignature(signature, message);
    } catch (const std::exception&) {
        return false;
    }
}

Bytes SecureChannelV1Crypto::sha256(std::initializer_list<ByteView> parts) {
    platform::Sha256Hasher hasher;
    for (const auto part : parts) {
        hasher.update(part);
    }
    return hasher.finalize();
}

void SecureChannelV1Crypto::requireValidPoint(ByteView key, std::string_view name) {
    if (!platform::P256PublicKey::parseX963(key)) {
        throw SecureChannelV1Failure(SecureChannelV1ErrorKind::keyInvalid,
                                     "The " + std::string(name) + " is not a valid P-256 point.");
    }
}

platform::SymmetricKey SecureChannelV1Crypto::prk(ByteView transcript, ByteView sharedSecret) {
    return platform::SymmetricKey(platform::hkdfSha256Extract(transcript, sharedSecret));
}

Bytes SecureChannelV1Crypto::hostSignedMessage(ByteView transcript) {
    Bytes out;
    out.reserve(SecureChannelV1Labels::hostSignature.size() + transcript.size());
    append(out, SecureChannelV1Labels::hostSignature);
    out.insert(out.end(), transcript.begin(), transcript.end());
    return out;
}

Bytes SecureChannelV1Crypto::clientSignedMessage(ByteView transcript, ByteView hostSignature) {
    Bytes out;
    out.reserve(SecureChannelV1Labels::clientSignature.size() + transcript.size() + hostSignature.size());
    append(out, SecureChannelV1Labels::clientSignature);
    out.insert(out.end(), transcript.begin(), transcript.end());
    out.insert(out.end(), hostSignature.begin(), hostSignature.end());
    return out;
}

} // namespace quandrel
