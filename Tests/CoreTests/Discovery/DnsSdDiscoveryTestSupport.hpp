#pragma once

// Fakes for discovery's network operations: deadlines that fire when the test
// says, an in-memory DNS-SD backend, a stepping clock, browse results with a
// workspace TXT record, and a scripted identity host on 127.0.0.1.

#include "Platform/DNSSD/InMemoryDnsSd.hpp"
#include "PlatformTests/Network/NetworkTestSupport.hpp"
#include "Core/Discovery/DnsSdWorkspaceDiscovery+Operations.hpp"
#include "Core/Discovery/DnsSdWorkspaceDiscovery.hpp"
#include "Core/Protocol/FrameTransport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quandrel::discovery_testing {

using namespace std::chrono_literals;

// Deadlines that never fire by themselves.
class ManualDeadlines {
public:
    struct Entry {
        std::shared_ptr<platform::NetworkQueue> queue;
        std::chrono::steady_clock::duration delay{};
        std::function<void()> handler;
        std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
    };

    DnsSdDiscoveryEnvironment::ScheduleDeadline scheduler() {
        return [entries = entries_](const std::shared_ptr<platform::NetworkQueue>& queue,
                                    std::chrono::steady_clock::duration delay, std::function<void()> handler) {
            Entry entry{queue, delay, std::move(handler)};
            auto cancelled = entry.cancelled;
            entries->add(std::move(entry));
            return DnsSdDiscoveryEnvironment::CancelDeadline([cancelled] { cancelled->store(true); });
        };
    }

    bool waitForCount(std::size_t count, std::chrono::milliseconds timeout = 5000ms) const {
        return entries_->waitForCount(count, timeout);
    }
    std::size_t count() const { return entries_->values().size(); }
    std::chrono::steady_clock::duration delay(std::size_t index) const { return entries_->values().at(index).delay; }
    bool isCancelled(std::size_t index) const { return entries_->values().at(index).cancelled->load(); }

    // Runs the deadline on its queue, as a timer would, even when it was cancelled
    // (the operation must shrug that off); waits for it to have run.
    void fire(std::size_t index) const {
        const auto entry = entries_->values().at(index);
        entry.queue->sync(entry.handler);
    }

private:
    std::shared_ptr<network_testing::Recorder<Entry>> entries_ =
        std::make_shared<network_testing::Recorder<Entry>>();
};

// A wall clock that moves one second on every reading.
inline std::function<std::chrono::system_clock::time_point()> steppingClock() {
    auto ticks = std::make_shared<std::atomic<int>>(0);
    return [ticks] { return std::chrono::system_clock::time_point(std::chrono::seconds(1'000'000 + ticks->fetch_add(1))); };
}

inline DnsSdDiscoveryEnvironment fakeEnvironment(const std::shared_ptr<platform::InMemoryDnsSdBackend>& backend,
                                                   ManualDeadlines& deadlines) {
    return {backend, deadlines.scheduler(), steppingClock()};
}

// The network layer's real timers, with the in-memory backend.
inline DnsSdDiscoveryEnvironment realTimerEnvironment(const std::shared_ptr<platform::InMemoryDnsSdBackend>& backend) {
    return {backend,
            [](const std::shared_ptr<platform::NetworkQueue>& queue, std::chrono::steady_clock::duration delay,
               std::function<void()> handler) {
                const auto timer = platform::Timer::schedule(queue, delay, std::move(handler));
                return DnsSdDiscoveryEnvironment::CancelDeadline([timer] { timer.cancel(); });
            },
            [] { return std::chrono::system_clock::now(); }};
}

// Installs the backend for connections to service endpoints while it lives.
class ServiceResolverScope {
public:
    explicit ServiceResolverScope(std::shared_ptr<platform::ServiceEndpointResolver> resolver) {
        platform::setServiceEndpointResolver(std::move(resolver));
    }
    ~ServiceResolverScope() { platform::setServiceEndpointResolver(nullptr); }
};

inline constexpr const char* instanceA = "AbCdEfGhIjKlMnOpQrStUv";
inline constexpr const char* instanceB = "BbCdEfGhIjKlMnOpQrStUv";

inline Bytes workspaceTXT(std::string_view instanceID) {
    return DnsSdWorkspaceTXTRecord::forInstanceID(instanceID).networkData();
}

inline platform::NetworkInterface interface(std::string name) {
    return {std::move(name), platform::NetworkInterface::Type::wiredEthernet};
}

