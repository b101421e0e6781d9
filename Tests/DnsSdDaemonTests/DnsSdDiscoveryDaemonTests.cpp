// The client's whole road against a real daemon: a workspace host advertises its
// listener, a discovery pass browses and probes it, the identity exchange runs
// over the connection the daemon's address leads to.

#include "DnsSdDaemonTests/DaemonTestSupport.hpp"
#include "Platform/Text/DisplayText.hpp"
#include "CoreTests/Discovery/DnsSdDiscoveryTestSupport.hpp"

#include "Core/Discovery/DnsSdWorkspaceDiscovery+Browser.hpp"
#include "Core/Discovery/DnsSdWorkspaceDiscovery+IdentityResolver.hpp"
#include "Core/Discovery/DnsSdWorkspaceDiscovery+Reachability.hpp"
#include "Workspace/Discovery/Discovery+Nearby.hpp"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <map>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quandrel::dnssd_testing {
namespace {

using discovery_testing::ScriptedIdentityHost;
using platform::DnsSdRegistrationChange;

constexpr const char* hostInstance = "AbCdEfGhIjKlMnOpQrStUv";
constexpr const char* ownInstance = "OwNiNsTaNcEiDeNtIfIeR0";

// A workspace listener's advertisement, placed through the system's DNS-SD.
class ListenerAdvertisement {
public:
    ListenerAdvertisement(std::string_view displayName, std::string_view instanceID, std::uint16_t port)
        : advertisement_(DnsSdWorkspaceAdvertisement::listenerService(displayName, instanceID)) {
        registration_ = platform::systemDnsSdBackend()->makeRegistration(advertisement_, port);
        registration_->setChangeHandler([changes = changes_](const auto& change) { changes->add(change); });
        registration_->start(queue_);
    }
    ~ListenerAdvertisement() { registration_->cancel(); }

    const platform::DnsSdServiceAdvertisement& advertisement() const { return advertisement_; }
    void withdraw() { registration_->cancel(); }

    // The name it was placed under, once the daemon established it.
    std::optional<std::string> waitUntilAdded() const {
        std::optional<std::string> name;
        changes_->waitUntil(
            [&](const auto& values) {
                for (const auto& change : values) {
                    if (change.kind == DnsSdRegistrationChange::Kind::added) {
                        name = change.name;
                    }
                }
                return name.has_value();
            },
            10s);
        return name;
    }

    bool waitUntilRemoved() const {
        return changes_->waitUntil(
            [](const auto& values) {
                return std::any_of(values.begin(), values.end(), [](const auto& change) {
                    return change.kind == DnsSdRegistrationChange::Kind::removed && change.error;
                });
            },
            10s);
    }

private:
    const platform::DnsSdServiceAdvertisement advertisement_;
    std::shared_ptr<platform::NetworkQueue> queue_ = platform::NetworkQueue::make("test.listener");
    std::shared_ptr<platform::DnsSdRegistration> registration_;
    std::shared_ptr<Recorder<DnsSdRegistrationChange>> changes_ = std::make_shared<Recorder<DnsSdRegistrationChange>>();
};

std::vector<std::string> serviceNames(const std::vector<DnsSdWorkspaceService>& services) {
    std::vector<std::string> names;
    for (const auto& service : services) {
        names.push_back(service.serviceName + "@" + service.route.interfaceName());
    }
    return names;
}

using DnsSdDaemon = DaemonTest;

TEST_F(DnsSdDaemon, HostIsBrowsedProbedAndResolvedOverTheConnectionItsAddressLeadsTo) {
    ScriptedIdentityHost host([&](int fd, const DnsSdWorkspaceIdentityResolve& request) {
        ScriptedIdentityHost::write(fd, ScriptedIdentityHost::frame(host.reply(request).jsonData()));
    });
    ListenerAdvertisement listener("Studio Desk", hostInstance, host.port());
    ASSERT_EQ(listener.waitUntilAdded(), "Studio-Desk-AbCdEfGh");
    // This machine's own listener is browsed too, and left out of the pass.
    network_testing::RawListener ownListener;
    ListenerAdvertisement own("This Mac", ownInstance, ownListener.port());
    ASSERT_EQ(own.waitUntilAdded(), "This-Mac-OwNiNsTa");

    // The record comes back byte for byte as the listener advertised it.
    auto rawBrowser = platform::systemDnsSdBackend()->makeBrowser("_quandrl._tcp", "");
    BrowseWatcher watcher(rawBrowser);
    rawBrowser->start(platform::NetworkQueue::make("test.browse"));
    const auto raw = watcher.waitFor("Studio-Desk-AbCdEfGh");
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->txtRecord, listener.advertisement().txtRecord);
    rawBrowser->cancel();

