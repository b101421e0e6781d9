// Who still gets in while a stranger with many addresses works against the host's
// admission, counted over real sockets: a host service in this network namespace,
// and in the peer namespace (QUANDREL_BENCH_PEER_NETNS, joined by a veth; the
// addresses below on its side) the attackers, new devices and the trusted phone,
// all speaking the product's own secure channel and workspace request.
//
//   squat<N>   SQUATTERS connections (24) rotating over N addresses (100 or 250) each
//              send a hello, finish the handshake if the budget admits it and then
//              say nothing; each is replaced as soon as the host closes it.
//   flood<N>   N addresses each send a hello every 6 s (10 a minute, within their
//              own budget), finish the handshake if admitted and leave.
//
// From the attack's first second, for DURATION seconds (90; 600 for a ten-minute
// attack): the trusted phone tries every 3 s; new devices try every 3 s, a fresh
// address and key each (10 tries); and a device that retries from one address of
// its own asks every 12 s, as this product's client does, until it is let in.
//
// A try is one connection, and one more at once if the host closed the first before
// it could show who it is or sent no answer (the client's own retry). The figures
// printed: tries that reached "pending" (the trusted phone's without pairing, a new
// device's with its code), the first connections that did, why the others did not,
// when the retrying device got in, the host's notices that many devices are trying, and
// its threads and descriptors before the attack, at its peak and after the last close.
//
//   scripts/bench-host-admission [BUILD_DIR] [SCENARIO...]   (squat100 squat250 flood96 flood250)

#include "BenchScratchFolder.hpp"
#include "Platform/Crypto/P256.hpp"
#include "Platform/DNSSD/InMemoryDnsSd.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Keychain/InMemoryKeychain.hpp"
#include "Platform/Network/Interfaces.hpp"
#include "Core/Protocol/FrameTransport.hpp"
#include "Core/SecureChannelV1/SecureChannelV1ControlTransport.hpp"
#include "Core/SecureChannelV1/SecureChannelV1Crypto.hpp"
#include "Workspace/Connectivity/WorkspaceService.hpp"
#include "WorkspaceTests/ControlTestSupport.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sched.h>
#include <set>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace quandrel;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view hostID = "mac-host";
constexpr std::uint8_t hostKey = 0x22;
const std::string hostBindingKey = std::string(43, 'k') + "=";
constexpr const char* hostAddress = "198.18.0.1";
constexpr const char* phoneAddress = "198.18.0.2";
constexpr std::uint8_t phoneKey = 0x11;

SecureChannelV1ControlConfiguration channelConfiguration(std::string deviceID, std::uint8_t keySeed) {
    auto signer = std::make_shared<SecureChannelV1SoftwareSigner>(
        platform::P256PrivateKey::fromRawScalar(Bytes(32, keySeed)));
    auto configuration =
        SecureChannelV1ControlConfiguration::forBuild(std::move(deviceID), std::move(signer), {});
    configuration.mode = SecureChannelV1Mode::required;
    return configuration;
}

class OneInterface final : public platform::NetworkInterfaceSource {
public:
    std::optional<std::vector<platform::InterfaceAddressEntry>> interfaceAddresses() const override {
        return std::vector<platform::InterfaceAddressEntry>{
            {"qveth0", platform::InterfaceFlags::up | platform::InterfaceFlags::running,
             platform::InterfaceAddressFamily::ipv4, hostAddress}};
    }
    platform::NetworkInterfaceFacts facts(std::string_view) const override {
        return {true, false, false, 1, true};
    }
};

// The host's capabilities, as discovery shows them to a device asking.
std::vector<std::string> hostCapabilities;

// The peer namespace: client sockets are made on threads that entered it.
int peerNamespace = -1;
void enterPeerNamespace() {
    if (::setns(peerNamespace, CLONE_NEWNET) != 0) {
        std::perror("setns");
        std::abort();
    }
}

// ---------------------------------------------------------------------------
// The host

