#include "CoreTests/Discovery/DnsSdDiscoveryTestSupport.hpp"

#include "Core/Discovery/DnsSdWorkspaceDiscovery+Reachability.hpp"
#include "TestSupport/TestSupport.hpp"

#include <cerrno>
#include <condition_variable>
#include <future>
#include <map>

namespace quandrel {
namespace dns_sd_workspace_reachability_tests {
namespace {

using namespace discovery_testing;
using Status = DnsSdWorkspaceReachabilityStatus;
using platform::NetworkEndpoint;

std::string nameOf(const NetworkEndpoint& endpoint) {
    return endpoint.asService() != nullptr ? endpoint.asService()->name : endpoint.description();
}

TEST(DnsSdReachabilityProbe, EmptyInputProbesNothing) {
    std::atomic<int> attempts = 0;
    const DnsSdWorkspaceReachabilityProbe probe([&](const NetworkEndpoint&, double) {
        ++attempts;
        return Status::reachable;
    });
    const auto result = probe.filterReachable({}, 2.0);
    EXPECT_EQ(result, DnsSdWorkspaceReachabilityResult{});
    EXPECT_EQ(result.rejectedCount(), 0);
    EXPECT_EQ(attempts.load(), 0);
}

TEST(DnsSdReachabilityProbe, ProbesTheFirst32AllAtOnce) {
    // Every probe waits until 32 are under way, so the pass ends only if they run
    // in parallel; none may ever see a 33rd beside it.
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
    int mostRunning = 0;
    std::vector<std::string> probed;
    const DnsSdWorkspaceReachabilityProbe probe([&](const NetworkEndpoint& endpoint, double timeout) {
        EXPECT_EQ(timeout, 2.0);
        std::unique_lock lock(mutex);
        probed.push_back(nameOf(endpoint));
        mostRunning = std::max(mostRunning, ++running);
        changed.notify_all();
        changed.wait_for(lock, 5s, [&] { return mostRunning >= 32; });
        --running;
        // Every fourth answers: services 0, 4, ..., 28.
        return std::stoi(nameOf(endpoint)) % 4 == 0 ? Status::reachable : Status::unreachable;
    });
    std::vector<DnsSdWorkspaceService> services;
    for (int i = 0; i < 40; ++i) {
        services.push_back(service(std::to_string(i), "en0"));
    }
    // Bound routes that do not answer try their unscoped fallback: 24 more attempts.
    const auto result = probe.filterReachable(services, 2.0);
    EXPECT_EQ(mostRunning, 32);
    EXPECT_EQ(result.discoveredCount, 40);
    EXPECT_EQ(result.probedCount, 32);
    EXPECT_EQ(result.reachableServices.size(), 8u);
    EXPECT_EQ(result.rejectedCount(), 32);
    EXPECT_FALSE(result.localNetworkDenied);
    EXPECT_EQ(probed.size(), 32u + 24u);
    EXPECT_EQ(std::count(probed.begin(), probed.end(), "32"), 0);
}

TEST(DnsSdReachabilityProbe, KeepsInputOrderWhateverOrderProbesEnd) {
    const std::map<std::string, std::chrono::milliseconds> delays = {{"A", 150ms}, {"B", 250ms}, {"C", 10ms}};
    const DnsSdWorkspaceReachabilityProbe probe([&](const NetworkEndpoint& endpoint, double) {
        std::this_thread::sleep_for(delays.at(nameOf(endpoint)));
        // B's bound route is silent; its unscoped fallback answers.
        const auto* route = endpoint.asService();
        return route->interfaceName ? Status::unreachable : Status::reachable;
    });
    const auto result = probe.filterReachable({service("A"), service("B", "en0"), service("C")}, 2.0);
    std::vector<std::string> routes;
    for (const auto& reachable : result.reachableServices) {
        routes.push_back(reachable.route.endpoint.description());
    }
    EXPECT_EQ(routes, (std::vector<std::string>{"A._quandrl._tcp.local.", "B._quandrl._tcp.local.",
                                                "C._quandrl._tcp.local."}));
}

TEST(DnsSdReachabilityProbe, SecondAttemptsFollowTheRouteKind) {
    const auto hostPort = DnsSdWorkspaceService{{NetworkEndpoint::hostPort("192.0.2.10", 48225), instanceA}, "Desk", {}};
    const auto bound = service("Desk", "en0");
    const auto unbound = service("Desk");
    const struct {
        const char* what;
        DnsSdWorkspaceService service;
        std::vector<Status> answers; // per attempt, in order
        std::vector<std::string> attempts;
        std::optional<DnsSdWorkspaceService> kept;
        bool denied;
    } cases[] = {
        {"bound route answers", bound, {Status::reachable}, {"Desk._quandrl._tcp.local.@en0"}, bound, false},
        {"bound route silent, fallback answers in its place",
         bound,
         {Status::unreachable, Status::reachable},
         {"Desk._quandrl._tcp.local.@en0", "Desk._quandrl._tcp.local."},
         unbound,
         false},
        {"bound route silent, fallback denied",
         bound,
         {Status::unreachable, Status::localNetworkDenied},
         {"Desk._quandrl._tcp.local.@en0", "Desk._quandrl._tcp.local."},
         std::nullopt,
         true},
        {"denial ends at the first attempt", bound, {Status::localNetworkDenied}, {"Desk._quandrl._tcp.local.@en0"},
         std::nullopt, true},
        {"unbound route answers the second time",
         unbound,
         {Status::unreachable, Status::reachable},
         {"Desk._quandrl._tcp.local.", "Desk._quandrl._tcp.local."},
         unbound,
         false},
        {"host and port get one attempt", hostPort, {Status::unreachable}, {"192.0.2.10:48225"}, std::nullopt, false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> attempts;
        const DnsSdWorkspaceReachabilityProbe probe([&](const NetworkEndpoint& endpoint, double) {
            attempts.push_back(endpoint.description());
            return attempts.size() <= c.answers.size() ? c.answers[attempts.size() - 1] : Status::reachable;
        });
        const auto verdict = probe.reachableService(c.service, 2.0);
        EXPECT_EQ(attempts, c.attempts) << c.what;
        EXPECT_EQ(verdict.service, c.kept) << c.what;
        EXPECT_EQ(verdict.localNetworkDenied, c.denied) << c.what;
    }
}

TEST(DnsSdReachabilityProbe, DenialBesideAnAnswerIsReportedWithTheAnswer) {
    const DnsSdWorkspaceReachabilityProbe probe([](const NetworkEndpoint& endpoint, double) {
        return nameOf(endpoint) == "Denied" ? Status::localNetworkDenied : Status::reachable;
    });
    const auto result = probe.filterReachable({service("Denied"), service("Open")}, 2.0);
    EXPECT_TRUE(result.localNetworkDenied);
    EXPECT_EQ(result.reachableServices, (std::vector<DnsSdWorkspaceService>{service("Open")}));
    EXPECT_EQ(result.rejectedCount(), 1);
}

TEST(DnsSdReachabilityProbe, CancelledPassProbesNothingMore) {
    platform::TaskCancellation cancellation;
    cancellation.cancel();
    std::atomic<int> attempts = 0;
    const DnsSdWorkspaceReachabilityProbe probe([&](const NetworkEndpoint&, double) {
        ++attempts;
        return Status::reachable;
    });
    const auto result = probe.filterReachable({service("A"), service("B")}, 2.0, cancellation);
    EXPECT_EQ(attempts.load(), 0);
    EXPECT_TRUE(result.reachableServices.empty());
    EXPECT_EQ(result.probedCount, 2);
}

TEST(DnsSdReachabilityStatus, OnlyDenialIsSetApart) {
    using platform::NetworkError;
    const struct {
        std::optional<NetworkError> error;
        Status status;
    } cases[] = {
        {std::nullopt, Status::unreachable},
        {NetworkError::posix(ECONNREFUSED), Status::unreachable},
        {NetworkError::dns(-2, "not found"), Status::unreachable},
        {NetworkError::posix(EPERM), Status::localNetworkDenied},
        {NetworkError::denied(EACCES), Status::localNetworkDenied},
        {NetworkError::dns(-65570, "policy denied"), Status::localNetworkDenied},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DnsSdReachabilityOperation::status(c.error), c.status);
    }
}

// ---- Real connections on 127.0.0.1 ----

class DnsSdReachabilityAttempt : public ::testing::Test {
protected:
    std::future<Status> attempt(const NetworkEndpoint& endpoint, double timeout = 2.0) {
        auto future = std::async(std::launch::async, [this, endpoint, timeout] {
            return DnsSdWorkspaceReachabilityProbe::isReachable(endpoint, timeout, fakeEnvironment(backend, deadlines));
        });
        EXPECT_TRUE(deadlines.waitForCount(1));
        return future;
    }

