// A file sent from a client service to a host service paired over 127.0.0.1 (the
// secure channel, binary chunks and large files negotiated), timed from
// sendFilesResult to the sender's confirmed completion; the received file must
// equal the source. Beside it, in the same run, a bare TCP loopback copy of the
// same bytes from file to file: a blocking sender and receiver, nothing else.
// scripts/bench-file-transfer runs both with a 1 GiB file and adds scp through a
// private sshd; the aim is at least 3x scp's throughput.
//
// BM_ServiceSend reports the split of its time: "prepare_s" (selection checks and
// the whole-file hash, until the offer is written), "transfer_s" (the peer's
// acceptance until the last chunk is written on the host), "verify_s" (what the
// host's verification and commit take after that: its whole-file hash takes each
// chunk as it is written, so only the tail is left) and "confirm_s"
// (until the sender holds the peer's verified completion); "busy_threads" counts the
// threads of both ends that kept a processor at least 10 % busy meanwhile.
//
// QUANDREL_BENCH_FILE_MIB sets the size (in MiB, default 1024); QUANDREL_BENCH_FOLDER
// a memory-backed folder other than /dev/shm; QUANDREL_BENCH_SOURCE an existing
// source file to send instead of generated random bytes.
#include "Platform/Crypto/Crypto.hpp"
#include "Platform/Crypto/P256.hpp"
#include "Platform/DNSSD/InMemoryDnsSd.hpp"
#include "Platform/Files/Files.hpp"
#include "Platform/Keychain/InMemoryKeychain.hpp"
#include "Platform/Network/Interfaces.hpp"
#include "Core/Discovery/DnsSdWorkspaceDiscovery+IdentityResolver.hpp"
#include "Core/FileTransfer/WorkspaceFileBinaryCodec.hpp"
#include "Core/SecureChannelV1/SecureChannelV1ControlConfiguration.hpp"
#include "Core/SecureChannelV1/SecureChannelV1Crypto.hpp"
#include "Workspace/Connectivity/WorkspaceService.hpp"
#include "Workspace/Diagnostics/DiagnosticLog.hpp"
#include "Workspace/Discovery/Discovery.hpp"
#include "Workspace/Trust/TrustRegistry.hpp"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace quandrel;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Phase = FilePhase;
using Service = std::shared_ptr<WorkspaceService>;

constexpr std::size_t kBlock = 65'536;

std::int64_t fileBytes() {
    const char* mib = std::getenv("QUANDREL_BENCH_FILE_MIB");
    const long value = mib != nullptr ? std::strtol(mib, nullptr, 10) : 1024;
    return static_cast<std::int64_t>(value > 0 ? value : 1024) << 20;
}

double seconds(Clock::duration span) {
    return std::chrono::duration<double>(span).count();
}