struct Host {
    std::shared_ptr<platform::InMemoryKeychain> keychain = std::make_shared<platform::InMemoryKeychain>();
    std::shared_ptr<TrustRegistry> trust = std::make_shared<TrustRegistry>(
        std::make_shared<KeychainTrustedDeviceStore>(keychain));
    std::shared_ptr<DesktopWorkspaceCoordinator> coordinator;
    std::shared_ptr<WorkspaceService> service;
    std::atomic<std::size_t> manyDevicesNotices = 0;
    std::atomic<std::size_t> requestsAnswered = 0;
    std::atomic<bool> running = true;
    std::thread person; // denies every request once it is shown: the slot is free for the next try
    std::uint16_t port = 0;

    explicit Host(const std::filesystem::path& folder) {
        coordinator = std::make_shared<DesktopWorkspaceCoordinator>(
            std::string(hostID), nullptr, [] { return std::chrono::system_clock::now(); });
        DeviceIdentity identity{std::string(hostID), hostBindingKey,
                                          std::chrono::system_clock::now()};
        WorkspaceServiceDependencies dependencies;
        dependencies.dnsSd = std::make_shared<platform::InMemoryDnsSdBackend>();
        dependencies.diagnostics =
            std::make_shared<DiagnosticLog>(folder / "logs" / "quandrel-apple.jsonl");
        dependencies.controlInput = std::make_shared<testing::RecordingInputBackend>(false);
        dependencies.controlDisplays = std::make_shared<testing::FixedDisplays>();
        service = WorkspaceService::make(
            identity, "Studio", coordinator, trust, 30, {"workspace.client"},
            CameraReceiverReadiness{}, nullptr, {},
            channelConfiguration(std::string(hostID), hostKey),
            std::make_shared<WorkspaceSessionHistory>(), std::move(dependencies));
        service->setHostInterfaceSource(std::make_shared<OneInterface>());
        service->setEventHandlers({},
                                  [this](const WorkspaceNoticeKind& notice) {
                                      if (notice.kind ==
                                          WorkspaceNoticeKind::Case::manyDevicesConnecting) {
                                          ++manyDevicesNotices;
                                      }
                                  },
                                  {}, {}, {}, {}, {}, {}, {});
        trust->trust(
            WorkspacePeer("phone-1", "Phone", WorkspacePlatform::iPadOS), "phone-binding-key",
            {"workspace.client"}, std::chrono::system_clock::now(),
            SecureChannelV1Identity::fingerprint(channelConfiguration("any", phoneKey).signer->publicKey()));
        std::mutex lock;
        std::condition_variable ready;
        std::optional<std::uint16_t> bound;
        service->startListener(0, [&](std::uint16_t at) {
            std::lock_guard guard(lock);
            bound = at;
            ready.notify_all();
        });
        std::unique_lock guard(lock);
        if (!ready.wait_for(guard, 10s, [&] { return bound.has_value(); })) {
            std::fprintf(stderr, "the host did not listen\n");
            std::abort();
        }
        port = *bound;
        hostCapabilities = service->hostCapabilities();
        person = std::thread([this] {
            while (running) {
                std::this_thread::sleep_for(20ms);
                if (coordinator->current().status == DesktopWorkspaceStatus::incoming &&
                    service->denyIncomingRequest().applied()) {
                    ++requestsAnswered;
                }
            }
        });
    }
    ~Host() {
        running = false;
        person.join();
        service->setEventHandlers({}, {}, {}, {}, {}, {}, {}, {}, {});
        std::weak_ptr<WorkspaceService> released = service;
        service.reset();
        for (int i = 0; i < 500 && !released.expired(); ++i) {
            std::this_thread::sleep_for(20ms);
        }
    }
};

// ---------------------------------------------------------------------------
// A peer: one TCP connection from a chosen source address, the product's secure
// channel driven by hand over it.

class Peer {
public:
    enum class End { connectFailed, closedBeforeAnswer, closedAfterAnswer, noFinish, noAnswer, answered };

