// Nearby computers and workspace requests, with the browser and the resolver
// replaced by doubles: the search, the grouping of a host's routes, the
// resolution, the direct request, the retry, their rows and their notices.

#include "AppModelTestSupport.hpp"
#include "Platform/Files/Files.hpp"
#include "Core/Discovery/DnsSdWorkspaceDiscovery+IdentityResolver.hpp"
#include "App/Text/Strings.hpp"

namespace quandrel::testing {
namespace app_model_nearby_tests {
namespace {

using Access = AppModelTestAccess;
using Clock = std::chrono::system_clock;
using Error = DnsSdWorkspaceDiscoveryError;

constexpr const char* hostA = "AbCdEfGhIjKlMnOpQrStUv";
constexpr const char* hostB = "BbCdEfGhIjKlMnOpQrStUv";
constexpr const char* hostC = "CbCdEfGhIjKlMnOpQrStUv";

// One browsed route of a host; `second` orders the discovery times.
DnsSdWorkspaceService route(std::string instance, std::string name, std::optional<std::string> interfaceName,
                            int second) {
    auto endpoint = platform::NetworkEndpoint::service(name + "-" + instance.substr(0, 8), "_quandrl._tcp",
                                                       "local", std::move(interfaceName));
    return {{std::move(endpoint), std::move(instance)},
            std::move(name),
            Clock::time_point(std::chrono::seconds(1'700'000'000 + second))};
}

// An identity a host on 192.0.2.20 gives for the route; the kept connection as given.
DnsSdResolvedWorkspaceIdentity identityOf(const DnsSdWorkspaceService& service, std::string hostDeviceID,
                                          std::shared_ptr<platform::TcpConnection> kept = nullptr) {
    const auto request = DnsSdWorkspaceIdentityResolve::make("request-1", "client", service.route.instanceID,
                                                             "NoNcEnOnCeNoNcEnOnCeNoNc");
    auto identity = DnsSdWorkspaceIdentity::make(request, std::move(hostDeviceID), "Studio", "macos",
                                                 {"workspace.host"}, "192.0.2.20", 48225);
    return DnsSdResolvedWorkspaceIdentity(
        service, std::move(identity), Clock::now(),
        std::make_shared<DnsSdWorkspaceResolvedConnection>(std::move(kept)));
}

// A row's details without what the log adds to every row.
DiagnosticDetails own(DiagnosticDetails details) {
    for (const char* key : {"app_version", "process_id", "thread_id"}) {
        details.erase(key);
    }
    return details;
}

std::vector<std::string> namesOf(const std::vector<DnsSdWorkspaceService>& services) {
    std::vector<std::string> names;
    for (const auto& service : services) {
        names.push_back(service.serviceName + "@" + service.route.interfaceName());
    }
    return names;
}

class AppModelNearby : public AppModelFixture {
protected:
    explicit AppModelNearby(bool withService = true) : withService_(withService) {}

    void SetUp() override {
        AppModelFixture::SetUp();
        if (!withService_) {
            // The identity cannot be stored: the model starts without a service.
            platform::writeFileAtomically(folder.path() / "identity", bytesOf("not a folder"));
        }
        // Jobs for the global pool wait until the test runs them.
        dispatchGlobal = [jobs = jobs](platform::QualityOfService, platform::DispatchWork work) {
            std::lock_guard guard(jobs->mutex);
            jobs->queued.push_back(std::move(work));
        };
        discover = [this](double timeout, const std::optional<std::string>& excluding) {
            std::lock_guard guard(mutex);
            browses.emplace_back(timeout, excluding);
            if (browseError) {
                throw *browseError;
            }
            return browseResult;
        };
        resolve = [this](const std::vector<DnsSdWorkspaceService>& routes, const std::string& clientID,
                         double timeout) {
            std::lock_guard guard(mutex);
            resolves.push_back({routes, clientID, timeout});
            if (resolveFails) {
                resolveFails();
            }
            if (!resolved) {
                throw Error::timeout();
            }
            return *resolved;
        };
        makeModel();
        executor->runUntilIdle();
        std::lock_guard guard(jobs->mutex);
        jobs->queued.clear(); // the listener is not started
    }

    // Runs the queued pool jobs, then what they hopped back with.
    void runJobs() {
        for (;;) {
            executor->runUntilIdle();
            std::vector<platform::DispatchWork> work;
            {
                std::lock_guard guard(jobs->mutex);
                work.swap(jobs->queued);
            }
            if (work.empty()) {
                return;
            }
            for (auto& job : work) {
                job();
            }
        }
    }
    template <class Body> void act(Body body) {
        on([&] { body(*model); });
        runJobs();
    }
    std::string ownInstance() { return service()->discoveryInstanceID(); }
    std::string ownDeviceID() {
        return on([&] { return model->identity()->deviceID; });
    }

    struct Jobs {
        std::mutex mutex;
        std::vector<platform::DispatchWork> queued;
    };
    struct Resolve {
        std::vector<DnsSdWorkspaceService> routes;
        std::string clientID;
        double timeout;
    };
    std::shared_ptr<Jobs> jobs = std::make_shared<Jobs>();
    std::mutex mutex;
    LanDiscoveryResult browseResult;
    std::optional<Error> browseError;
    std::optional<DnsSdResolvedWorkspaceIdentity> resolved;
    std::function<void()> resolveFails; // throws what the resolution ends with
    std::vector<std::pair<double, std::optional<std::string>>> browses;
    std::vector<Resolve> resolves;

private:
    bool withService_;
};

TEST_F(AppModelNearby, AHostIsListedOnceAsItsLatestRouteAndARequestHandsOnAllItsRoutes) {
    // Host A on three routes, the latest in the middle; B and C differ only in case.
    const auto a1 = route(hostA, "Studio", "eth1", 1);
    const auto a2 = route(hostA, "Studio", "eth0", 5);
    const auto a3 = route(hostA, "Studio", std::nullopt, 5); // as late, browsed later: not chosen
    const auto b = route(hostB, "desk", "eth1", 2);
    const auto c = route(hostC, "Desk", "eth0", 3);
    browseResult = {{a1, c, a2, b, a3}, 7, 6, 6, 1};
    on([&] { Access::setNearby(*model, {}, {}); });
    act([](AppModel& m) { m.findNearbyComputers(); });

    ASSERT_EQ(browses.size(), 1u);
    EXPECT_EQ(browses[0], std::make_pair(5.0, std::optional(ownInstance())));
    on([&] {
        EXPECT_TRUE(model->hasPerformedNearbySearch());
        EXPECT_FALSE(model->isSearching());
        const auto names = namesOf(model->nearbyDnsSdServices());
        ASSERT_EQ(names.size(), 3u);
        // Case-only differences sort side by side, in either order.
        EXPECT_TRUE((names[0] == "desk@eth1" && names[1] == "Desk@eth0") ||
                    (names[0] == "Desk@eth0" && names[1] == "desk@eth1"));
        EXPECT_EQ(names[2], "Studio@eth0");
        EXPECT_EQ(Access::nearbyRoutes(*model).at(hostA), (std::vector{a1, a2, a3}));
    });
    const auto started = rows("discovery", "browse_started");
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(own(started[0].details),
              (DiagnosticDetails{{"reason_code", "user_requested"}, {"local_instance_id_present", "true"}}));
    const auto completed = rows("discovery", "browse_completed");
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(completed[0].message, "snapshot_replaced");
    EXPECT_EQ(completed[0].sessionId, "none");
    EXPECT_EQ(own(completed[0].details),
              (DiagnosticDetails{{"reason_code", "bounded_browse_completed"},
                                 {"bonjour_result_count", "7"},
                                 {"remote_candidate_count", "6"},
                                 {"probed_route_count", "6"},
                                 {"unreachable_route_count", "1"},
                                 {"reachable_route_count", "5"},
                                 {"visible_host_count", "3"},
                                 {"reachable_interfaces", "eth0,eth0,eth1,eth1"}}));

    // Every route of A, in browse order, with this computer's device id; nobody answers.
    act([](AppModel& m) { m.requestWorkspace(std::string("bonjour:") + hostA, std::nullopt); });
    ASSERT_EQ(resolves.size(), 1u);
    EXPECT_EQ(resolves[0].routes, (std::vector{a1, a2, a3}));
    EXPECT_EQ(resolves[0].clientID, ownDeviceID());
    EXPECT_EQ(resolves[0].timeout, 2.0);
    on([&] {
        // Nobody answering is not a doubt about who it is: A is unreachable, and its row goes.
        EXPECT_FALSE(model->notice());
        ASSERT_TRUE(model->requestOutcome());
        EXPECT_EQ(model->requestOutcome()->title, "Could not reach \u2068Studio\u2069");
        EXPECT_EQ(model->requestOutcome()->detail, Strings::outcomeHostUnreachableDetail());
        EXPECT_EQ(model->requestOutcome()->peerDeviceID, std::string("bonjour:") + hostA);
        EXPECT_FALSE(model->isSearching());
        EXPECT_EQ(namesOf(model->nearbyDnsSdServices()).size(), 2u);
        EXPECT_FALSE(Access::nearbyRoutes(*model).contains(hostA));
    });
    const auto failed = rows("discovery", "resolve_failed");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].message, "host_unreachable");
    EXPECT_EQ(failed[0].details.at("reason_code"), "host_unreachable");
}

// Refused, unrouted, closed or silent is "could not reach"; an answer that fails its
// checks, or one that cannot make a desktop, keeps the safety notice.
TEST_F(AppModelNearby, OnlyAnAnswerThatFailsItsChecksIsToldAsUnsafe) {
    const auto a = route(hostA, "Studio", "eth0", 1);
    struct Case {
        const char* what;
        std::function<void()> fail;
        bool unreachable;
    };
    const std::vector<Case> cases = {
        {"refused", [] { throw Error::connectionFailed("Connection refused"); }, true},
        {"unrouted", [] { throw Error::connectionFailed("No route to host"); }, true},
        {"closed before the reply", [] { throw Error::connectionFailed("Connection closed."); }, true},
        {"silent until the deadline", [] { throw Error::timeout(); }, true},
        {"an identity that does not match", [] { throw Error::invalidIdentity(); }, false},
        {"a reply that is not an identity", [] { throw std::invalid_argument("bad frame"); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        resolveFails = c.fail;
        act([&](AppModel& m) {
            Access::publishNotice(m, std::nullopt);
            Access::setRequestOutcome(m, std::nullopt);
            Access::setNearby(m, {}, {a});
            m.requestWorkspace(std::string("bonjour:") + hostA, std::nullopt);
        });
        on([&] {
            EXPECT_FALSE(model->isSearching());
            if (c.unreachable) {
                EXPECT_FALSE(model->notice());
                ASSERT_TRUE(model->requestOutcome());
                EXPECT_EQ(model->requestOutcome()->statusTitle, Strings::outcomeHostUnreachableStatus());
                EXPECT_TRUE(model->nearbyDnsSdServices().empty());
            } else {
                EXPECT_EQ(model->notice(), Strings::noticeDeviceConfirmationFailed());
                EXPECT_FALSE(model->requestOutcome());
                EXPECT_EQ(model->nearbyDnsSdServices(), std::vector{a});
            }
        });
    }
}

TEST_F(AppModelNearby, ASearchWhileAnotherRunsChangesNothingAndWritesNoRow) {
    on([&] {
        model->findNearbyComputers();
        model->findNearbyComputers();
        EXPECT_TRUE(model->isSearching());
    });
    EXPECT_EQ(rows("discovery", "browse_started").size(), 1u);
    runJobs();
    EXPECT_EQ(browses.size(), 1u);
    // Nor while a resolution runs.
    resolved = identityOf(route(hostA, "Studio", std::nullopt, 1), "host-a");
    on([&] {
        Access::setNearby(*model, {}, {route(hostA, "Studio", std::nullopt, 1)});
        model->requestWorkspace(std::string("bonjour:") + hostA, std::nullopt);
        model->findNearbyComputers();
    });
    EXPECT_EQ(rows("discovery", "browse_started").size(), 1u);
}

// A search opened again lists nothing until its own results, and a host it lists
// is asked at once; a row kept from the first search would take a click and drop it.
TEST_F(AppModelNearby, ASearchOpenedAgainOffersOnlyItsOwnResultsAndTheyAreAsked) {
    const auto a = route(hostA, "Studio", "eth0", 1);
    browseResult = {{a}, 1, 1, 1, 0};
    act([](AppModel& m) { m.findNearbyComputers(); });
    on([&] { EXPECT_EQ(namesOf(model->nearbyDnsSdServices()), std::vector<std::string>{"Studio@eth0"}); });

    on([&] {
        model->findNearbyComputers();
        EXPECT_TRUE(model->isSearching());
        EXPECT_TRUE(model->nearbyDnsSdServices().empty());
        EXPECT_TRUE(Access::nearbyRoutes(*model).empty());
    });
    runJobs();
    act([](AppModel& m) { m.requestWorkspace(std::string("bonjour:") + hostA, std::nullopt); });
    ASSERT_EQ(browses.size(), 2u);
    ASSERT_EQ(resolves.size(), 1u);
    EXPECT_EQ(resolves[0].routes, std::vector{a});
}

TEST_F(AppModelNearby, ASearchWhoseModelWentEndsWithoutBrowsing) {
    on([&] { model->findNearbyComputers(); });
    release(); // the model and its service go while the search waits for the pool
    runJobs();
    EXPECT_TRUE(browses.empty());
}

TEST_F(AppModelNearby, ABrowseFailureEmptiesListsAndRoutesAndNamesItsCause) {
    struct Case {
        Error error;
        std::string reason;
        std::string notice;
    };
    const std::vector<Case> cases = {
        {Error::localNetworkDenied(), "local_network_denied", Strings::noticeLocalNetworkDenied()},
        {Error::browserFailed("daemon gone"), "bonjour_browse_failed", Strings::noticeBrowseFailed()},
    };
    for (const auto& c : cases) {
        browseResult = {{route(hostA, "Studio", "eth0", 1)}, 1, 1, 1, 0};
        browseError.reset();
        act([](AppModel& m) { m.findNearbyComputers(); });
        on([&] { Access::setNearby(*model, {NearbyDesktop{}}, model->nearbyDnsSdServices()); });
        browseError = c.error;
        act([](AppModel& m) { m.findNearbyComputers(); });
        on([&] {
            EXPECT_TRUE(model->nearbyDesktops().empty());
            EXPECT_TRUE(model->nearbyDnsSdServices().empty());
            EXPECT_TRUE(Access::nearbyRoutes(*model).empty());
            EXPECT_FALSE(model->isSearching());
            EXPECT_EQ(model->notice(), c.notice);
        });
        const auto failed = rows("discovery", "browse_failed");
        ASSERT_FALSE(failed.empty());
        EXPECT_EQ(failed.back().level, "ERROR");
        EXPECT_EQ(failed.back().message, "retry_available");
        EXPECT_EQ(failed.back().details.at("reason_code"), c.reason);
        EXPECT_TRUE(failed.back().details.contains("exception_type")) << c.reason; // the error is attached
    }
}

TEST_F(AppModelNearby, AResolvedHostReplacesTheListsAndOnlyThisComputersOwnIdentityIsRefused) {
    const auto a = route(hostA, "Studio", "eth0", 1);
    // This computer answering on its own listener.
    resolved = identityOf(a, ownDeviceID());
    on([&] { Access::setNearby(*model, {}, {a}); });
    act([&](AppModel& m) { m.requestWorkspace(std::string("bonjour:") + hostA, std::nullopt); });
    on([&] {
        EXPECT_EQ(model->notice(), Strings::noticeDeviceConfirmationFailed());
        EXPECT_EQ(model->nearbyDnsSdServices(), std::vector{a});
        EXPECT_TRUE(model->nearbyDesktops().empty());
    });

    // Another host: one desktop, no services; its kept connection is gone, so the
    // request fails without touching the network.
    resolved = identityOf(a, "host-a");
    act([&](AppModel& m) {
        Access::publishNotice(m, std::nullopt);
        m.requestWorkspace(std::string("bonjour:") + hostA, WorkspaceEntryIntent::screenShare);
    });
    on([&] {
        ASSERT_EQ(model->nearbyDesktops().size(), 1u);
        EXPECT_EQ(model->nearbyDesktops()[0].id, "host-a");
        EXPECT_EQ(model->nearbyDesktops()[0].discoveryInstanceID, hostA);
        EXPECT_TRUE(model->nearbyDnsSdServices().empty());
        EXPECT_TRUE(Access::nearbyRoutes(*model).empty());
        EXPECT_FALSE(model->isSearching());
        EXPECT_EQ(model->notice(), Strings::noticeWorkspaceRequestFailed());
    });
}

TEST_F(AppModelNearby, BusyReadsAsBusyOnlyOnTheDirectPath) {
    // Another request holds the coordinator.
    on([&] {
        ASSERT_TRUE(
            model->coordinator()
                ->beginOutgoingRequest(WorkspacePeer("other", "Other", WorkspacePlatform::macOS),
                                       hostEndpoint("other"), true, std::nullopt)
                .applied());
    });
    NearbyDesktop direct;
    direct.id = "host-d";
    direct.displayName = "Desk";
    direct.endpointKind = "bridge_session";
    direct.sessionTarget = "bridge-session://127.0.0.1:9";
    direct.framing = "tcp.length-prefixed-json";
    direct.capabilities = {"workspace.host"};
    on([&] {
        Access::setNearby(*model, {direct}, {});
        model->requestWorkspace("host-d", std::nullopt);
        EXPECT_EQ(model->notice(), Strings::noticeWorkspaceBusy());
    });

    // Through a resolution the same refusal is a failed request.
    const auto a = route(hostA, "Studio", std::nullopt, 1);
    auto kept = platform::TcpConnection::make(platform::NetworkEndpoint::hostPort("127.0.0.1", 9),
                                              DnsSdWorkspaceTCPParameters::make(a.route.endpoint),
                                              platform::NetworkQueue::make("test.kept"));
    resolved = identityOf(a, "host-a", kept);
    act([&](AppModel& m) {
        Access::publishNotice(m, std::nullopt);
        Access::setNearby(m, {}, {a});
        m.requestWorkspace(std::string("bonjour:") + hostA, std::nullopt);
    });
    on([&] { EXPECT_EQ(model->notice(), Strings::noticeWorkspaceRequestFailed()); });
}

TEST_F(AppModelNearby, AnUnlistedDnsSdIdentifierFallsBackToTheDesktopsAndOtherwiseDoesNothing) {
    NearbyDesktop listed;
    listed.id = std::string("bonjour:") + hostB; // a desktop that carries the identifier itself
    listed.displayName = "Desk";
    listed.endpointKind = "not a kind"; // refused before any connection
    const auto before = log->events().size();
    act([&](AppModel& m) {
        Access::setNearby(m, {listed}, {route(hostA, "Studio", std::nullopt, 1)});
        m.requestWorkspace(std::string("bonjour:") + hostC, std::nullopt);
    });
    on([&] { EXPECT_FALSE(model->notice()); });
    EXPECT_TRUE(resolves.empty());
    EXPECT_EQ(log->events().size(), before);

    act([&](AppModel& m) { m.requestWorkspace(std::string("bonjour:") + hostB, std::nullopt); });
    EXPECT_TRUE(resolves.empty());
    on([&] { EXPECT_EQ(model->notice(), Strings::noticeWorkspaceRequestFailed()); });
}

TEST_F(AppModelNearby, TheRetrySearchesForTheOriginalComputerAndAsksOnlyItsRoutes) {
    NearbyDesktop original;
    original.id = "host-a";
    original.discoveryInstanceID = hostA;
    NearbyDesktop withoutInstance;
    withoutInstance.id = "host-x";
    const auto outcome = [](std::optional<std::string> peer) {
        return RequestOutcomePresentation{"s", "t", "d", std::move(peer)};
    };
    const auto a1 = route(hostA, "Studio", "eth1", 1);
    const auto a2 = route(hostA, "Studio", "eth0", 2);
    const auto b = route(hostB, "Desk", "eth0", 3);

    struct Case {
        std::string what;
        std::optional<std::string> peer;
        std::optional<std::vector<DnsSdWorkspaceService>> found; // none: the browse fails
        std::optional<Error> error;
        std::optional<std::string> notice;
        std::size_t browses;
    };
    const std::vector<Case> cases = {
        {"no peer: only the panel goes", std::nullopt, {}, {}, std::nullopt, 0},
        {"peer unknown", "host-z", {}, {}, Strings::noticeOriginalComputerMissing(), 0},
        {"peer without instance", "host-x", {}, {}, Strings::noticeOriginalComputerMissing(), 0},
        {"not found again", "host-a", std::vector{b}, {}, Strings::noticeOriginalComputerUnavailable(), 1},
        {"denied", "host-a", {}, Error::localNetworkDenied(), Strings::noticeLocalNetworkDenied(), 1},
        {"browse failed", "host-a", {}, Error::browserFailed("x"), Strings::noticeRetryBrowseFailed(), 1},
        {"found: its routes only",
         "host-a",
         std::vector{a1, b, a2},
         {},
         std::nullopt, // nobody answers: told as unreachable, not as unsafe
         1},
        // A host that never answered is named by its instance.
        {"unreached: its routes only", std::string("bonjour:") + hostA, std::vector{a1, b, a2}, {}, std::nullopt,
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        browses.clear();
        resolves.clear();
        browseError = c.error;
        browseResult = {c.found.value_or(std::vector<DnsSdWorkspaceService>{}), 4, 3, 3, 0};
        act([&](AppModel& m) {
            Access::publishNotice(m, std::nullopt);
            Access::setNearby(m, {original, withoutInstance}, {b});
            Access::setRequestOutcome(m, outcome(c.peer));
            m.retryRequestOutcome();
            EXPECT_FALSE(m.requestOutcome());
        });
        EXPECT_EQ(browses.size(), c.browses);
        on([&] {
            EXPECT_EQ(model->notice(), c.notice);
            EXPECT_FALSE(model->isSearching());
            // A retry, failed or not, leaves the lists as they were.
            EXPECT_EQ(model->nearbyDesktops().size(), 2u);
            EXPECT_EQ(model->nearbyDnsSdServices(), std::vector{b});
        });
    }
    ASSERT_EQ(resolves.size(), 1u);
    EXPECT_EQ(resolves[0].routes, (std::vector{a1, a2}));

    const auto completed = rows("discovery", "retry_completed");
    ASSERT_EQ(completed.size(), 3u);
    EXPECT_EQ(completed[2].message, "original_host_reachable");
    EXPECT_EQ(completed[0].message, "original_host_missing");
    EXPECT_EQ(completed[0].level, "WARNING");
    EXPECT_EQ(own(completed[0].details),
              (DiagnosticDetails{{"reason_code", "selected_instance_not_reachable"},
                                 {"bonjour_result_count", "4"},
                                 {"remote_candidate_count", "3"},
                                 {"probed_route_count", "3"},
                                 {"unreachable_route_count", "0"},
                                 {"matching_route_count", "0"},
                                 {"matching_interfaces", ""}}));
    EXPECT_EQ(completed[1].message, "original_host_reachable");
    EXPECT_EQ(completed[1].level, "INFO");
    EXPECT_EQ(completed[1].details.at("matching_route_count"), "2");
    EXPECT_EQ(completed[1].details.at("matching_interfaces"), "eth0,eth1");
    const auto failed = rows("discovery", "retry_failed");
    ASSERT_EQ(failed.size(), 2u);
    EXPECT_EQ(failed[0].details.at("reason_code"), "local_network_denied");
    EXPECT_EQ(failed[1].details.at("reason_code"), "bonjour_retry_failed");
}

// While the list is shown it follows the browser: a host the watch saw and then lost
// goes; a host that starts again (a new instance, the same name) is listed anew and a
// request asks its routes of now.
TEST_F(AppModelNearby, TheListFollowsHostsThatLeaveAndComeBack) {
    std::mutex reportMutex;
    std::function<void(std::vector<DnsSdWorkspaceService>)> report;
    int watches = 0;
    std::weak_ptr<int> watching;
    // Set before the model exists would do as well: the environment asks at each watch.
    watchNearby = [&](std::function<void(std::vector<DnsSdWorkspaceService>)> r) {
        std::lock_guard guard(reportMutex);
        report = std::move(r);
        ++watches;
        auto held = std::make_shared<int>(watches);
        watching = held;
        return std::shared_ptr<void>(held);
    };
    const auto send = [&](std::vector<DnsSdWorkspaceService> services) {
        decltype(report) to;
        {
            std::lock_guard guard(reportMutex);
            to = report;
        }
        ASSERT_TRUE(to);
        to(std::move(services));
        runJobs();
    };
    constexpr const char* hostA2 = "AzCdEfGhIjKlMnOpQrStUv"; // A started again
    const auto a = route(hostA, "Studio", "eth0", 1);
    const auto b = route(hostB, "Desk", "eth0", 2);
    const auto a2 = route(hostA2, "Studio", "eth0", 9);
    const auto own = route(ownInstance(), "This", "eth0", 3);
    browseResult = {{a, b}, 2, 2, 2, 0};
    act([](AppModel& m) { m.findNearbyComputers(); });
    ASSERT_EQ(watches, 1);
    const auto listed = [&] { return on([&] { return namesOf(model->nearbyDnsSdServices()); }); };

    // A first report without A is no withdrawal: the watch has not seen A yet.
    send({b});
    EXPECT_EQ(listed(), (std::vector<std::string>{"Desk@eth0", "Studio@eth0"}));
    send({a, b, own});
    EXPECT_EQ(listed(), (std::vector<std::string>{"Desk@eth0", "Studio@eth0"})) << "this computer is never listed";
    // A quits: its record is withdrawn.
    send({b});
    EXPECT_EQ(listed(), (std::vector<std::string>{"Desk@eth0"}));
    on([&] { EXPECT_FALSE(Access::nearbyRoutes(*model).contains(hostA)); });
    EXPECT_EQ(rows("discovery", "list_followed").back().message, "host_withdrawn");
    // A starts again on another port: a new instance under the same name.
    send({a2, b});
    EXPECT_EQ(listed(), (std::vector<std::string>{"Desk@eth0", "Studio@eth0"}));
    // Its row asks the new instance; once resolved, the list is replaced and the watch
    // ends with it: a late report changes nothing.
    resolved = identityOf(a2, "host-a");
    act([&](AppModel& m) { m.requestWorkspace(std::string("bonjour:") + hostA2, std::nullopt); });
    ASSERT_EQ(resolves.size(), 1u);
    EXPECT_EQ(resolves[0].routes, std::vector{a2});
    EXPECT_TRUE(watching.expired());
    send({a2, b});
    on([&] { EXPECT_TRUE(model->nearbyDnsSdServices().empty()); });
}

class AppModelNearbyWithoutService : public AppModelNearby {
protected:
    AppModelNearbyWithoutService() : AppModelNearby(false) {}
};

TEST_F(AppModelNearbyWithoutService, BrowsingStillWorksWithoutRowsAndNothingIsRequested) {
    ASSERT_FALSE(service());
    const auto a = route(hostA, "Studio", "eth0", 1);
    browseResult = {{a}, 1, 1, 1, 0};
    resolved = identityOf(a, "host-a");
    NearbyDesktop direct;
    direct.id = "host-d";
    act([&](AppModel& m) { m.findNearbyComputers(); });
    ASSERT_EQ(browses.size(), 1u);
    EXPECT_FALSE(browses[0].second); // nothing to leave out
    act([&](AppModel& m) {
        EXPECT_EQ(m.nearbyDnsSdServices(), std::vector{a});
        m.requestWorkspace(std::string("bonjour:") + hostA, std::nullopt);
        Access::setNearby(m, {direct}, {});
        m.requestWorkspace("host-d", std::nullopt);
        EXPECT_FALSE(m.notice());
        EXPECT_FALSE(m.isSearching());
    });
    EXPECT_TRUE(resolves.empty());
    EXPECT_TRUE(rows("discovery", "browse_started").empty());
    EXPECT_TRUE(rows("discovery", "browse_completed").empty());
}

} // namespace
} // namespace app_model_nearby_tests
} // namespace quandrel::testing
