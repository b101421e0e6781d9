// Exists for: DisplayStreamContractCore's four parses and their checks.
// Reach: DisplayStreamContractCore::parseStart DisplayStreamContractCore::parsePacket
// Reach: DisplayStreamContractCore::parseStop DisplayStreamContractCore::parseCursor
// Reach: DisplayStreamContractCore::validate(quandrel::DisplayStreamStart
// Reach: DisplayStreamContractCore::validate(quandrel::DisplayStreamCursor
// The four display-stream parse operations: the first byte picks one (start,
// packet, stop, cursor), the rest is the message. Each either fails with the JSON
// reader's or the contract's own error, or returns a record that passes the rules
// again, reads back equal from its own JSON, and goes into a binary frame (or is
// refused by the frame's own rules).
#include "Platform/Json/Json.hpp"
#include "Core/Display/DisplayStreamBinaryTcpServer+Frames.hpp"
#include "Core/Display/DisplayStreamContractCore.hpp"
#include "Core/Protocol/FrameTransport.hpp"

#include <cstdlib>

namespace {

using namespace quandrel;

template <class Record, class Parse, class Encode> void roundTrip(ByteView json, Parse parse, Encode encode) {
    const Record record = parse(json);
    DisplayStreamContractCore::validate(record);
    const std::string again = platform::writeJson(record.toJson());
    if (!(parse(bytesOf(again)) == record)) {
        std::abort();
    }
    try {
        encode(record);
    } catch (const DisplayStreamTcpTransportError&) {
    } catch (const FrameError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const ByteView json(data + 1, size - 1);
    const DisplayStreamBinaryFrameCodec codec;
    try {
        switch (data[0] % 4) {
        case 0:
            roundTrip<DisplayStreamStart>(json, DisplayStreamContractCore::parseStart,
                                          [&](const auto& r) { codec.encodeStart(r); });
            break;
        case 1:
            roundTrip<DisplayStreamPacket>(json, DisplayStreamContractCore::parsePacket,
                                           [&](const auto& r) { codec.encodePacket(r); });
            break;
        case 2:
            roundTrip<DisplayStreamStop>(json, DisplayStreamContractCore::parseStop,
                                         [&](const auto& r) { codec.encodeStop(r); });
            break;
        default:
            roundTrip<DisplayStreamCursor>(json, DisplayStreamContractCore::parseCursor,
                                           [&](const auto& r) { codec.encodeCursor(r); });
            break;
        }
    } catch (const platform::JsonReadError&) {
    } catch (const DisplayStreamContractError&) {
    }
    return 0;
}