inline platform::DnsSdBrowseResult browseResult(std::string name, std::vector<platform::NetworkInterface> interfaces = {},
                                                std::optional<Bytes> txt = workspaceTXT(instanceA)) {
    return {platform::NetworkEndpoint::service(std::move(name), "_quandrl._tcp", "local"), std::move(txt),
            std::move(interfaces)};
}

inline DnsSdWorkspaceService service(std::string name, std::optional<std::string> interfaceName = std::nullopt,
                                       std::string instanceID = instanceA,
                                       std::chrono::system_clock::time_point discoveredAt = {}) {
    return {{platform::NetworkEndpoint::service(std::move(name), "_quandrl._tcp", "local", std::move(interfaceName)),
             std::move(instanceID)},
            "Studio",
            discoveredAt};
}

inline std::vector<std::string> namesAndInterfaces(const std::vector<DnsSdWorkspaceService>& services) {
    std::vector<std::string> texts;
    for (const auto& service : services) {
        texts.push_back(service.serviceName + "@" + service.route.interfaceName());
    }
    return texts;
}

// One identity host on 127.0.0.1: accepts connections and runs the script on
// each, on a thread of its own.
class ScriptedIdentityHost {
public:
    // The socket of one accepted connection and the request read from it.
    using Script = std::function<void(int fd, const DnsSdWorkspaceIdentityResolve& request)>;

    explicit ScriptedIdentityHost(Script script) : script_(std::move(script)) {
        thread_ = std::thread([this] { run(); });
    }
    ~ScriptedIdentityHost() {
        stopping_ = true;
        thread_.join();
    }

    std::uint16_t port() const { return listener_.port(); }
    std::vector<DnsSdWorkspaceIdentityResolve> requests() const { return requests_.values(); }
    bool waitForRequest(std::chrono::milliseconds timeout = 5000ms) const { return requests_.waitForCount(1, timeout); }
    // Whether the client closed the connection (end of stream) within the time.
    bool waitForClientClose(std::chrono::milliseconds timeout = 5000ms) const {
        return closes_.waitForCount(1, timeout);
    }

    // A reply as a host sends it, to this host's address and port.
    DnsSdWorkspaceIdentity reply(const DnsSdWorkspaceIdentityResolve& request) const {
        return DnsSdWorkspaceIdentity::make(request, "host-device", "Studio", "macos",
                                              {"workspace.host", "screen.host"}, "127.0.0.1", port());
    }

    static Bytes frame(const Bytes& payload) {
        Bytes bytes = {static_cast<std::uint8_t>(payload.size() >> 24), static_cast<std::uint8_t>(payload.size() >> 16),
                       static_cast<std::uint8_t>(payload.size() >> 8), static_cast<std::uint8_t>(payload.size())};
        bytes.insert(bytes.end(), payload.begin(), payload.end());
        return bytes;
    }

    static void write(int fd, const Bytes& bytes) {
        network_testing::writeAllRaw(fd, std::string(bytes.begin(), bytes.end()));
    }

private:
    void run() {
        while (!stopping_) {
            auto fd = listener_.accept(50);
            if (fd.get() < 0) {
                continue;
            }
            const auto header = network_testing::readRaw(fd.get(), 4, 10000);
            if (header.size() < 4) {
                continue;
            }
            const std::size_t length = (std::size_t(std::uint8_t(header[0])) << 24) |
                                       (std::size_t(std::uint8_t(header[1])) << 16) |
                                       (std::size_t(std::uint8_t(header[2])) << 8) | std::uint8_t(header[3]);
            const auto payload = network_testing::readRaw(fd.get(), length, 10000);
            const auto request = DnsSdWorkspaceIdentityResolve::decodeStrict(bytesOf(payload));
            requests_.add(request);
            script_(fd.get(), request);
            // Watches for the client's close until told to stop.
            while (!stopping_) {
                pollfd entry{fd.get(), POLLIN, 0};
                if (::poll(&entry, 1, 20) == 1) {
                    char byte = 0;
                    if (::recv(fd.get(), &byte, 1, 0) <= 0) {
                        closes_.add(true);
                        break;
                    }
                }
            }
        }
    }

    Script script_;
    network_testing::RawListener listener_;
    network_testing::Recorder<DnsSdWorkspaceIdentityResolve> requests_;
    network_testing::Recorder<bool> closes_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

} // namespace quandrel::discovery_testing