    Peer(const std::string& source, std::uint16_t port, std::string deviceID, std::uint8_t keySeed)
        : state_(std::make_shared<State>()) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        ::inet_pton(AF_INET, hostAddress, &to.sin_addr);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
            ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
            connected_ = false;
            return;
        }
        connected_ = true;
        const int fd = fd_;
        transport_ = SecureChannelV1ControlTransport::make(
            SecureChannelV1ControlTransport::Role::client, channelConfiguration(std::move(deviceID), keySeed),
            platform::NetworkQueue::make("bench-peer"),
            [fd](Bytes bytes, const SecureChannelV1ControlTransport::WriteCompletion& completion) {
                std::size_t done = 0;
                while (done < bytes.size()) {
                    const auto sent = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
                    if (sent <= 0) {
                        break;
                    }
                    done += static_cast<std::size_t>(sent);
                }
                if (completion) {
                    completion(nullptr);
                }
            },
            [state = state_](Bytes payload, SecureChannelV1ControlTransport::Protection) {
                std::lock_guard guard(state->mutex);
                state->frames.push_back(stringOf(payload));
            },
            [state = state_] {
                std::lock_guard guard(state->mutex);
                state->established = true;
            },
            [state = state_](const SecureChannelV1TransportFailure&) {
                std::lock_guard guard(state->mutex);
                state->failed = true;
            });
    }
    ~Peer() {
        if (transport_) {
            transport_->close();
        }
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    bool connected() const { return connected_; }
    // Hello, then reads until the channel is up or the host gave up on it.
    End handshake(std::chrono::milliseconds timeout = 12s) {
        if (!connected_) {
            return End::connectFailed;
        }
        transport_->startClientHandshake();
        readUntil([&] { return established() || ended_; }, timeout);
        if (established()) {
            return End::answered;
        }
        if (bytesRead_ == 0) {
            return End::closedBeforeAnswer;
        }
        return ended_ ? End::closedAfterAnswer : End::noFinish;
    }
    bool established() const {
        std::lock_guard guard(state_->mutex);
        return state_->established;
    }
    // The request, and the host's first answer to it.
    std::optional<platform::Json> ask(const std::string& deviceID, bool trusted, std::uint16_t port,
                                      std::chrono::milliseconds timeout = 5s) {
        const WorkspaceRequestFrame request(
            "request-" + std::to_string(++requests), std::string(hostID), deviceID, "Bench device", "ipados",
            trusted ? "phone-binding-key" : deviceID + "-binding",
            trusted ? std::optional<std::string>(hostBindingKey) : std::nullopt, "bridge_session",
            std::string("bridge-session://") + hostAddress + ":" + std::to_string(port),
            "tcp.length-prefixed-json", hostCapabilities, {"workspace.client"}, std::nullopt, std::nullopt);
        transport_->send(WorkspaceConnection::encode(request));
        readUntil([&] { return frameCount() > 0 || ended_; }, timeout);
        std::lock_guard guard(state_->mutex);
        if (state_->frames.empty()) {
            return std::nullopt;
        }
        try {
            return platform::parseJsonObject(state_->frames.front());
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    // Says nothing until the host ends the stream.
    void waitForEnd(const std::atomic<bool>& running) {
        while (running && !ended_) {
            readUntil([&] { return ended_ || !running; }, 200ms);
        }
    }

    static inline std::atomic<std::uint64_t> requests = 0;

private:
    struct State {
        std::mutex mutex;
        std::vector<std::string> frames;
        bool established = false;
        bool failed = false;
    };

    std::size_t frameCount() const {
        std::lock_guard guard(state_->mutex);
        return state_->frames.size();
    }
    void readUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return;
            }
            pollfd entry{fd_, POLLIN, 0};
            if (::poll(&entry, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 100))) != 1) {
                continue;
            }
            std::uint8_t buffer[65'536];
            const auto got = ::recv(fd_, buffer, sizeof buffer, 0);
            if (got <= 0) {
                ended_ = true;
                continue;
            }
            bytesRead_ += static_cast<std::size_t>(got);
            try {
                transport_->receive(ByteView(buffer, static_cast<std::size_t>(got)));
            } catch (const std::exception&) {
                ended_ = true;
            }
        }
    }

    int fd_ = -1;
    bool connected_ = false;
    bool ended_ = false;
    std::size_t bytesRead_ = 0;
    std::shared_ptr<State> state_;
    std::shared_ptr<SecureChannelV1ControlTransport> transport_;
};

