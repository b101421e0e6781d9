// The camera stream's per-packet work, about 30 times a second per stream: the
// packet validation (which must not allocate on success: the allocation counter
// reads 0), and a whole packet frame encoded and decoded beside SHA-256 alone of
// the same payload, which bounds what the digest checks on both sides cost.
#include "QuandrelApple/Camera/CameraProtocolContract.hpp"
#include "QuandrelApple/Camera/CameraStreamBinaryFrameCodec.hpp"
#include "QuandrelApple/FileTransfer/FileTransferChunkValidator.hpp"

#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::uint64_t> allocations{0};

} // namespace

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}

namespace {

using namespace quandrel;

constexpr std::size_t kPayload = 100'000; // a 1080p30 frame at about 24 Mbit/s

Bytes payload() {
    Bytes bytes{0, 0, 0, 1, 0x65};
    bytes.resize(kPayload, 0x5A);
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
    const std::uint64_t before = allocations.load();
    for (auto _ : state) {
        CameraProtocolContract::validate(p);
        benchmark::ClobberMemory();
    }
    state.counters["allocations_per_validate"] =
        static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations());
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
