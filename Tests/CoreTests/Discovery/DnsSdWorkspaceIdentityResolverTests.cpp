#include "CoreTests/Discovery/DnsSdDiscoveryTestSupport.hpp"

#include "Platform/SystemLog/SystemLog.hpp"
#include "Core/Discovery/DnsSdWorkspaceDiscovery+IdentityResolver.hpp"

#include <future>

namespace quandrel {
namespace dns_sd_workspace_identity_resolver_tests {
namespace {

using namespace discovery_testing;
using platform::NetworkEndpoint;

constexpr const char* clientDevice = "client-device";

// The identity host's route: a DNS-SD service the in-memory backend resolves to it.
class DnsSdIdentityResolverTest : public ::testing::Test {
protected:
    DnsSdWorkspaceService routeTo(const ScriptedIdentityHost& host, const std::string& name = "Studio-AbCdEfGh") {
        backend->setAddresses({name, "_quandrl._tcp", "local", std::nullopt}, {{"127.0.0.1", host.port()}});
        return service(name);
    }

    std::future<DnsSdResolvedWorkspaceIdentity> resolveAsync(const DnsSdWorkspaceService& route, double timeout = 2.0) {
        return std::async(std::launch::async, [this, route, timeout] {
            return DnsSdWorkspaceIdentityResolver(fakeEnvironment(backend, deadlines))
                .resolve(route, clientDevice, timeout);
        });
    }

    // The error the resolve ended with (deadlines never fire unless the test fires them).
    template <class E> E errorOf(std::future<DnsSdResolvedWorkspaceIdentity> future) {
        try {
            future.get();
        } catch (const E& error) {
            return error;
        }
        throw std::runtime_error("the resolve did not fail as expected");
    }

