// The camera stream's per-packet work, about 30 times a second per stream: the
// packet validation (no allocation on success; about a tenth of a microsecond),
// and a whole packet frame encoded and decoded beside SHA-256 alone
// of the same payload, which bounds what the digest checks on both sides cost.
#include "Core/Camera/CameraProtocolContract.hpp"
#include "Core/Camera/CameraStreamBinaryFrameCodec.hpp"
#include "Core/FileTransfer/FileTransferChunkValidator.hpp"

#include <benchmark/benchmark.h>

namespace {

using namespace quandrel;

constexpr std::size_t kPayload = 100'000; // a 1080p30 frame at about 24 Mbit/s

Bytes payload() {
    Bytes bytes(kPayload, 0x5A);
    bytes[0] = bytes[1] = bytes[2] = 0;
    bytes[3] = 1;
    bytes[4] = 0x65;
    return bytes;
}

CameraStreamPacket packet(const Bytes& raw) {
    CameraStreamPacket p;
    p.type = "camera.stream.packet";
    p.protocolVersion = "0.1";
    p.requestId = "request-00000000-0000-0000-0000-000000000000";
    p.hostDeviceId = "mac-00000000-0000-0000-0000-000000000000";
    p.clientDeviceId = "phone-00000000-0000-0000-0000-000000000000";
    p.sessionId = "session-00000000-0000-0000-0000-000000000000";
    p.connectionInstanceId = "connection-00000000-0000-0000-0000-000000000000";
    p.cameraOperationId = "camera-00000000-0000-0000-0000-000000000000";
    p.cameraStreamId = "stream-00000000-0000-0000-0000-000000000000";
    p.sequence = 1;
    p.durationNs = 33'333'333;
    p.byteLength = static_cast<std::int64_t>(raw.size());
    p.sha256 = FileTransferChunkValidator::sha256Hex(raw);
    return p;
}

void BM_ValidatePacket(benchmark::State& state) {
    const auto p = packet(payload());
    for (auto _ : state) {
        CameraProtocolContract::validate(p);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ValidatePacket);

void BM_Sha256Alone(benchmark::State& state) {
    const Bytes raw = payload();
    for (auto _ : state) {
        auto digest = FileTransferChunkValidator::sha256Hex(raw);
        benchmark::DoNotOptimize(digest.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPayload));
}
BENCHMARK(BM_Sha256Alone);

void BM_EncodeAndDecodePacketFrame(benchmark::State& state) {
    const Bytes raw = payload();
    const auto p = packet(raw);
    const CameraStreamBinaryFrameCodec codec;
    const CameraStreamBinaryFrameDecoder decoder;
    for (auto _ : state) {
        const Bytes frame = codec.encodePacket(p, raw);
        auto decoded = decoder.decode(frame);
        benchmark::DoNotOptimize(&decoded);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPayload));
}
BENCHMARK(BM_EncodeAndDecodePacketFrame);

} // namespace
