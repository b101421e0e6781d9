// A whole file transfer through the operations, beside the floor it cannot beat:
// two passes of SHA-256 over the same bytes (every chunk's digest, then the whole
// file's). Receiving 1 GiB (16,384 chunks) into a folder on a memory-backed file
// system and committing it should take at most 1.3x the floor; so should creating
// the sending operation and enumerating its chunks. Each benchmark reports the
// measured ratio as "ratio_to_two_sha256_passes", and where its time went:
// "commit_share" (verifying and committing after the last chunk, the file having
// been read back while it arrived) and "create_share" (hashing the file whole
// before the offer; the rest is reading and hashing its chunks).
//
// Every chunk of the file differs (its index is stamped in its first bytes), as in a
// real file: a chunk seen a moment ago is recognised without hashing it again, so
// identical chunks would flatter the operations.
//
// QUANDREL_BENCH_FILE_MIB sets another size (in MiB); QUANDREL_BENCH_FOLDER another
// memory-backed folder than /dev/shm.
#include "Platform/Crypto/Crypto.hpp"
#include "Platform/Files/Files.hpp"
#include "Core/FileTransfer/FileTransferChunkValidator.hpp"
#include "Workspace/FileTransfer/FileReceiveOperation.hpp"
#include "Workspace/FileTransfer/FileSendOperation.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace quandrel;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kChunk = 65'536;

std::int64_t chunkCount() {
    const char* mib = std::getenv("QUANDREL_BENCH_FILE_MIB");
    const long value = mib != nullptr ? std::strtol(mib, nullptr, 10) : 1024;
    return (value > 0 ? value : 1024) * 16;
}

fs::path memoryFolder() {
    const char* chosen = std::getenv("QUANDREL_BENCH_FOLDER");
    std::string pattern = std::string(chosen != nullptr ? chosen : "/dev/shm") + "/quandrel-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        pattern = (fs::temp_directory_path() / "quandrel-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("no folder for the benchmark");
        }
    }
    return pattern;
}

DesktopWorkspaceSnapshot activeWorkspace() {
    auto snapshot = DesktopWorkspaceSnapshot::idle("mac-host", 7, WorkspaceOutcome::none);
    snapshot.status = DesktopWorkspaceStatus::active;
    snapshot.localRole = DesktopWorkspaceRole::host;
    snapshot.hostDeviceID = "mac-host";
    snapshot.clientDeviceID = "phone-client";
    snapshot.requestID = "request-1";
    snapshot.sessionID = "workspace-1";
    snapshot.connectionInstanceID = "connection-1";
    snapshot.hostApproved = true;
    snapshot.clientConfirmed = true;
    return snapshot;
}

Bytes chunkBytes() {
    Bytes bytes(kChunk);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>((i * 131 + 7) & 0xFF);
    }
    return bytes;
}

// Chunk k of the file: the pattern with k in its first eight bytes.
void stamp(Bytes& chunk, std::int64_t k) {
    std::memcpy(chunk.data(), &k, sizeof k);
}

// The floor: each chunk's digest, then the whole file's, over the same bytes.
double twoSha256Passes(Bytes chunk, std::int64_t chunks) {
    const auto start = Clock::now();
    for (std::int64_t k = 0; k < chunks; ++k) {
        stamp(chunk, k);
        benchmark::DoNotOptimize(platform::sha256(chunk));
    }
    platform::Sha256Hasher whole;
    for (std::int64_t k = 0; k < chunks; ++k) {
        stamp(chunk, k);
        whole.update(chunk);
    }
    benchmark::DoNotOptimize(whole.finalize());
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void report(benchmark::State& state, double measured, double floor, std::int64_t chunks) {
    state.counters["ratio_to_two_sha256_passes"] = floor > 0 ? measured / floor : 0;
    state.SetBytesProcessed(state.iterations() * chunks * static_cast<std::int64_t>(kChunk));
}

void BM_ReceiveAndCommit(benchmark::State& state) {
    const auto chunks = chunkCount();
    const auto size = chunks * static_cast<std::int64_t>(kChunk);
    Bytes chunk = chunkBytes();
    // What the sender put in each chunk frame: its digest.
    std::vector<std::string> digests;
    digests.reserve(static_cast<std::size_t>(chunks));
    platform::Sha256Hasher whole;
    for (std::int64_t k = 0; k < chunks; ++k) {
        stamp(chunk, k);
        whole.update(chunk);
        digests.push_back(hexEncodeLower(platform::sha256(chunk)));
    }
    const auto owner = OperationOwner(activeWorkspace(), "file-bench");
    FileOfferFrame offer(
        owner, "phone-client",
        {FileTransferItem{"big.bin", size, std::nullopt, hexEncodeLower(whole.finalize()), std::nullopt}});
    // One frame, moved along the file and stamped for each chunk.
    FileChunkFrame frame(owner, 0, 0, 0, chunks, chunk);
    const auto folder = memoryFolder();
    double measured = 0;
    double floor = 0;
    double committing = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        {
            auto receiver =
                std::make_shared<FileReceiveOperation>(offer, activeWorkspace(), folder);
            receiver->accept();
            for (std::int64_t k = 0; k < chunks; ++k) {
                frame.chunkIndex = k;
                frame.offset = k * static_cast<std::int64_t>(kChunk);
                stamp(*frame.rawPayload, k);
                frame.sha256 = digests[static_cast<std::size_t>(k)];
                receiver->receive(frame);
            }
            const auto lastChunk = Clock::now();
            benchmark::DoNotOptimize(receiver->verifyAndCommit([] { return true; }));
            committing += std::chrono::duration<double>(Clock::now() - lastChunk).count();
        }
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(elapsed);
        measured += elapsed;
        fs::remove(folder / "big.bin");
        floor += twoSha256Passes(chunk, chunks);
    }
    fs::remove_all(folder);
    report(state, measured, floor, chunks);
    // Where the time goes: what is left to verify and commit after the last chunk.
    state.counters["commit_share"] = measured > 0 ? committing / measured : 0;
}
BENCHMARK(BM_ReceiveAndCommit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CreateAndEnumerateChunks(benchmark::State& state) {
    const auto chunks = chunkCount();
    Bytes chunk = chunkBytes();
    const auto folder = memoryFolder();
    const auto source = folder / "big.bin";
    {
        std::ofstream out(source, std::ios::binary);
        for (std::int64_t k = 0; k < chunks; ++k) {
            stamp(chunk, k);
            out.write(reinterpret_cast<const char*>(chunk.data()),
                      static_cast<std::streamsize>(chunk.size()));
        }
    }
    double measured = 0;
    double floor = 0;
    double creating = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const auto send = FileSendOperation::create(activeWorkspace(), "mac-host", {source},
                                                              1LL << 30, [] { return true; });
        creating += std::chrono::duration<double>(Clock::now() - start).count();
        benchmark::DoNotOptimize(
            send.enumerateChunks([](const FileChunkFrame& frame, std::int64_t) {
                benchmark::DoNotOptimize(frame.rawPayload->data());
            }));
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(elapsed);
        measured += elapsed;
        floor += twoSha256Passes(chunk, chunks);
    }
    fs::remove_all(folder);
    report(state, measured, floor, chunks);
    // Where the time goes: hashing the file whole, then reading and hashing its chunks.
    state.counters["create_share"] = measured > 0 ? creating / measured : 0;
}
BENCHMARK(BM_CreateAndEnumerateChunks)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