    std::shared_ptr<platform::InMemoryDnsSdBackend> backend = std::make_shared<platform::InMemoryDnsSdBackend>();
    ManualDeadlines deadlines;
};

TEST_F(DnsSdReachabilityAttempt, ReachableHostSeesAConnectionThatClosesEmpty) {
    network_testing::RawListener listener;
    auto future = attempt(NetworkEndpoint::hostPort("127.0.0.1", listener.port()));
    const auto accepted = listener.accept();
    ASSERT_GE(accepted.get(), 0);
    EXPECT_EQ(future.get(), Status::reachable);
    EXPECT_EQ(network_testing::readRaw(accepted.get(), 1), ""); // end of stream, no byte
    EXPECT_TRUE(deadlines.isCancelled(0));
    deadlines.fire(0); // a late deadline completes nothing twice
}

TEST_F(DnsSdReachabilityAttempt, RefusedConnectionWaitsForTheDeadline) {
    const quandrel::testing::RefusingLoopbackPort refusing;
    auto future = attempt(NetworkEndpoint::hostPort("127.0.0.1", refusing.port()), 10.0);
    EXPECT_EQ(deadlines.delay(0), 2500ms);
    EXPECT_EQ(future.wait_for(300ms), std::future_status::timeout);
    deadlines.fire(0);
    EXPECT_EQ(future.get(), Status::unreachable);
}

TEST_F(DnsSdReachabilityAttempt, ServiceEndpointIsResolvedThenReached) {
    network_testing::RawListener listener;
    ServiceResolverScope scope(backend);
    backend->setAddresses({"Desk", "_quandrl._tcp", "local", std::nullopt}, {{"127.0.0.1", listener.port()}});
    auto future = attempt(NetworkEndpoint::service("Desk", "_quandrl._tcp", "local"), 0.0);
    EXPECT_EQ(deadlines.delay(0), 100ms);
    EXPECT_EQ(future.get(), Status::reachable);
}

} // namespace
} // namespace dns_sd_workspace_reachability_tests
} // namespace quandrel
