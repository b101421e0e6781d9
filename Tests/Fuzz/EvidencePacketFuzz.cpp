// Exists for: MvpRealMachineEvidenceSmoke's packet reader and checks, and the endpoint parser.
// Reach: MvpRealMachineEvidenceSmoke::parsePacket@6 MvpRealMachineEvidenceSmoke::validate
// Reach: MvpLiveSessionEndpoint::parse
// The real-machine evidence packet: any bytes end in a checked packet or an
// error of the reader, the decoder, the packet rules or the target parser. A
// packet reads the same twice, and one that passes the rules names two targets
// that parse.
#include "QuandrelHarnessKit/LiveEvidence/MvpLiveSessionHandoffConsumer.hpp"
#include "QuandrelHarnessKit/LiveEvidence/MvpRealMachineEvidenceSmoke.hpp"

#include "Platform/Json/Json.hpp"

#include <cstdlib>

namespace {

using namespace quandrel;

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ByteView bytes(data, size);
    try {
        const auto packet = MvpRealMachineEvidenceSmoke::parsePacket(bytes);
        require(packet == MvpRealMachineEvidenceSmoke::parsePacket(bytes));
        MvpRealMachineEvidenceSmoke::validate(packet);
        require(packet.marker == MvpRealMachineEvidenceSmoke::packetMarker);
        const auto pairing = MvpLiveSessionEndpoint::parse(packet.pairingTarget);
        require(pairing.port >= 1 && pairing.port <= 65535);
    } catch (const platform::JsonReadError&) {
    } catch (const MvpRealMachineEvidenceSmokeError& error) {
        // Reading and checking throw only the packet's own two cases.
        require(error.kind == MvpRealMachineEvidenceSmokeError::Case::invalidMarker ||
                error.kind == MvpRealMachineEvidenceSmokeError::Case::invalidPacket);
    } catch (const MvpLiveSessionHandoffConsumerError& error) {
        require(error.kind == MvpLiveSessionHandoffConsumerError::Case::invalidAppleTarget);
    }
    return 0;
}