std::string nameOf(Peer::End end) {
    switch (end) {
    case Peer::End::connectFailed:
        return "connect failed";
    case Peer::End::closedBeforeAnswer:
        return "closed before the hello was answered";
    case Peer::End::closedAfterAnswer:
        return "hello answered, then closed by the host";
    case Peer::End::noFinish:
        return "hello answered, no finish within 5 s";
    case Peer::End::noAnswer:
        return "no answer to the request";
    case Peer::End::answered:
        return "answered";
    }
    return "?";
}

// ---------------------------------------------------------------------------
// Tries

struct Tally {
    std::size_t tries = 0;
    std::size_t inAtFirst = 0;                 // the first connection of the try got in
    std::size_t in = 0;                        // the try got in, with its own retry
    std::map<std::string, std::size_t> misses; // why a connection did not get in
    std::vector<std::string> log;              // one line per missed connection, with its time

    void print(const char* who) const {
        std::printf("  %s: %zu/%zu in (%zu/%zu at the first connection)\n", who, in, tries, inAtFirst, tries);
        for (const auto& [why, count] : misses) {
            std::printf("    %zu connections: %s\n", count, why.c_str());
        }
    }
};

std::size_t countFrom(const char* variable, std::size_t otherwise);

// One connection of a try: "in" or why not.
std::string attempt(const std::string& source, std::uint16_t port, const std::string& deviceID,
                    std::uint8_t keySeed, bool trusted, bool& retryable) {
    retryable = false;
    Peer peer(source, port, deviceID, keySeed);
    const auto began = std::chrono::steady_clock::now();
    const auto end = peer.handshake(5s);
    if (end != Peer::End::answered) {
        retryable = end == Peer::End::closedBeforeAnswer || end == Peer::End::connectFailed;
        if (end == Peer::End::closedAfterAnswer) {
            // How long the host let it run tells an eviction (past the grace) from a refusal.
            const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - began);
            return nameOf(end) + " (" + std::to_string(took.count() / 500 * 500) + "+ ms)";
        }
        return nameOf(end);
    }
    const auto answer = peer.ask(deviceID, trusted, port);
    if (!answer) {
        retryable = true;
        return nameOf(Peer::End::noAnswer);
    }
    const auto state = answer->value("state", std::string());
    const bool pairing = answer->value("requires_pairing", false);
    if (state == "pending" && pairing != trusted && (trusted || answer->contains("challenge"))) {
        return "in";
    }
    return "answered " + state + ": " + answer->value("message", std::string());
}

void tryEvery3s(Tally& tally, std::size_t tries, std::uint16_t port, bool trusted, std::size_t firstNewDevice,
                std::chrono::steady_clock::time_point started) {
    for (std::size_t i = 0; i < tries; ++i) {
        const auto slot = started + 3s * static_cast<int>(i);
        std::this_thread::sleep_until(slot);
        const auto device = firstNewDevice + i;
        const std::string source = trusted ? phoneAddress : "198.18.3." + std::to_string(device);
        const std::string deviceID = trusted ? "phone-1" : "new-device-" + std::to_string(device);
        const auto key = static_cast<std::uint8_t>(trusted ? phoneKey : 0x80 + device);
        ++tally.tries;
        bool first = true;
        while (true) {
            bool retryable = false;
            const auto result = attempt(source, port, deviceID, key, trusted, retryable);
            if (result == "in") {
                ++tally.in;
                tally.inAtFirst += first ? 1 : 0;
                break;
            }
            ++tally.misses[result];
            const auto at = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            char line[160];
            std::snprintf(line, sizeof line, "%6.1f s try %zu: %s", at, i + 1, result.c_str());
            tally.log.emplace_back(line);
            if (!first || !retryable) {
                break; // one retry, at once
            }
            first = false;
        }
    }
}