    const auto pass = LanDiscoveryBrowser().discoverWithDiagnostics(1.0, std::string(ownInstance));
    EXPECT_EQ(pass.dnsSdResultCount, 2);
    EXPECT_EQ(pass.remoteCandidateCount, 1);
    EXPECT_EQ(pass.probedRouteCount, 1);
    EXPECT_EQ(pass.unreachableRouteCount, 0);
    // Seen on lo alone: one unbound route, carrying the instance id of its record.
    ASSERT_EQ(serviceNames(pass.services), (std::vector<std::string>{"Studio-Desk-AbCdEfGh@none"}));
    const auto& service = pass.services[0];
    EXPECT_EQ(service.route.instanceID, hostInstance);
    ASSERT_NE(service.route.endpoint.asService(), nullptr);
    EXPECT_EQ(service.route.endpoint.asService()->type, "_quandrl._tcp");
    // The probe's connection closed without a byte; the host read no request from it.
    EXPECT_TRUE(host.requests().empty());

    const auto resolved =
        DnsSdWorkspaceIdentityResolver().resolveFirstAvailable(pass.services, "client-device", 2.0);
    ASSERT_EQ(host.requests().size(), 1u);
    EXPECT_EQ(host.requests()[0].instanceID, hostInstance);
    EXPECT_EQ(resolved.identity.host, "127.0.0.1");
    EXPECT_EQ(resolved.identity.port, host.port());
    EXPECT_EQ(resolved.service, service);
    auto connection = resolved.connection->take();
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(connection->remoteEndpoint(), (platform::HostPortEndpoint{"127.0.0.1", host.port()}));
    EXPECT_EQ(connection->state().kind, platform::ConnectionState::Kind::ready);
    connection->cancel();
    EXPECT_TRUE(host.waitForClientClose());
}

TEST_F(DnsSdDaemon, CollidingHostIsRenamedAndAWithdrawnOneIsNoLongerBrowsed) {
    network_testing::RawListener first;
    network_testing::RawListener second;
    ListenerAdvertisement a("Studio Desk", hostInstance, first.port());
    ASSERT_EQ(a.waitUntilAdded(), "Studio-Desk-AbCdEfGh");
    // Another instance whose id starts alike takes the same name: the daemon renames it.
    ListenerAdvertisement b("Studio Desk", "AbCdEfGhZZZZZZZZZZZZZZ", second.port());
    ASSERT_EQ(b.waitUntilAdded(), "Studio-Desk-AbCdEfGh (2)");

    const DnsSdWorkspaceBrowser browser;
    const auto both = browser.browseWithDiagnostics(1.0);
    EXPECT_EQ(serviceNames(both.services),
              (std::vector<std::string>{"Studio-Desk-AbCdEfGh@none", "Studio-Desk-AbCdEfGh (2)@none"}));
    ASSERT_EQ(both.services.size(), 2u);
    EXPECT_EQ(both.services[1].route.instanceID, "AbCdEfGhZZZZZZZZZZZZZZ");
    EXPECT_EQ(DnsSdWorkspaceDiscoveryContract::userFacingServiceName(both.services[1].serviceName,
                                                                       both.services[1].route.instanceID,
                                                                       "Nearby Windows PC", "Nearby computer"),
              "Studio-Desk");

    // Withdrawn while a browse runs: absent from what it returns.
    auto browse = std::async(std::launch::async, [&browser] { return browser.browseWithDiagnostics(5.0); });
    std::this_thread::sleep_for(1s);
    b.withdraw();
    const auto after = browse.get();
    EXPECT_EQ(serviceNames(after.services), (std::vector<std::string>{"Studio-Desk-AbCdEfGh@none"}));
    EXPECT_EQ(after.dnsSdResultCount, 1);
}