// User and system time of the whole process so far.
double processCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU time of the calling thread so far.
double threadCpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The threads of this process that kept a processor busy for at least a tenth of a
// span: /proc/self/task sampled every 20 ms, so threads that come and go within the
// span (the sender's read-ahead workers) are counted too. What the sampling costs
// is kept apart, so a measure of the process's CPU can leave it out.
class BusyThreads {
public:
    BusyThreads() : sampler_([this] { run(); }) {}
    ~BusyThreads() {
        {
            std::lock_guard guard(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        sampler_.join();
    }
    BusyThreads(const BusyThreads&) = delete;
    BusyThreads& operator=(const BusyThreads&) = delete;

    // Starts a new span.
    void begin() {
        std::lock_guard guard(mutex_);
        first_.clear();
        last_.clear();
        sampleLocked(true);
        begun_ = Clock::now();
    }
    // Threads busy for at least a tenth of the span since begin().
    int end() {
        std::lock_guard guard(mutex_);
        sampleLocked();
        const double span = seconds(Clock::now() - begun_);
        const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
        int busy = 0;
        for (const auto& [tid, ticks] : last_) {
            const auto first = first_.find(tid);
            const double used = static_cast<double>(ticks - first->second) / tick;
            busy += used >= 0.1 * span ? 1 : 0;
        }
        return busy;
    }
    // The CPU time the sampling took so far, on whichever thread it ran.
    double spentSeconds() {
        std::lock_guard guard(mutex_);
        return spent_;
    }

private:
    void run() {
        std::unique_lock guard(mutex_);
        while (!wake_.wait_for(guard, std::chrono::milliseconds(20), [&] { return stopping_; })) {
            sampleLocked();
        }
    }
    // utime + stime of every thread. A thread seen at the span's beginning counts from
    // there; one first seen later was born within the span and counts from zero.
    void sampleLocked(bool atBegin = false) {
        const auto cpuStart = threadCpuSeconds();
        sampleAllLocked(atBegin);
        spent_ += threadCpuSeconds() - cpuStart;
    }
    void sampleAllLocked(bool atBegin) {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator("/proc/self/task", error)) {
            const auto tid = entry.path().filename().string();
            const int fd = ::open((entry.path() / "stat").c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                continue;
            }
            char text[1024];
            const auto n = ::read(fd, text, sizeof text - 1);
            ::close(fd);
            if (n <= 0) {
                continue;
            }
            text[n] = 0;
            // Fields after the name in parentheses: state is 3rd, utime 14th, stime 15th.
            const char* p = std::strrchr(text, ')');
            if (p == nullptr) {
                continue;
            }
            long long utime = 0;
            long long stime = 0;
            if (std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lld %lld", &utime, &stime) !=
                2) {
                continue;
            }
            first_.try_emplace(tid, atBegin ? utime + stime : 0);
            last_[tid] = utime + stime;
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    double spent_ = 0;
    Clock::time_point begun_ = Clock::now();
    std::map<std::string, long long> first_;
    std::map<std::string, long long> last_;
    std::thread sampler_;
};

bool eventually(const std::function<bool()>& condition, std::chrono::seconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!condition()) {
        if (Clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

void require(bool condition, const char* what) {
    if (!condition) {
        throw std::runtime_error(what);
    }
}

// A folder on a memory-backed file system, removed with everything in it.
class BenchFolder {
public:
    BenchFolder() {
        const char* chosen = std::getenv("QUANDREL_BENCH_FOLDER");
        std::string pattern = std::string(chosen != nullptr ? chosen : "/dev/shm") + "/quandrel-bench-XXXXXX";
        require(::mkdtemp(pattern.data()) != nullptr, "no folder for the benchmark");
        path_ = pattern;
    }
    ~BenchFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// The source: the given file, else random bytes made once per process.
fs::path sourceFile(const fs::path& folder) {
    if (const char* given = std::getenv("QUANDREL_BENCH_SOURCE")) {
        return given;
    }
    const auto path = folder / "source.bin";
    if (fs::exists(path)) {
        return path;
    }
    platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    require(fd.valid(), "cannot create the source file");
    Bytes block(kBlock);
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    for (std::int64_t left = fileBytes(); left > 0; left -= static_cast<std::int64_t>(kBlock)) {
        for (std::size_t i = 0; i < block.size(); i += 8) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            std::memcpy(block.data() + i, &state, 8);
        }
        const auto size = static_cast<std::size_t>(std::min<std::int64_t>(left, kBlock));
        require(::write(fd.get(), block.data(), size) == static_cast<ssize_t>(size),
                "cannot write the source");
    }
    return path;
}

std::string fileDigest(const fs::path& path) {
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    require(fd.valid(), "cannot open a file to hash");
    platform::Sha256Hasher hasher;
    Bytes block(1 << 20);
    for (;;) {
        const ssize_t n = ::read(fd.get(), block.data(), block.size());
        require(n >= 0, "cannot read a file to hash");
        if (n == 0) {
            return hexEncodeLower(hasher.finalize());
        }
        hasher.update(ByteView(block.data(), static_cast<std::size_t>(n)));
    }
}

class OneInterface final : public platform::NetworkInterfaceSource {
public:
    std::optional<std::vector<platform::InterfaceAddressEntry>> interfaceAddresses() const override {
        return std::vector<platform::InterfaceAddressEntry>{
            {"eth0", platform::InterfaceFlags::up | platform::InterfaceFlags::running,
             platform::InterfaceAddressFamily::ipv4, "198.18.0.1"}};
    }
    platform::NetworkInterfaceFacts facts(std::string_view) const override {
        return {true, false, false, 1, true};
    }
};

class PlentyOfSpace final : public platform::VolumeSpaceProvider {
public:
    std::optional<std::uint64_t> availableBytes(const fs::path&) const override { return 1ull << 40; }
};

SecureChannelV1ControlConfiguration channel(std::string deviceID, std::uint8_t keySeed) {
    auto signer = std::make_shared<SecureChannelV1SoftwareSigner>(
        platform::P256PrivateKey::fromRawScalar(Bytes(32, keySeed)));
    auto configuration =
        SecureChannelV1ControlConfiguration::forBuild(std::move(deviceID), std::move(signer), {});
    configuration.localCapabilities = {std::string(WorkspaceFileBinaryCodec::capability),
                                       std::string(WorkspaceFileBinaryCodec::largeFilesCapability)};
    return configuration;
}

Service makeService(const std::string& deviceID, const std::string& name, char keyLetter,
                    std::shared_ptr<DesktopWorkspaceCoordinator> coordinator,
                    const std::vector<std::string>& capabilities, std::uint8_t keySeed, const fs::path& logs,
                    const PlentyOfSpace& space) {
    WorkspaceServiceDependencies dependencies;
    dependencies.dnsSd = std::make_shared<platform::InMemoryDnsSdBackend>();
    dependencies.diagnostics = std::make_shared<DiagnosticLog>(logs / "quandrel-apple.jsonl");
    dependencies.fileReceive.volumes = &space;
    auto trust =
        std::make_shared<TrustRegistry>(std::make_shared<KeychainTrustedDeviceStore>(
            std::make_shared<platform::InMemoryKeychain>()));
    return WorkspaceService::make(
        DeviceIdentity{deviceID, std::string(43, keyLetter) + "=",
                                 std::chrono::system_clock::now()},
        name, std::move(coordinator), std::move(trust), 30, capabilities, {}, nullptr, {},
        channel(deviceID, keySeed), std::make_shared<WorkspaceSessionHistory>(), std::move(dependencies));
}

// A host and a client service, paired and active on both sides, as two devices
// on one machine would be after the six-digit code was confirmed.
struct PairedServices {
    explicit PairedServices(const fs::path& folder) {
        hostCoordinator = std::make_shared<DesktopWorkspaceCoordinator>("mac-host", nullptr);
        host = makeService("mac-host", "Studio", 'h', hostCoordinator, {"workspace.client"}, 0x22,
                           folder / "host-logs", space);
        host->setHostInterfaceSource(std::make_shared<OneInterface>());
        std::mutex mutex;
        std::condition_variable bound;
        std::optional<std::uint16_t> port;
        host->startListener(0, [&](std::uint16_t value) {
            std::lock_guard guard(mutex);
            port = value;
            bound.notify_one();
        });
        {
            std::unique_lock guard(mutex);
            require(bound.wait_for(guard, std::chrono::seconds(10), [&] { return port.has_value(); }),
                    "the host did not listen");
        }
        clientCoordinator = std::make_shared<DesktopWorkspaceCoordinator>("mac-client", nullptr);
        client = makeService("mac-client", "Laptop", 'c', clientCoordinator,
                             DiscoveryContract::clientCapabilities(), 0x77, folder / "client-logs",
                             space);

        const DnsSdWorkspaceService route{
            {platform::NetworkEndpoint::hostPort("127.0.0.1", *port), host->discoveryInstanceID()},
            "Studio",
            std::chrono::system_clock::now()};
        const auto resolved = DnsSdWorkspaceIdentityResolver().resolve(route, "mac-client", 5.0);
        NearbyDesktop desktop;
        desktop.id = "mac-host";
        desktop.displayName = "Studio";
        desktop.platform = WorkspacePlatform::macOS;
        desktop.host = "127.0.0.1";
        desktop.port = *port;
        desktop.sessionTarget = resolved.identity.sessionTarget;
        desktop.endpointKind = "bridge_session";
        desktop.framing = "tcp.length-prefixed-json";
        desktop.capabilities = resolved.identity.capabilities;
        desktop.expiresAt = std::chrono::system_clock::now() + std::chrono::seconds(60);
        desktop.dnsSdRoute = route.route;
        desktop.dnsSdConnection = resolved.connection;
        desktop.discoveryRequestID = resolved.identity.requestID;
        desktop.discoveryInstanceID = resolved.identity.instanceID;

        using Status = DesktopWorkspaceStatus;
        const auto wait = std::chrono::seconds(20);
        require(client->connect(desktop).applied(), "connect was refused");
        require(eventually([&] { return hostCoordinator->current().status == Status::incoming; }, wait),
                "no incoming request");
        require(eventually([&] { return clientCoordinator->current().pairingChallenge.has_value(); }, wait),
                "no pairing challenge");
        require(host->allowIncomingRequest().applied(), "the host did not allow the request");
        require(eventually(
                    [&] { return clientCoordinator->current().status == Status::awaitingClientConfirmation; },
                    wait),
                "no confirmation asked");
        require(client->confirmPairingAsClient().applied(), "the client did not confirm");
        require(eventually(
                    [&] {
                        return clientCoordinator->current().status == Status::active &&
                               hostCoordinator->current().status == Status::active &&
                               host->featureCoordinator().snapshot().capabilities.canReceiveFiles &&
                               client->featureCoordinator().snapshot().capabilities.canSendFiles;
                    },
                    wait),
                "the workspace did not become active");
        require(client->maximumFileTransferBytes() == (1ll << 30), "large files were not negotiated");
    }
    ~PairedServices() {
        for (auto* side : {&client, &host}) {
            (*side)->setEventHandlers({}, {}, {}, {}, {}, {}, {}, {}, {});
            (*side)->stop();
            std::weak_ptr<WorkspaceService> released = *side;
            side->reset();
            eventually([&] { return released.expired(); }, std::chrono::seconds(10));
        }
    }
    PairedServices(const PairedServices&) = delete;
    PairedServices& operator=(const PairedServices&) = delete;

    PlentyOfSpace space; // outlives both services
    std::shared_ptr<DesktopWorkspaceCoordinator> hostCoordinator;
    std::shared_ptr<DesktopWorkspaceCoordinator> clientCoordinator;
    Service host;
    Service client;
};

// When the host has written every byte and when it has saved the file, stamped
// by its own feature reports.
struct HostMarks {
    std::mutex mutex;
    std::optional<Clock::time_point> allWritten;
    std::optional<Clock::time_point> saved;
};

void BM_ServiceSend(benchmark::State& state) {
    BenchFolder folder;
    const auto source = sourceFile(folder.path());
    const auto size = static_cast<std::int64_t>(fs::file_size(source));
    const auto expected = fileDigest(source);
    PairedServices pair(folder.path());
    const auto receiveRoot = folder.path() / "received";

    std::mutex mutex;
    std::condition_variable confirmed;
    std::optional<Clock::time_point> confirmedAt;
    pair.client->setEventHandlers({}, {}, {}, {}, {},
                                  [&](const std::string&, bool received) {
                                      if (!received) {
                                          std::lock_guard guard(mutex);
                                          confirmedAt = Clock::now();
                                          confirmed.notify_one();
                                      }
                                  },
                                  {}, {}, {});
    auto marks = std::make_shared<HostMarks>();
    pair.host->setEventHandlers({}, {}, {}, {},
                                [marks](const FeatureSnapshot& features) {
                                    const auto now = Clock::now();
                                    std::lock_guard guard(marks->mutex);
                                    if (!marks->allWritten && features.files.phase == Phase::progress &&
                                        features.files.percent >= 100) {
                                        marks->allWritten = now;
                                    }
                                    if (!marks->saved && features.files.phase == Phase::completed) {
                                        marks->saved = now;
                                        // Snapshots are emitted from more than one thread: the
                                        // 100 % one may come after the saved one, or not at all.
                                        if (!marks->allWritten || *marks->allWritten > now) {
                                            marks->allWritten = now;
                                        }
                                    }
                                },
                                {}, {}, {}, {});

    double prepare = 0;
    double transfer = 0;
    double verify = 0;
    double confirm = 0;
    double cpu = 0;
    int busyThreads = 0;
    BusyThreads threads;
    for (auto _ : state) {
        {
            std::lock_guard guard(mutex);
            confirmedAt.reset();
        }
        {
            std::lock_guard guard(marks->mutex);
            marks->allWritten.reset();
            marks->saved.reset();
        }
        const auto cpuStart = processCpuSeconds();
        const auto sampledStart = threads.spentSeconds();
        const auto start = Clock::now();
        const auto result = pair.client->sendFilesResult({source}, std::nullopt);
        require(result.kind == FileSendResult::Case::sent, "the send was not started");
        const auto offered = Clock::now();
        require(eventually(
                    [&] {
                        const auto files = pair.host->featureCoordinator().snapshot().files;
                        return files.phase == Phase::offered && files.receivedOffer;
                    },
                    std::chrono::seconds(30)),
                "no offer reached the host");
        const auto accepted = Clock::now();
        threads.begin();
        require(pair.host->decideFiles(true, receiveRoot, std::nullopt), "the host did not accept");
        Clock::time_point end;
        {
            std::unique_lock guard(mutex);
            require(
                confirmed.wait_for(guard, std::chrono::minutes(5), [&] { return confirmedAt.has_value(); }),
                "the send was not confirmed");
            end = *confirmedAt;
        }
        busyThreads = std::max(busyThreads, threads.end());
        state.SetIterationTime(seconds(end - start));
        // Taken before the wait below, which polls. The thread count's own sampling
        // is not the services' work.
        cpu += processCpuSeconds() - cpuStart - (threads.spentSeconds() - sampledStart);
        // The host shows its files saved just after telling the sender.
        require(eventually(
                    [&] {
                        std::lock_guard guard(marks->mutex);
                        return marks->saved.has_value();
                    },
                    std::chrono::seconds(30)),
                "the host did not show the files saved");
        {
            std::lock_guard guard(marks->mutex);
            require(marks->allWritten && marks->saved, "the host did not report its progress");
            prepare += seconds(offered - start);
            transfer += seconds(*marks->allWritten - accepted);
            verify += seconds(*marks->saved - *marks->allWritten);
            confirm += seconds(end - *marks->saved);
        }
        state.PauseTiming();
        const auto received = receiveRoot / source.filename();
        require(fileDigest(received) == expected, "the received file differs from the source");
        fs::remove(received);
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["prepare_s"] = prepare / n;
    state.counters["transfer_s"] = transfer / n;
    state.counters["verify_s"] = verify / n;
    state.counters["confirm_s"] = confirm / n;
    state.counters["cpu_s"] = cpu / n;
    // Both ends' threads that kept a processor at least 10 % busy from the acceptance
    // to the confirmation (the most of any run).
    state.counters["busy_threads"] = busyThreads;
    state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_ServiceSend)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- The bare TCP baseline ----

void sendAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        require(n > 0, "send failed");
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// A listening socket on 127.0.0.1 and a free port; `address` is where it listens.
platform::UniqueFd listenOnLoopback(sockaddr_in& address) {
    platform::UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    require(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                ::listen(listener.get(), 1) == 0 &&
                ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) == 0,
            "cannot listen");
    return listener;
}

// Reads the file and writes it to the socket, 64 KiB at a time, like the chunks.
void plainSender(const fs::path& source, std::uint16_t port) {
    platform::UniqueFd socketFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    require(::connect(socketFd.get(), reinterpret_cast<sockaddr*>(&target), sizeof target) == 0,
            "connect failed");
    platform::UniqueFd file(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    require(file.valid(), "cannot open the source");
    Bytes block(kBlock);
    for (;;) {
        const ssize_t n = ::read(file.get(), block.data(), block.size());
        require(n >= 0, "read failed");
        if (n == 0) {
            break;
        }
        sendAll(socketFd.get(), block.data(), static_cast<std::size_t>(n));
    }
    ::shutdown(socketFd.get(), SHUT_WR);
}

void BM_PlainTcpCopy(benchmark::State& state) {
    BenchFolder folder;
    const auto source = sourceFile(folder.path());
    const auto size = static_cast<std::int64_t>(fs::file_size(source));
    const auto expected = fileDigest(source);
    const auto target = folder.path() / "plain-copy.bin";
    double cpu = 0;
    for (auto _ : state) {
        sockaddr_in address{};
        const auto listener = listenOnLoopback(address);
        const auto cpuStart = processCpuSeconds();
        const auto start = Clock::now();
        std::thread sender(plainSender, source, ntohs(address.sin_port));
        platform::UniqueFd peer(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
        require(peer.valid(), "accept failed");
        platform::UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        require(out.valid(), "cannot create the copy");
        Bytes block(kBlock);
        for (;;) {
            const ssize_t n = ::recv(peer.get(), block.data(), block.size(), 0);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            require(n >= 0, "recv failed");
            if (n == 0) {
                break;
            }
            require(::write(out.get(), block.data(), static_cast<std::size_t>(n)) == n, "write failed");
        }
        require(::fsync(out.get()) == 0, "fsync failed");
        sender.join();
        state.SetIterationTime(seconds(Clock::now() - start));
        cpu += processCpuSeconds() - cpuStart;
        state.PauseTiming();
        require(fileDigest(target) == expected, "the copy differs from the source");
        fs::remove(target);
        state.ResumeTiming();
    }
    state.counters["cpu_s"] = cpu / static_cast<double>(state.iterations());
    state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_PlainTcpCopy)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// One SHA-256 pass over the file, with the routine (and library) the services hash
// files with: what a transfer cannot do without on either end.
void BM_Sha256FilePass(benchmark::State& state) {
    BenchFolder folder;
    const auto source = sourceFile(folder.path());
    const auto size = static_cast<std::int64_t>(fs::file_size(source));
    double cpu = 0;
    for (auto _ : state) {
        const auto cpuStart = processCpuSeconds();
        const auto start = Clock::now();
        benchmark::DoNotOptimize(FileTransferStreamingHash::sha256Hex(source, size, {}));
        state.SetIterationTime(seconds(Clock::now() - start));
        cpu += processCpuSeconds() - cpuStart;
    }
    state.counters["cpu_s"] = cpu / static_cast<double>(state.iterations());
    state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_Sha256FilePass)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// What both cipher passes use: one key, nonce and header, one record's plaintext.
struct CipherPassSetup {
    BenchFolder folder;
    std::int64_t size = static_cast<std::int64_t>(fs::file_size(sourceFile(folder.path())));
    platform::Aes256Gcm cipher{platform::SymmetricKey(Bytes(32, 0x42))};
    Bytes nonce = Bytes(12, 0x07);
    Bytes aad = Bytes(16, 0x01);
    Bytes plain = Bytes(kBlock, 0x5a);
    Bytes tag = Bytes(16);
};

// The raw cipher's share of the wire's floor: the file's size sealed and opened
// with AES-256-GCM in 64 KiB records, one warm buffer, on one core.
void BM_AesGcmSealOpenPass(benchmark::State& state) {
    CipherPassSetup pass;
    auto& [folder, size, cipher, nonce, aad, plain, tag] = pass;
    Bytes sealed(kBlock);
    Bytes opened(kBlock);
    double cpu = 0;
    for (auto _ : state) {
        const auto cpuStart = processCpuSeconds();
        const auto start = Clock::now();
        for (std::int64_t done = 0; done < size; done += static_cast<std::int64_t>(kBlock)) {
            cipher.seal(nonce, aad, plain, sealed, tag);
            if (!cipher.open(nonce, aad, sealed, tag, opened)) {
                state.SkipWithError("a record failed to open");
                return;
            }
        }
        state.SetIterationTime(seconds(Clock::now() - start));
        cpu += processCpuSeconds() - cpuStart;
    }
    state.counters["cpu_s"] = cpu / static_cast<double>(state.iterations());
    state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_AesGcmSealOpenPass)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// The same seal and open, each into the next of a ring of buffers that another thread
// reads once it is written, as a pipeline hands its records on (to the socket, to the
// next stage) and takes the buffers back. Only the sealing thread's own CPU is counted:
// what a cipher costs when the buffers it writes were last read on another core.
void BM_AesGcmSealOpenHandedOn(benchmark::State& state) {
    CipherPassSetup pass;
    auto& [folder, size, cipher, nonce, aad, plain, tag] = pass;
    constexpr std::size_t ring = 48; // about what a transfer keeps in flight
    std::vector<Bytes> sealed(ring, Bytes(kBlock));
    std::vector<Bytes> opened(ring, Bytes(kBlock));
    std::atomic<std::int64_t> written{-1}; // records written so far, sealed and opened
    std::atomic<std::int64_t> read{-1};
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        std::uint64_t sum = 0;
        for (std::int64_t next = 0; !stop.load(std::memory_order_acquire);) {
            if (written.load(std::memory_order_acquire) < next) {
                continue;
            }
            for (const auto* buffer : {&sealed[next % ring], &opened[next % ring]}) {
                for (std::size_t i = 0; i < kBlock; i += 64) {
                    sum += (*buffer)[i];
                }
            }
            read.store(next++, std::memory_order_release);
        }
        benchmark::DoNotOptimize(sum);
    });
    double cpu = 0;
    std::int64_t record = 0;
    for (auto _ : state) {
        const auto cpuStart = threadCpuSeconds();
        const auto start = Clock::now();
        for (std::int64_t done = 0; done < size; done += static_cast<std::int64_t>(kBlock), ++record) {
            while (read.load(std::memory_order_acquire) < record - static_cast<std::int64_t>(ring) + 1) {
            }
            auto& box = sealed[record % ring];
            cipher.seal(nonce, aad, plain, box, tag);
            if (!cipher.open(nonce, aad, box, tag, opened[record % ring])) {
                state.SkipWithError("a record failed to open");
                break;
            }
            written.store(record, std::memory_order_release);
        }
        state.SetIterationTime(seconds(Clock::now() - start));
        cpu += threadCpuSeconds() - cpuStart;
    }
    stop.store(true, std::memory_order_release);
    reader.join();
    state.counters["cpu_s"] = cpu / static_cast<double>(state.iterations());
    state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_AesGcmSealOpenHandedOn)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- The wire's work in the fewest threads that keep up ----

// A ring of chunk buffers between two threads, taken in order: the producer fills
// slot k once the consumer gave it back, the consumer takes k once it was filled. A
// side is woken only when it waits.
class ChunkRing {
public:
    explicit ChunkRing(std::size_t slots) : buffers_(slots, Bytes(kBlock + 64)), lengths_(slots) {}

    std::uint8_t* fill(std::int64_t k) {
        std::unique_lock guard(mutex_);
        if (k - consumed_ >= static_cast<std::int64_t>(buffers_.size())) {
            producerWaiting_ = true;
            space_.wait(guard, [&] { return k - consumed_ < static_cast<std::int64_t>(buffers_.size()); });
            producerWaiting_ = false;
        }
        return buffers_[static_cast<std::size_t>(k) % buffers_.size()].data();
    }
    void filled(std::int64_t k, std::size_t length) {
        std::lock_guard guard(mutex_);
        lengths_[static_cast<std::size_t>(k) % buffers_.size()] = length;
        produced_ = k + 1;
        if (consumerWaiting_) {
            ready_.notify_one();
        }
    }
    void end() {
        std::lock_guard guard(mutex_);
        ended_ = true;
        ready_.notify_one();
    }
    // Slot k and its length; nothing once the producer ended before it.
    std::optional<std::pair<std::uint8_t*, std::size_t>> take(std::int64_t k) {
        std::unique_lock guard(mutex_);
        if (produced_ <= k && !ended_) {
            consumerWaiting_ = true;
            ready_.wait(guard, [&] { return produced_ > k || ended_; });
            consumerWaiting_ = false;
        }
        if (produced_ <= k) {
            return std::nullopt;
        }
        const auto slot = static_cast<std::size_t>(k) % buffers_.size();
        return std::pair{buffers_[slot].data(), lengths_[slot]};
    }
    void give(std::int64_t k) {
        std::lock_guard guard(mutex_);
        consumed_ = k + 1;
        if (producerWaiting_) {
            space_.notify_one();
        }
    }

private:
    std::vector<Bytes> buffers_;
    std::vector<std::size_t> lengths_;
    std::mutex mutex_;
    std::condition_variable space_;
    std::condition_variable ready_;
    std::int64_t produced_ = 0;
    std::int64_t consumed_ = 0;
    bool producerWaiting_ = false;
    bool consumerWaiting_ = false;
    bool ended_ = false;
};

void recvAll(int fd, std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::recv(fd, data, size, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        require(n > 0, "recv failed");
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// The wire floor's work (the hash before the offer; per chunk a read, a hash, a seal,
// the socket, an open, a hash and a write; the whole-file hash reading the written
// file back) with no service, channel state or message around it, in the fewest
// threads that keep the transfer near its time floor: a reader that hashes, a sealer
// that sends, a receiver that opens, a writer that hashes, and the read-back. Each
// hand-off is a ring woken only when its other side waits. What this costs over the
// floor is what handing 64 KiB chunks from core to core costs, before anything a
// real transfer adds.
void BM_BareWirePipeline(benchmark::State& state) {
    BenchFolder folder;
    const auto source = sourceFile(folder.path());
    const auto size = static_cast<std::int64_t>(fs::file_size(source));
    const auto chunks = (size + static_cast<std::int64_t>(kBlock) - 1) / static_cast<std::int64_t>(kBlock);
    const auto target = folder.path() / "bare-copy.bin";
    const platform::SymmetricKey key(Bytes(32, 0x42));
    const Bytes aad(16, 0x01);
    constexpr std::size_t header = 12; // length and sequence, as a record's
    const auto nonceOf = [](std::int64_t k) {
        Bytes nonce(12, 0);
        for (int i = 0; i < 8; ++i) {
            nonce[4 + i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(k) >> (56 - 8 * i));
        }
        return nonce;
    };
    double cpu = 0;
    for (auto _ : state) {
        sockaddr_in address{};
        const auto listener = listenOnLoopback(address);
        platform::UniqueFd outgoing(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        require(::connect(outgoing.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0,
                "connect failed");
        platform::UniqueFd incoming(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
        require(incoming.valid(), "accept failed");
        const int one = 1;
        ::setsockopt(outgoing.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        platform::UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
        platform::UniqueFd out(::open(target.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        require(in.valid() && out.valid(), "cannot open the files");

        const auto cpuStart = processCpuSeconds();
        const auto start = Clock::now();
        const auto whole = FileTransferStreamingHash::sha256Hex(source, size, {});
        std::vector<Bytes> digests(static_cast<std::size_t>(chunks));
        ChunkRing read(8);
        ChunkRing opened(32);
        std::mutex writtenMutex;
        std::condition_variable writtenChanged;
        std::int64_t written = 0; // chunks written, in order
        bool readBackWaiting = false;
        std::atomic<bool> failed{false};
        const auto guarded = [&](auto body) {
            return [&, body] {
                try {
                    body();
                } catch (const std::exception&) {
                    failed = true;
                    read.end();
                    opened.end();
                    ::shutdown(outgoing.get(), SHUT_RDWR);
                    ::shutdown(incoming.get(), SHUT_RDWR);
                    std::lock_guard guard(writtenMutex);
                    written = chunks;
                    writtenChanged.notify_all();
                }
            };
        };
        std::thread reader(guarded([&] {
            for (std::int64_t k = 0; k < chunks; ++k) {
                auto* slot = read.fill(k);
                const ssize_t n = ::pread(in.get(), slot + header, kBlock, k * static_cast<off_t>(kBlock));
                require(n > 0, "read failed");
                digests[static_cast<std::size_t>(k)] =
                    platform::sha256(ByteView(slot + header, static_cast<std::size_t>(n)));
                read.filled(k, static_cast<std::size_t>(n));
            }
            read.end();
        }));
        std::thread sealer(guarded([&] {
            platform::Aes256Gcm cipher(key);
            for (std::int64_t k = 0;; ++k) {
                const auto taken = read.take(k);
                if (!taken) {
                    break;
                }
                auto [slot, n] = *taken;
                const auto body = std::span<std::uint8_t>(slot + header, n);
                const auto nonce = nonceOf(k);
                cipher.seal(nonce, aad, body, body, std::span<std::uint8_t>(slot + header + n, 16));
                const auto recordLength = static_cast<std::uint32_t>(8 + n + 16);
                for (int i = 0; i < 4; ++i) {
                    slot[i] = static_cast<std::uint8_t>(recordLength >> (24 - 8 * i));
                }
                std::memcpy(slot + 4, nonce.data() + 4, 8); // the sequence
                sendAll(outgoing.get(), slot, header + n + 16);
                read.give(k);
            }
            ::shutdown(outgoing.get(), SHUT_WR);
        }));
        std::thread receiver(guarded([&] {
            platform::Aes256Gcm cipher(key);
            for (std::int64_t k = 0; k < chunks; ++k) {
                auto* slot = opened.fill(k);
                recvAll(incoming.get(), slot, header);
                const std::uint32_t recordLength = (std::uint32_t{slot[0]} << 24) |
                                                   (std::uint32_t{slot[1]} << 16) |
                                                   (std::uint32_t{slot[2]} << 8) | std::uint32_t{slot[3]};
                require(recordLength >= 24 && recordLength - 24 <= kBlock, "bad record length");
                const std::size_t n = recordLength - 24;
                recvAll(incoming.get(), slot + header, n + 16);
                const auto body = std::span<std::uint8_t>(slot + header, n);
                require(cipher.open(nonceOf(k), aad, body, ByteView(slot + header + n, 16), body),
                        "a record failed to open");
                opened.filled(k, n);
            }
            opened.end();
        }));
        std::thread writer(guarded([&] {
            for (std::int64_t k = 0;; ++k) {
                const auto taken = opened.take(k);
                if (!taken) {
                    break;
                }
                auto [slot, n] = *taken;
                require(platform::sha256(ByteView(slot + header, n)) == digests[static_cast<std::size_t>(k)],
                        "a chunk's digest differs");
                require(::pwrite(out.get(), slot + header, n, k * static_cast<off_t>(kBlock)) ==
                            static_cast<ssize_t>(n),
                        "write failed");
                opened.give(k);
                std::lock_guard guard(writtenMutex);
                written = k + 1;
                if (readBackWaiting) {
                    writtenChanged.notify_one();
                }
            }
        }));
        std::string readBack;
        std::thread verifier(guarded([&] {
            platform::Sha256Hasher hasher;
            Bytes block(kBlock * 4);
            for (std::int64_t k = 0; k < chunks;) {
                std::int64_t upTo = 0;
                {
                    std::unique_lock guard(writtenMutex);
                    if (written < std::min(chunks, k + 4)) {
                        readBackWaiting = true;
                        writtenChanged.wait(guard, [&] { return written >= std::min(chunks, k + 4); });
                        readBackWaiting = false;
                    }
                    upTo = std::min(written, k + 4);
                }
                const auto bytes = static_cast<std::size_t>(
                    std::min<std::int64_t>(upTo * static_cast<std::int64_t>(kBlock), size) -
                    k * static_cast<std::int64_t>(kBlock));
                const ssize_t n = ::pread(out.get(), block.data(), bytes, k * static_cast<off_t>(kBlock));
                require(n == static_cast<ssize_t>(bytes), "read back failed");
                hasher.update(ByteView(block.data(), bytes));
                k = upTo;
            }
            readBack = hexEncodeLower(hasher.finalize());
        }));
        for (auto* thread : {&reader, &sealer, &receiver, &writer, &verifier}) {
            thread->join();
        }
        state.SetIterationTime(seconds(Clock::now() - start));
        cpu += processCpuSeconds() - cpuStart;
        if (failed || readBack != whole) {
            state.SkipWithError("the bare pipeline's copy differs from the source");
            break;
        }
        state.PauseTiming();
        fs::remove(target);
        state.ResumeTiming();
    }
    state.counters["cpu_s"] = cpu / static_cast<double>(state.iterations());
    state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_BareWirePipeline)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
