#include "HarnessKit/Discovery/PairingClientCoreSmoke.hpp"

#include "Core/Protocol/ClientIdentity.hpp"

namespace quandrel {

const PairingChallenge& PairingClientCoreSmoke::sampleChallenge() {
    static const PairingChallenge challenge{std::string(ProtocolConstants::MessageTypes::pairingChallenge),
                                            "pairing-001", "705162", "c2FtcGxlLWhvc3Qta2V5", 120};
    return challenge;
}

PairingClientCoreSmokeResult PairingClientCoreSmoke::run() {
    const ClientIdentity identity{ClientPlatform::macOS,
                                       "macos-client-pairing",
                                       "macOS Pairing Client",
                                       std::string(ProtocolConstants::version),
                                       {"file.receive", "input.pointer", "display.decode"}};
    const PairingClientCore core;
    PairingStart start = core.makeStart(identity, deterministicPublicKey);
    Bytes encoded = core.encodeStart(identity, deterministicPublicKey);
    PairingClientCore::validate(sampleChallenge());
    return {std::move(start), std::move(encoded), sampleChallenge()};
}

} // namespace quandrel
