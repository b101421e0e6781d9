// Exists for: the bridge-session records' readers and the state frame's checks.
// Reach: decodeBridgeSessionStateFrame@5 BridgeSessionFrameEnvelope::fromJson BridgeSessionHello::fromJson
// Reach: BridgeSessionStateFrame::fromJson BridgeSessionFeatureAck::fromJson
// Reach: FileTransferFeatureAck::fromJson FileTransferProgressEvidence::fromJson
// Reach: FileTransferSavedItemEvidence::fromJson
// Any bytes given to the bridge-session records (control frames, the envelope,
// both feature acknowledgements and the file-transfer evidence) either fail with
// the reader's error or the client's protocol error, or give a record that
// encodes and decodes back to an equal one. Nothing else may escape.
#include "HarnessKit/BridgeClient/FileTransferEvidence.hpp"
#include "HarnessKit/BridgeClient/BridgeSessionFrames.hpp"
#include "HarnessKit/BridgeClient/BridgeSessionResults.hpp"

#include <cstdlib>

namespace {

using namespace quandrel;

template <class Record> void roundTrip(ByteView payload) {
    Record record;
    try {
        record = decodeBridgeSessionRecord<Record>(payload);
    } catch (const platform::JsonReadError&) {
        return;
    }
    const Bytes encoded = encodeBridgeSessionJson(record.toJson());
    if (!(decodeBridgeSessionRecord<Record>(encoded) == record)) {
        std::abort();
    }
}

void stateFrame(ByteView payload) {
    for (const auto type : {BridgeSessionFrameTypes::welcome, BridgeSessionFrameTypes::state}) {
        try {
            const auto frame = decodeBridgeSessionStateFrame(payload, type, "bridge-session-001");
            if (frame.type != type || frame.sessionId != "bridge-session-001") {
                std::abort();
            }
        } catch (const platform::JsonReadError&) {
        } catch (const BridgeSessionClientError&) {
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ByteView payload(data, size);
    roundTrip<BridgeSessionFrameEnvelope>(payload);
    roundTrip<BridgeSessionHello>(payload);
    roundTrip<BridgeSessionHeartbeat>(payload);
    roundTrip<BridgeSessionStateFrame>(payload);
    stateFrame(payload);
    roundTrip<BridgeSessionFeatureAck>(payload);
    roundTrip<FileTransferFeatureAck>(payload);
    roundTrip<FileTransferProgressEvidence>(payload);
    roundTrip<FileTransferChecksumEvidence>(payload);
    roundTrip<FileTransferCompleteEvidence>(payload);
    roundTrip<FileTransferSavedItemEvidence>(payload);
    return 0;
}