// A service placed with the daemon's own command-line tool, as anyone on the network
// could: any instance name, the workspace record of the given instance id.
class PublishedService {
public:
    PublishedService(const std::string& name, const std::string& instanceID, std::uint16_t port) {
        std::vector<std::string> arguments = {"avahi-publish", "-s", name, "_quandrl._tcp",
                                              std::to_string(port)};
        // The record's entries, each a length byte and its bytes.
        const Bytes record = DnsSdWorkspaceTXTRecord::forInstanceID(instanceID).networkData();
        for (std::size_t at = 0; at < record.size(); at += 1 + record[at]) {
            arguments.emplace_back(record.begin() + static_cast<std::ptrdiff_t>(at + 1),
                                   record.begin() + static_cast<std::ptrdiff_t>(at + 1 + record[at]));
        }
        std::vector<char*> argv;
        for (auto& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        // Its "Established" lines are not the test's; its errors are.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        if (::posix_spawnp(&pid_, "avahi-publish", &actions, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~PublishedService() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

// A lookalike is drawn as the name it imitates, never with characters that hide or
// reorder text; the nearby list tells rows of one shown name apart by their suffix.
TEST_F(DnsSdDaemon, SpoofingNamesAreBrowsedAndShownWithoutTheirHiddenCharacters) {
    struct Case {
        const char* what;
        std::string name; // before the "-" and id prefix the listener adds
        std::string instanceID;
        std::string expected; // as the nearby list draws it
    };
    const std::vector<Case> cases = {
        {"the real one", "Studio", "RealAAAAAAAAAAAAAAAAAA", "Studio"},
        {"zero-width space", "Stu\u200Bdio", "ZwspAAAAAAAAAAAAAAAAAA", "Studio"},
        {"word joiner and byte order mark", "\uFEFFStu\u2060dio", "JoinAAAAAAAAAAAAAAAAAA", "Studio"},
        {"soft hyphen", "Stu\u00ADdio", "ShyAAAAAAAAAAAAAAAAAAA", "Studio"},
        {"tag characters", "Studio\U000E0041\U000E007F", "TagsAAAAAAAAAAAAAAAAAA", "Studio"},
        {"bidi marks", "\u200FStu\u200Edio\u061C", "BidiAAAAAAAAAAAAAAAAAA", "Studio"},
        {"only invisible characters", "\u200B\u2060\uFEFF", "BlankAAAAAAAAAAAAAAAAA",
         "bonjour:BlankAAAAAAAAAAAAAAAAA"},
    };
    network_testing::RawListener listener;
    std::vector<std::unique_ptr<PublishedService>> published;
    auto rawBrowser = platform::systemDnsSdBackend()->makeBrowser("_quandrl._tcp", "");
    BrowseWatcher watcher(rawBrowser);
    rawBrowser->start(platform::NetworkQueue::make("test.browse"));
    for (const Case& c : cases) {
        const std::string serviceName = c.name + "-" + c.instanceID.substr(0, 8);
        published.push_back(std::make_unique<PublishedService>(serviceName, c.instanceID, listener.port()));
        ASSERT_TRUE(published.back()->started()) << c.what;
        ASSERT_TRUE(watcher.waitFor(serviceName)) << c.what << ": never browsed";
    }
    rawBrowser->cancel();

    // Through the browse the nearby list reads, named as the list names its rows.
    const auto browsed = DnsSdWorkspaceBrowser().browseWithDiagnostics(1.0);
    std::map<std::string, std::string> drawn; // instance id: what the row shows
    for (const auto& service : browsed.services) {
        const auto& id = service.route.instanceID;
        drawn[id] =
            platform::displayName(LanDiscoveryBrowser::userFacingServiceName(
                                      service.serviceName, id, "Nearby Windows PC", "Nearby computer"),
                                  "bonjour:" + id);
    }
    for (const Case& c : cases) {
        ASSERT_TRUE(drawn.contains(c.instanceID)) << c.what << ": not in the browse";
        EXPECT_EQ(drawn[c.instanceID], c.expected) << c.what;
    }
}

using DnsSdDaemonKilled = DaemonTest;

TEST_F(DnsSdDaemonKilled, BrowseUnderWayFailsAndTheAdvertisementIsRemoved) {
    network_testing::RawListener socket;
    ListenerAdvertisement listener("Short Lived", hostInstance, socket.port());
    ASSERT_TRUE(listener.waitUntilAdded());

    auto browse = std::async(std::launch::async, [] { return DnsSdWorkspaceBrowser().browseWithDiagnostics(5.0); });
    std::this_thread::sleep_for(500ms);
    const auto killedAt = std::chrono::steady_clock::now();
    killDaemon();

    try {
        browse.get();
        ADD_FAILURE() << "the browse outlived the daemon";
    } catch (const DnsSdWorkspaceDiscoveryError& error) {
        EXPECT_EQ(error.kind, DnsSdWorkspaceDiscoveryError::Case::browserFailed);
        EXPECT_TRUE(std::string_view(error.what()).starts_with("Bonjour browse failed: ")) << error.what();
    }
    // Reported when the daemon went, not at the browse's deadline.
    EXPECT_LT(std::chrono::steady_clock::now() - killedAt, 3s);
    EXPECT_TRUE(listener.waitUntilRemoved());

    // A pass begun without a daemon fails at once the same way, never as a denial.
    try {
        LanDiscoveryBrowser().discoverWithDiagnostics(5.0, std::nullopt);
        ADD_FAILURE() << "a pass without a daemon succeeded";
    } catch (const DnsSdWorkspaceDiscoveryError& error) {
        EXPECT_EQ(error.kind, DnsSdWorkspaceDiscoveryError::Case::browserFailed);
    }
}

} // namespace
} // namespace quandrel::dnssd_testing