// One device from one address of its own, asking every 12 s until it is let in.
struct Retrying {
    std::optional<double> inAt; // seconds from the attack's start
    std::size_t tries = 0;
    std::vector<std::string> log;
};

void retryEvery12s(Retrying& retrying, std::uint16_t port, const std::string& source, std::uint8_t key,
                   std::chrono::steady_clock::time_point started,
                   std::chrono::steady_clock::time_point until) {
    for (std::size_t i = 0;; ++i) {
        const auto slot = started + 2s + 12s * static_cast<int>(i);
        if (slot >= until) {
            return;
        }
        std::this_thread::sleep_until(slot);
        ++retrying.tries;
        bool retryable = false;
        const auto result = attempt(source, port, "retrying-device-" + source, key, false, retryable);
        const auto at = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (result == "in") {
            retrying.inAt = at;
            return;
        }
        char line[160];
        std::snprintf(line, sizeof line, "%6.1f s: %s", at, result.c_str());
        retrying.log.emplace_back(line);
    }
}

// What a person meets while an attack runs: the phone, new devices and the retrying
// device, all from the attack's first second.
struct People {
    Tally phone;
    Tally newcomers;
    Retrying retrying;

    void meet(std::uint16_t port, std::chrono::seconds duration, std::size_t firstNewDevice,
              const std::string& retryingSource) {
        // A second apart, so that one person's request is answered before the next comes:
        // the host answers one request at a time, and the figures are about admission.
        const auto started = std::chrono::steady_clock::now();
        std::thread phoneTries([&] {
            enterPeerNamespace();
            tryEvery3s(phone, countFrom("PHONE_TRIES", static_cast<std::size_t>(duration.count() / 3)), port,
                       true, 0, started);
        });
        std::thread newTries([&] {
            enterPeerNamespace();
            tryEvery3s(newcomers, countFrom("NEW_DEVICE_TRIES", 10), port, false, firstNewDevice,
                       started + 1s);
        });
        std::thread retryTries([&] {
            enterPeerNamespace();
            retryEvery12s(retrying, port, retryingSource,
                          static_cast<std::uint8_t>(0x70 + firstNewDevice % 16), started, started + duration);
        });
        phoneTries.join();
        newTries.join();
        retryTries.join();
    }
    void print(std::size_t notices) const {
        phone.print("trusted phone");
        newcomers.print("new devices from t=0");
        if (retrying.inAt) {
            std::printf("  device retrying from one address every 12 s: in at %.1f s, try %zu\n",
                        *retrying.inAt, retrying.tries);
        } else {
            std::printf("  device retrying from one address every 12 s: not in after %zu tries\n",
                        retrying.tries);
        }
        std::printf("  notices \"many devices\": %zu\n", notices);
        for (const auto& line : phone.log) {
            std::printf("    phone %s\n", line.c_str());
        }
        for (const auto& line : newcomers.log) {
            std::printf("    new device %s\n", line.c_str());
        }
        for (const auto& line : retrying.log) {
            std::printf("    retrying device %s\n", line.c_str());
        }
    }
};

// ---------------------------------------------------------------------------
// Scenarios

std::size_t countFrom(const char* variable, std::size_t otherwise) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0' ? std::strtoul(value, nullptr, 10) : otherwise;
}

struct AttackCounts {
    std::atomic<std::size_t> connections = 0;
    std::atomic<std::size_t> established = 0;
};

// This process's threads and descriptors: the host's, once the attack's own have ended.
struct ProcessCounts {
    std::size_t threads = 0;
    std::size_t fds = 0;
};
ProcessCounts processCounts() {
    const auto entries = [](const char* folder) {
        std::error_code error;
        std::size_t count = 0;
        for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
             it.increment(error)) {
            ++count;
        }
        return count;
    };
    return {entries("/proc/self/task"), entries("/proc/self/fd")};
}

