// Exists for: every decoding function of ProtocolDecoder and the text clipboard contract.
// Reach: ProtocolDecoder::decodeSecureChannelHello ProtocolDecoder::decodeSecureChannelAccept
// Reach: ProtocolDecoder::decodePairingStart ProtocolDecoder::decodePairingChallenge
// Reach: ProtocolDecoder::decodePairingCancel ProtocolDecoder::decodePairingCancelled
// Reach: ProtocolDecoder::decodePairingDecisionRequest ProtocolDecoder::decodePairingDecision
// Reach: ProtocolDecoder::decodeDiscoveryAdvertisement ProtocolDecoder::decodeClipboardOffer
// Reach: ProtocolDecoder::decodeClipboardRequest ProtocolDecoder::decodeFileTransferInit
// Reach: ProtocolDecoder::decodeFileTransferChunk ProtocolDecoder::decodeDisplayStreamStart
// Reach: ProtocolDecoder::decodeDisplayStreamPacket ProtocolDecoder::decodeDisplayStreamCursor
// Reach: ProtocolDecoder::decodeDisplayStreamStop ProtocolDecoder::decodeInputEvent
// Reach: ProtocolDecoder::decodeSessionHealth ProtocolDecoder::decodeDisplayFrame
// Reach: ClipboardClientCore::parseOffer ClipboardClientCore::parseRequest ClipboardClientCore::validate
// Any bytes given to any decoding function of the shared decoder either fail
// with the reader's error or give a record that encodes and decodes back to
// an equal record.
#include "Platform/Json/Json.hpp"
#include "Core/Clipboard/ClipboardClientCore.hpp"
#include "Core/Protocol/ProtocolModels.hpp"

#include <cstdlib>

namespace {

using namespace quandrel;

template <class Record> void roundTrip(Record (*decode)(ByteView), ByteView data) {
    Record record;
    try {
        record = decode(data);
    } catch (const platform::JsonReadError&) {
        return;
    }
    const std::string text = platform::writeJson(record.toJson());
    if (!(decode(bytesOf(text)) == record)) {
        std::abort();
    }
}

// The text clipboard contract reads the same bytes: it either refuses them with
// the reader's or its own error, or accepts a record whose checks pass again.
void clipboardContract(std::uint8_t selector, ByteView data) {
    try {
        if (selector % 2 == 0) {
            const auto offer = ClipboardClientCore::parseOffer(data);
            ClipboardClientCore::validate(offer);
            (void)ClipboardClientCore::preview(ClipboardClientCore::payloadText(offer));
            (void)ClipboardClientCore::makeUserActionRequest(offer, "request-1", 1);
        } else {
            ClipboardClientCore::validate(ClipboardClientCore::parseRequest(data));
        }
    } catch (const platform::JsonReadError&) {
    } catch (const ClipboardClientError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    // The first byte picks the decoding function, the rest is the message.
    const ByteView bytes(data + 1, size - 1);
    namespace D = ProtocolDecoder;
    switch (data[0] % 20) {
    case 0:
        roundTrip(D::decodeSecureChannelHello, bytes);
        break;
    case 1:
        roundTrip(D::decodeSecureChannelAccept, bytes);
        break;
    case 2:
        roundTrip(D::decodePairingStart, bytes);
        break;
    case 3:
        roundTrip(D::decodePairingChallenge, bytes);
        break;
    case 4:
        roundTrip(D::decodePairingCancel, bytes);
        break;
    case 5:
        roundTrip(D::decodePairingCancelled, bytes);
        break;
    case 6:
        roundTrip(D::decodePairingDecisionRequest, bytes);
        break;
    case 7:
        roundTrip(D::decodePairingDecision, bytes);
        break;
    case 8:
        roundTrip(D::decodeDiscoveryAdvertisement, bytes);
        break;
    case 9:
        roundTrip(D::decodeClipboardOffer, bytes);
        clipboardContract(0, bytes);
        break;
    case 10:
        roundTrip(D::decodeClipboardRequest, bytes);
        clipboardContract(1, bytes);
        break;
    case 11:
        roundTrip(D::decodeFileTransferInit, bytes);
        break;
    case 12:
        roundTrip(D::decodeFileTransferChunk, bytes);
        break;
    case 13:
        roundTrip(D::decodeDisplayStreamStart, bytes);
        break;
    case 14:
        roundTrip(D::decodeDisplayStreamPacket, bytes);
        break;
    case 15:
        roundTrip(D::decodeDisplayStreamCursor, bytes);
        break;
    case 16:
        roundTrip(D::decodeDisplayStreamStop, bytes);
        break;
    case 17:
        roundTrip(D::decodeInputEvent, bytes);
        break;
    case 18:
        roundTrip(D::decodeSessionHealth, bytes);
        break;
    default:
        roundTrip(D::decodeDisplayFrame, bytes);
        break;
    }
    return 0;
}
