// Exists for: DemoRealMachineEvidenceSmoke's packet reader and checks, and the endpoint parser.
// Reach: DemoRealMachineEvidenceSmoke::parsePacket@6 DemoRealMachineEvidenceSmoke::validate
// Reach: DemoLiveSessionEndpoint::parse
// The real-machine evidence packet: any bytes end in a checked packet or an
// error of the reader, the decoder, the packet rules or the target parser. A
// packet reads the same twice, and one that passes the rules names two targets
// that parse.
#include "HarnessKit/LiveEvidence/DemoLiveSessionHandoffConsumer.hpp"
#include "HarnessKit/LiveEvidence/DemoRealMachineEvidenceSmoke.hpp"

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
        const auto packet = DemoRealMachineEvidenceSmoke::parsePacket(bytes);
        require(packet == DemoRealMachineEvidenceSmoke::parsePacket(bytes));
        DemoRealMachineEvidenceSmoke::validate(packet);
        require(packet.marker == DemoRealMachineEvidenceSmoke::packetMarker);
        const auto pairing = DemoLiveSessionEndpoint::parse(packet.pairingTarget);
        require(pairing.port >= 1 && pairing.port <= 65535);
    } catch (const platform::JsonReadError&) {
    } catch (const DemoRealMachineEvidenceSmokeError& error) {
        // Reading and checking throw only the packet's own two cases.
        require(error.kind == DemoRealMachineEvidenceSmokeError::Case::invalidMarker ||
                error.kind == DemoRealMachineEvidenceSmokeError::Case::invalidPacket);
    } catch (const DemoLiveSessionHandoffConsumerError& error) {
        require(error.kind == DemoLiveSessionHandoffConsumerError::Case::invalidAppleTarget);
    }
    return 0;
}