    std::shared_ptr<platform::InMemoryDnsSdBackend> backend = std::make_shared<platform::InMemoryDnsSdBackend>();
    ServiceResolverScope scope{backend};
    ManualDeadlines deadlines;
    platform::SystemLogCapture log;
};

TEST_F(DnsSdIdentityResolverTest, AcceptsAReplyHoweverItIsCutAndKeepsTheConnectionForOneTaker) {
    const struct {
        const char* what;
        bool oneByteWrites;
        Bytes trailing;
    } cases[] = {
        {"reply in 1-byte writes", true, {}},
        {"reply followed by more bytes", false, Bytes{0, 0, 0, 5, 'h', 'e', 'l', 'l', 'o'}},
    };
    for (const auto& c : cases) {
        log.clear();
        ScriptedIdentityHost host([&](int fd, const DnsSdWorkspaceIdentityResolve& request) {
            auto bytes = ScriptedIdentityHost::frame(host.reply(request).jsonData());
            bytes.insert(bytes.end(), c.trailing.begin(), c.trailing.end());
            if (!c.oneByteWrites) {
                ScriptedIdentityHost::write(fd, bytes);
                return;
            }
            for (const auto byte : bytes) {
                ScriptedIdentityHost::write(fd, {byte});
                std::this_thread::sleep_for(1ms);
            }
        });
        const auto route = routeTo(host);
        auto resolved = resolveAsync(route).get();

        ASSERT_EQ(host.requests().size(), 1u) << c.what;
        const auto request = host.requests()[0];
        EXPECT_EQ(request.type, "workspace.discovery.resolve");
        EXPECT_EQ(request.clientDeviceID, clientDevice);
        EXPECT_EQ(request.instanceID, instanceA);
        EXPECT_EQ(request.requestID.size(), 36u);
        EXPECT_EQ(request.nonce.size(), 36u);
        EXPECT_NE(request.requestID, request.nonce);
        EXPECT_EQ(resolved.identity, host.reply(request)) << c.what;
        EXPECT_EQ(resolved.service, route);
        EXPECT_EQ(log.messages("bonjour-identity"),
                  (std::vector<std::string>{"BONJOUR_IDENTITY_VALIDATED request=" + request.requestID +
                                            " route=exact_same_connection"}));

        // Open, given out once, and the taker owns it.
        EXPECT_FALSE(host.waitForClientClose(100ms));
        auto connection = resolved.connection->take();
        ASSERT_NE(connection, nullptr);
        EXPECT_EQ(connection->state().kind, platform::ConnectionState::Kind::ready);
        EXPECT_EQ(resolved.connection->take(), nullptr);
        if (!c.trailing.empty()) {
            // What followed the reply reaches the taker first, not lost with the resolver's buffer.
            auto received = std::make_shared<std::promise<Bytes>>();
            connection->receive(1, platform::TcpConnection::maximumReceiveLength,
                                [received](Bytes content, bool, std::optional<platform::NetworkError>) {
                                    received->set_value(std::move(content));
                                });
            auto next = received->get_future();
            ASSERT_EQ(next.wait_for(5s), std::future_status::ready) << c.what;
            EXPECT_EQ(next.get(), c.trailing) << c.what;
        }
        resolved.connection.reset();
        EXPECT_FALSE(host.waitForClientClose(100ms));
        connection->cancel();
        EXPECT_TRUE(host.waitForClientClose()) << c.what;
    }
}

TEST_F(DnsSdIdentityResolverTest, ConnectionNobodyTakesIsClosed) {
    ScriptedIdentityHost host([&](int fd, const DnsSdWorkspaceIdentityResolve& request) {
        ScriptedIdentityHost::write(fd, ScriptedIdentityHost::frame(host.reply(request).jsonData()));
    });
    {
        const auto resolved = resolveAsync(routeTo(host)).get();
        EXPECT_FALSE(host.waitForClientClose(100ms));
    }
    EXPECT_TRUE(host.waitForClientClose());
}

TEST_F(DnsSdIdentityResolverTest, InvalidFrameLengthFailsAtOnce) {
    for (const std::uint32_t length : {0u, 1'048'577u}) {
        ScriptedIdentityHost host([&](int fd, const DnsSdWorkspaceIdentityResolve&) {
            ScriptedIdentityHost::write(fd, {std::uint8_t(length >> 24), std::uint8_t(length >> 16),
                                             std::uint8_t(length >> 8), std::uint8_t(length)});
        });
        const auto error = errorOf<FrameError>(resolveAsync(routeTo(host)));
        EXPECT_EQ(error, FrameError::invalidLength(length));
        EXPECT_TRUE(host.waitForClientClose());
    }
}

TEST_F(DnsSdIdentityResolverTest, RefusedRepliesFailWithTheirStageLine) {
    const struct {
        const char* what;
        std::function<platform::Json(DnsSdWorkspaceIdentity reply)> edit;
        std::string line; // start of the one log line written; empty: none
    } cases[] = {
        {"extra key",
         [](DnsSdWorkspaceIdentity reply) {
             auto json = reply.toJson();
             json["extra"] = nullptr;
             return json;
         },
         ""},
        {"missing key",
         [](DnsSdWorkspaceIdentity reply) {
             auto json = reply.toJson();
             json.erase("nonce");
             return json;
         },
         ""},
        {"wrong nonce",
         [](DnsSdWorkspaceIdentity reply) {
             reply.nonce = "AAAAAAAAAAAAAAAAAAAAAAAA";
             return reply.toJson();
         },
         "BONJOUR_IDENTITY_VALIDATION_FAILED stage=contract request=%R instance_match=true request_match=true "
         "nonce_match=false platform=macos capability_count=2"},
        {"another host address",
         [](DnsSdWorkspaceIdentity reply) {
             reply.host = "127.0.0.2";
             reply.sessionTarget = "bridge-session://127.0.0.2:" + std::to_string(reply.port);
             return reply.toJson();
         },
         "BONJOUR_IDENTITY_VALIDATION_FAILED stage=route_mismatch request=%R connected_host=127.0.0.1 "
         "connected_port=%P advertised_host=127.0.0.2 advertised_port=%P"},
        {"another port",
         [](DnsSdWorkspaceIdentity reply) {
             reply.port = 1;
             reply.sessionTarget = "bridge-session://127.0.0.1:1";
             return reply.toJson();
         },
         "BONJOUR_IDENTITY_VALIDATION_FAILED stage=route_mismatch request=%R connected_host=127.0.0.1 "
         "connected_port=%P advertised_host=127.0.0.1 advertised_port=1"},
    };
    for (const auto& c : cases) {
        log.clear();
        ScriptedIdentityHost host([&](int fd, const DnsSdWorkspaceIdentityResolve& request) {
            const auto json = c.edit(host.reply(request));
            ScriptedIdentityHost::write(fd, ScriptedIdentityHost::frame(bytesOf(json.dump())));
        });
        const auto error = errorOf<DnsSdWorkspaceDiscoveryError>(resolveAsync(routeTo(host)));
        EXPECT_EQ(error, DnsSdWorkspaceDiscoveryError::invalidIdentity()) << c.what;
        EXPECT_TRUE(host.waitForClientClose()) << c.what;
        std::string expected = c.line;
        for (const auto& [token, value] :
             {std::pair<std::string, std::string>{"%R", host.requests().at(0).requestID},
              {"%P", std::to_string(host.port())}}) {
            for (auto at = expected.find(token); at != std::string::npos; at = expected.find(token)) {
                expected.replace(at, token.size(), value);
            }
        }
        EXPECT_EQ(log.messages("bonjour-identity"),
                  expected.empty() ? std::vector<std::string>{} : std::vector<std::string>{expected})
            << c.what;
    }
}

TEST_F(DnsSdIdentityResolverTest, PeerClosingWithoutAReplyIsAConnectionFailure) {
    ScriptedIdentityHost host([](int fd, const DnsSdWorkspaceIdentityResolve&) { ::shutdown(fd, SHUT_WR); });
    const auto error = errorOf<DnsSdWorkspaceDiscoveryError>(resolveAsync(routeTo(host)));
    EXPECT_EQ(error, DnsSdWorkspaceDiscoveryError::connectionFailed("Connection closed before identity resolution."));
    EXPECT_EQ(std::string(error.what()),
              "Bonjour identity resolution failed: Connection closed before identity resolution.");
}

TEST_F(DnsSdIdentityResolverTest, SilentHostTimesOutAtTheClampedDeadline) {
    for (const auto& [timeout, deadline] : {std::pair{10.0, 2500ms}, {0.0, 100ms}, {-1.0, 100ms}}) {
        deadlines = ManualDeadlines();
        ScriptedIdentityHost host([](int, const DnsSdWorkspaceIdentityResolve&) {});
        auto future = resolveAsync(routeTo(host), timeout);
        ASSERT_TRUE(deadlines.waitForCount(1));
        EXPECT_EQ(deadlines.delay(0), deadline);
        ASSERT_TRUE(host.waitForRequest());
        deadlines.fire(0);
        EXPECT_EQ(errorOf<DnsSdWorkspaceDiscoveryError>(std::move(future)), DnsSdWorkspaceDiscoveryError::timeout());
        EXPECT_TRUE(host.waitForClientClose());
    }
}

// ---- Several routes ----

class DnsSdResolveFirstAvailableTest : public DnsSdIdentityResolverTest {
protected:
    // Real deadlines: every route that cannot be reached ends after `timeout` (0.1 s
    // unless a route must answer in time on a loaded machine).
    DnsSdResolvedWorkspaceIdentity resolveFirst(const std::vector<DnsSdWorkspaceService>& services,
                                                  const platform::TaskCancellation& cancellation =
                                                      platform::TaskCancellation::never(),
                                                  double timeout = 0.1) {
        return DnsSdWorkspaceIdentityResolver(realTimerEnvironment(backend))
            .resolveFirstAvailable(services, clientDevice, timeout, cancellation);
    }