// The host's threads and descriptors before the attack, at its peak, and how soon
// after the last connection closed they were back where they began.
class ResourceWatch {
public:
    ResourceWatch() : baseline_(processCounts()), baselineTasks_(taskIDs()), sampler_([this] { sample(); }) {}
    ~ResourceWatch() { stop(); }
    void stop() {
        running_ = false;
        if (sampler_.joinable()) {
            sampler_.join();
        }
    }
    // Called once every connection of the attack and of the people is closed.
    void printAfterLastClose() {
        stop();
        const auto closed = std::chrono::steady_clock::now();
        const auto since = [&] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - closed).count();
        };
        std::optional<double> threadsBack;
        std::optional<double> fdsBack;
        auto now = processCounts();
        while ((!threadsBack || !fdsBack) && since() < 30.0) {
            if (!threadsBack && now.threads <= baseline_.threads) {
                threadsBack = since();
            }
            if (!fdsBack && now.fds <= baseline_.fds) {
                fdsBack = since();
            }
            std::this_thread::sleep_for(50ms);
            now = processCounts();
        }
        const auto back = [](const std::optional<double>& at, std::size_t left) {
            char text[64];
            if (at) {
                std::snprintf(text, sizeof text, "back %.1f s after the last close", *at);
            } else {
                std::snprintf(text, sizeof text, "%zu 30 s after the last close", left);
            }
            return std::string(text);
        };
        std::printf(
            "  threads %zu before, %zu at the peak, %s; descriptors %zu before, %zu at the peak, %s\n",
            baseline_.threads, peak_.threads, back(threadsBack, now.threads).c_str(), baseline_.fds,
            peak_.fds, back(fdsBack, now.fds).c_str());
        if (!threadsBack) {
            std::printf("    threads begun since: %s\n", threadNamesSince().c_str());
        }
    }

private:
    void sample() {
        while (running_) {
            const auto now = processCounts();
            peak_.threads = std::max(peak_.threads, now.threads);
            peak_.fds = std::max(peak_.fds, now.fds);
            std::this_thread::sleep_for(100ms);
        }
    }
    static std::set<std::string> taskIDs() {
        std::set<std::string> ids;
        std::error_code error;
        for (std::filesystem::directory_iterator it("/proc/self/task", error), end; !error && it != end;
             it.increment(error)) {
            ids.insert(it->path().filename().string());
        }
        return ids;
    }
    // The names of the threads that were not there before the attack.
    std::string threadNamesSince() const {
        std::string names;
        for (const auto& id : taskIDs()) {
            if (baselineTasks_.contains(id)) {
                continue;
            }
            std::ifstream comm("/proc/self/task/" + id + "/comm");
            std::string name;
            std::getline(comm, name);
            names += (names.empty() ? "" : ", ") + name;
        }
        return names;
    }
    ProcessCounts baseline_;
    std::set<std::string> baselineTasks_;
    ProcessCounts peak_;
    std::atomic<bool> running_ = true;
    std::thread sampler_;
};

void squat(const std::filesystem::path& folder, std::size_t count, std::size_t addresses,
           std::chrono::seconds duration, std::size_t firstNewDevice, const std::string& retryingSource) {
    Host host(folder);
    ResourceWatch resources;
    AttackCounts counts;
    std::atomic<bool> running = true;
    std::atomic<std::size_t> next = 0;
    // Up to 100 addresses in 198.18.1.0/24, more in 198.18.2.0/24.
    const std::string prefix = addresses <= 100 ? "198.18.1." : "198.18.2.";
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < count; ++t) {
        threads.emplace_back([&, t] {
            enterPeerNamespace();
            while (running) {
                const auto n = next++;
                const auto source = prefix + std::to_string(1 + n % addresses);
                Peer squatter(source, host.port, "squatter-" + std::to_string(t), 0x60);
                ++counts.connections;
                if (!squatter.connected()) {
                    std::this_thread::sleep_for(20ms);
                    continue;
                }
                if (squatter.handshake() == Peer::End::answered) {
                    ++counts.established;
                    squatter.waitForEnd(running);
                }
            }
        });
    }
    People people;
    people.meet(host.port, duration, firstNewDevice, retryingSource);
    running = false;
    for (auto& each : threads) {
        each.join();
    }
    std::printf(
        "squat: %zu connections rotating over %zu addresses for %lld s; %zu connections, %zu finished "
        "handshakes\n",
        count, addresses, static_cast<long long>(duration.count()), counts.connections.load(),
        counts.established.load());
    people.print(host.manyDevicesNotices.load());
    resources.printAfterLastClose();
}

