#include "Core/SecureChannelV1/SecureChannelV1Crypto.hpp"

#include "Platform/Crypto/Base64.hpp"
#include "Core/SecureChannelV1/SecureChannelV1Error.hpp"
#include "Core/SecureChannelV1/SecureChannelV1Wire.hpp"

#include <algorithm>

namespace quandrel {

namespace {

// The parts one after another; sized once and filled by copying (g++ 12 misreads
// repeated vector inserts at -O3 as overflows).
Bytes concatenate(std::initializer_list<ByteView> parts) {
    std::size_t size = 0;
    for (const auto part : parts) {
        size += part.size();
    }
    Bytes out(size);
    auto cursor = out.begin();
    for (const auto part : parts) {
        cursor = std::copy(part.begin(), part.end(), cursor);
    }
    return out;
}

ByteView viewOf(std::string_view text) {
    return ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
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
    return concatenate({viewOf(SecureChannelV1Labels::hostSignature), transcript});
}

Bytes SecureChannelV1Crypto::clientSignedMessage(ByteView transcript, ByteView hostSignature) {
    return concatenate({viewOf(SecureChannelV1Labels::clientSignature), transcript, hostSignature});
}

} // namespace quandrel