    std::vector<std::string> resolvedNames() const {
        std::vector<std::string> names;
        for (const auto& resolved : backend->resolvedServices()) {
            names.push_back(resolved.name + (resolved.interfaceName ? "@" + *resolved.interfaceName : ""));
        }
        return names;
    }
};

TEST_F(DnsSdResolveFirstAvailableTest, RefusesNoRoutesAndRoutesOfSeveralInstancesBeforeConnecting) {
    for (const auto& services : {std::vector<DnsSdWorkspaceService>{},
                                 std::vector<DnsSdWorkspaceService>{service("A"), service("B", {}, instanceB)}}) {
        try {
            resolveFirst(services);
            ADD_FAILURE();
        } catch (const DnsSdWorkspaceDiscoveryError& error) {
            EXPECT_EQ(error, DnsSdWorkspaceDiscoveryError::invalidService());
        }
    }
    EXPECT_TRUE(backend->resolvedServices().empty());
}

TEST_F(DnsSdResolveFirstAvailableTest, TriesNewestFirstOnceEachAndReportsTheLastError) {
    using std::chrono::seconds;
    using time_point = std::chrono::system_clock::time_point;
    // Only the oldest route leads to a host, which closes without replying.
    ScriptedIdentityHost host([](int fd, const DnsSdWorkspaceIdentityResolve&) { ::shutdown(fd, SHUT_WR); });
    const auto oldest = routeTo(host, "T10");
    const std::vector<DnsSdWorkspaceService> services = {
        service("T10", {}, instanceA, time_point(seconds(10))), service("T30", {}, instanceA, time_point(seconds(30))),
        service("T20a", {}, instanceA, time_point(seconds(20))), service("T20b", {}, instanceA, time_point(seconds(20))),
        service("T30", {}, instanceA, time_point(seconds(30)))};
    (void)oldest;
    try {
        // The one reachable route must reach its host in time on a loaded machine; the
        // three others each wait the whole time out.
        resolveFirst(services, platform::TaskCancellation::never(), 2.0);
        ADD_FAILURE();
    } catch (const DnsSdWorkspaceDiscoveryError& error) {
        EXPECT_EQ(error, DnsSdWorkspaceDiscoveryError::connectionFailed("Connection closed before identity resolution."));
    }
    // The unresolvable routes retry their lookup while they wait: count first sightings.
    auto names = resolvedNames();
    names.erase(std::unique(names.begin(), names.end()), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"T30", "T20a", "T20b", "T10"}));
}

TEST_F(DnsSdResolveFirstAvailableTest, BoundRouteThatDoesNotAnswerFallsBackToTheUnscopedOne) {
    ScriptedIdentityHost host([&](int fd, const DnsSdWorkspaceIdentityResolve& request) {
        ScriptedIdentityHost::write(fd, ScriptedIdentityHost::frame(host.reply(request).jsonData()));
    });
    const auto unbound = routeTo(host, "Desk");
    const auto bound = service("Desk", "en0-absent");
    const auto resolved = resolveFirst({bound}, platform::TaskCancellation::never(), 10.0);
    EXPECT_EQ(resolved.service, unbound);
    EXPECT_EQ(host.requests().size(), 1u);
    EXPECT_EQ(resolved.identity.requestID, host.requests()[0].requestID);
}

TEST_F(DnsSdResolveFirstAvailableTest, CancellationDuringASuccessClosesTheConnection) {
    platform::TaskCancellation cancellation;
    ScriptedIdentityHost host([&](int fd, const DnsSdWorkspaceIdentityResolve& request) {
        cancellation.cancel();
        ScriptedIdentityHost::write(fd, ScriptedIdentityHost::frame(host.reply(request).jsonData()));
    });
    EXPECT_THROW(resolveFirst({routeTo(host)}, cancellation), platform::CancellationError);
    EXPECT_TRUE(host.waitForClientClose());
    // Cancelled before it begins: nothing is tried.
    const auto before = host.requests().size();
    EXPECT_THROW(resolveFirst({routeTo(host)}, cancellation), platform::CancellationError);
    EXPECT_EQ(host.requests().size(), before);
}

} // namespace
} // namespace dns_sd_workspace_identity_resolver_tests
} // namespace quandrel