void flood(const std::filesystem::path& folder, std::size_t addresses, std::chrono::seconds duration,
           std::size_t firstNewDevice, const std::string& retryingSource) {
    Host host(folder);
    ResourceWatch resources;
    AttackCounts counts;
    std::atomic<bool> running = true;
    // Address i sends its hellos at i * 6 s / N, then every 6 s: ten a minute each.
    constexpr std::size_t workers = 32;
    const auto started = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (std::size_t w = 0; w < workers; ++w) {
        threads.emplace_back([&, w] {
            enterPeerNamespace();
            for (std::size_t round = 0; running; ++round) {
                for (std::size_t i = w; i < addresses && running; i += workers) {
                    const auto at =
                        started + std::chrono::milliseconds(6'000 * round + 6'000 * i / addresses);
                    std::this_thread::sleep_until(at);
                    Peer hello("198.18.2." + std::to_string(1 + i), host.port, "flood-" + std::to_string(i),
                               0x61);
                    ++counts.connections;
                    if (hello.handshake(3s) == Peer::End::answered) {
                        ++counts.established;
                    }
                }
            }
        });
    }
    People people;
    people.meet(host.port, duration, firstNewDevice, retryingSource);
    running = false;
    for (auto& each : threads) {
        each.join();
    }
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf(
        "flood: %zu addresses, 10 hellos a minute each; %zu connections in %.0f s, %zu finished handshakes\n",
        addresses, counts.connections.load(), seconds, counts.established.load());
    people.print(host.manyDevicesNotices.load());
    resources.printAfterLastClose();
}

} // namespace

int main(int argc, char** argv) {
    const char* netns = std::getenv("QUANDREL_BENCH_PEER_NETNS");
    if (netns == nullptr || *netns == '\0') {
        std::fprintf(stderr, "%s: run through scripts/bench-host-admission (QUANDREL_BENCH_PEER_NETNS)\n",
                     argv[0]);
        return 2;
    }
    peerNamespace = ::open((std::string("/var/run/netns/") + netns).c_str(), O_RDONLY | O_CLOEXEC);
    if (peerNamespace < 0) {
        std::perror(netns);
        return 2;
    }
    const auto& folder = bench::scratchFolder("host-admission-bench");
    ::setenv("XDG_STATE_HOME", (folder / "state").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (folder / "cache").c_str(), 1);
    std::vector<std::string> scenarios(argv + 1, argv + argc);
    if (scenarios.empty()) {
        scenarios = {"squat100", "squat250", "flood96", "flood250"};
    }
    const auto squatters = countFrom("SQUATTERS", 24);
    const auto duration = std::chrono::seconds(countFrom("DURATION", 90));
    std::size_t newDevice = 1; // each scenario its own new devices' addresses and keys
    std::size_t retrying = 1;  // and its own retrying device's address
    for (auto scenario : scenarios) {
        if (scenario == "squatters") {
            scenario = "squat100";
        }
        const auto retryingSource = "198.18.4." + std::to_string(retrying++);
        if (scenario.starts_with("squat")) {
            squat(folder, squatters, std::strtoul(scenario.c_str() + 5, nullptr, 10), duration, newDevice,
                  retryingSource);
        } else if (scenario.starts_with("flood")) {
            flood(folder, std::strtoul(scenario.c_str() + 5, nullptr, 10), duration, newDevice,
                  retryingSource);
        } else {
            std::fprintf(stderr, "unknown scenario %s\n", scenario.c_str());
            return 2;
        }
        newDevice += 10;
        std::fflush(stdout);
    }
    return 0;
}
