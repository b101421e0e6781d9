#include "DnsSdDaemonTests/DaemonTestSupport.hpp"

#include "Platform/Network/TcpConnection.hpp"

namespace quandrel::dnssd_testing {
namespace {

using platform::DnsSdRegistrationChange;
using platform::DnsSdServiceAdvertisement;
using platform::NetworkQueue;
using platform::systemDnsSdBackend;

constexpr std::string_view serviceType = "_quandrl._tcp";

struct Advertised {
    std::shared_ptr<platform::DnsSdRegistration> registration;
    std::shared_ptr<Recorder<DnsSdRegistrationChange>> changes = std::make_shared<Recorder<DnsSdRegistrationChange>>();

    std::optional<DnsSdRegistrationChange> waitForChange(DnsSdRegistrationChange::Kind kind) const {
        std::optional<DnsSdRegistrationChange> found;
        changes->waitUntil(
            [&](const auto& values) {
                for (const auto& change : values) {
                    if (change.kind == kind) {
                        found = change;
                    }
                }
                return found.has_value();
            },
            10s);
        return found;
    }
};

Advertised advertise(const std::string& name, const Bytes& txt, std::uint16_t port,
                     const std::shared_ptr<NetworkQueue>& queue) {
    Advertised advertised;
    advertised.registration =
        systemDnsSdBackend()->makeRegistration(DnsSdServiceAdvertisement{name, std::string(serviceType), "", txt}, port);
    advertised.registration->setChangeHandler([changes = advertised.changes](const auto& change) { changes->add(change); });
    advertised.registration->start(queue);
    return advertised;
}

std::pair<std::vector<platform::HostPortEndpoint>, std::optional<platform::NetworkError>>
resolveNow(const platform::ServiceEndpoint& service) {
    using Outcome = std::pair<std::vector<platform::HostPortEndpoint>, std::optional<platform::NetworkError>>;
    auto outcome = std::make_shared<Recorder<Outcome>>();
    systemDnsSdBackend()->resolve(service, [outcome](auto addresses, auto error) { outcome->add({addresses, error}); });
    if (!outcome->waitForCount(1, 15s)) {
        ADD_FAILURE() << "the resolve never completed";
        return {};
    }
    return outcome->values().at(0);
}

using AvahiDaemon = DaemonTest;

TEST_F(AvahiDaemon, AdvertisementIsBrowsedWithItsExactRecordResolvedAndWithdrawn) {
    auto queue = NetworkQueue::make("test.dnssd");
    const Bytes txt = txtRecord({"txtvers=1", "protovers=0.1", "role=desktop", "ep=bridge", "sid=AbCdEfGhIjKlMnOpQrStUv"});
    auto advertised = advertise("Studio Desk-AbCdEfGh", txt, 48225, queue);
    const auto added = advertised.waitForChange(DnsSdRegistrationChange::Kind::added);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->name, "Studio Desk-AbCdEfGh");

    auto browser = systemDnsSdBackend()->makeBrowser(std::string(serviceType), "");
    BrowseWatcher watcher(browser);
    browser->start(queue);
    const auto found = watcher.waitFor("Studio Desk-AbCdEfGh");
    ASSERT_TRUE(found);
    EXPECT_EQ(*found->txtRecord, txt); // the bytes as advertised, entries in their order
    ASSERT_NE(found->endpoint.asService(), nullptr);
    EXPECT_EQ(found->endpoint.asService()->type, serviceType);
    EXPECT_FALSE(found->endpoint.asService()->interfaceName);
    ASSERT_EQ(found->interfaces.size(), 1u);
    EXPECT_EQ(found->interfaces[0].name, "lo");
    EXPECT_EQ(found->interfaces[0].type, platform::NetworkInterface::Type::loopback);

    for (const auto& interface : {std::optional<std::string>(), std::optional<std::string>("lo")}) {
        auto service = *found->endpoint.asService();
        service.interfaceName = interface;
        const auto [addresses, error] = resolveNow(service);
        EXPECT_FALSE(error) << error->what();
        EXPECT_EQ(addresses, (std::vector<platform::HostPortEndpoint>{{"127.0.0.1", 48225}}));
    }

    advertised.registration->cancel();
    EXPECT_TRUE(watcher.waitForAbsence("Studio Desk-AbCdEfGh"));
    browser->cancel();
    EXPECT_TRUE(watcher.waitForState(platform::DnsSdBrowserState::Kind::cancelled));
}

TEST_F(AvahiDaemon, TakenNameIsRenamedWithACounter) {
    auto queue = NetworkQueue::make("test.dnssd");
    const Bytes txt = txtRecord({"txtvers=1"});
    std::vector<Advertised> advertised;
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i) {
        advertised.push_back(advertise("Desk", txt, static_cast<std::uint16_t>(40000 + i), queue));
        const auto added = advertised.back().waitForChange(DnsSdRegistrationChange::Kind::added);
        ASSERT_TRUE(added);
        names.push_back(added->name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Desk", "Desk (2)", "Desk (3)"}));

    auto browser = systemDnsSdBackend()->makeBrowser(std::string(serviceType), "");
    BrowseWatcher watcher(browser);
    browser->start(queue);
    EXPECT_TRUE(watcher.waitFor("Desk (3)"));
    const auto [addresses, error] = resolveNow({"Desk (2)", std::string(serviceType), "", std::nullopt});
    EXPECT_EQ(addresses, (std::vector<platform::HostPortEndpoint>{{"127.0.0.1", 40001}}));
    browser->cancel();
}

TEST_F(AvahiDaemon, ConnectionToAServiceEndpointResolvesThroughTheDaemon) {
    platform::useSystemDnsSdForServiceEndpoints();
    network_testing::RawListener listener;
    auto queue = NetworkQueue::make("test.dnssd");
    auto advertised = advertise("Connect Me", txtRecord({"txtvers=1"}), listener.port(), queue);
    ASSERT_TRUE(advertised.waitForChange(DnsSdRegistrationChange::Kind::added));

    auto connection = platform::TcpConnection::make(
        platform::NetworkEndpoint::service("Connect Me", std::string(serviceType), "", "lo"), {}, queue);
    Recorder<platform::ConnectionState> states;
    connection->setStateHandler([&](const auto& state) { states.add(state); });
    connection->start();
    EXPECT_TRUE(listener.accept().get() >= 0);
    EXPECT_TRUE(states.waitUntil([](const auto& values) {
        return network_testing::contains(values, platform::ConnectionState::Kind::ready);
    }));
    EXPECT_EQ(connection->remoteEndpoint(), (platform::HostPortEndpoint{"127.0.0.1", listener.port()}));
    connection->cancel();
    EXPECT_TRUE(states.waitUntil([](const auto& values) {
        return network_testing::contains(values, platform::ConnectionState::Kind::cancelled);
    }));
}

TEST_F(AvahiDaemon, UnknownServiceDoesNotResolve) {
    const auto [addresses, error] = resolveNow({"Nobody Here", std::string(serviceType), "", std::nullopt});
    EXPECT_TRUE(addresses.empty());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, platform::NetworkError::Case::dns);
}

using AvahiDaemonStops = DaemonTest;

TEST_F(AvahiDaemonStops, BrowsesFailAndAdvertisementsAreRemoved) {
    auto queue = NetworkQueue::make("test.dnssd");
    auto advertised = advertise("Short Lived", txtRecord({"txtvers=1"}), 4000, queue);
    ASSERT_TRUE(advertised.waitForChange(DnsSdRegistrationChange::Kind::added));
    auto browser = systemDnsSdBackend()->makeBrowser(std::string(serviceType), "");
    BrowseWatcher watcher(browser);
    browser->start(queue);
    ASSERT_TRUE(watcher.waitFor("Short Lived"));

    stopDaemon();

    ASSERT_TRUE(watcher.waitForState(platform::DnsSdBrowserState::Kind::failed));
    const auto removed = advertised.waitForChange(DnsSdRegistrationChange::Kind::removed);
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->name, "Short Lived");
    EXPECT_TRUE(removed->error);

    // Work begun without a daemon fails at once rather than waiting.
    auto late = systemDnsSdBackend()->makeBrowser(std::string(serviceType), "");
    BrowseWatcher lateWatcher(late);
    late->start(queue);
    ASSERT_TRUE(lateWatcher.waitForState(platform::DnsSdBrowserState::Kind::failed, 2s));
    const auto failure = lateWatcher.states().back().error;
    ASSERT_TRUE(failure);
    EXPECT_FALSE(failure->isDenied());
    const auto [addresses, error] = resolveNow({"Short Lived", std::string(serviceType), "", std::nullopt});
    EXPECT_TRUE(addresses.empty());
    EXPECT_TRUE(error);
}

} // namespace
} // namespace quandrel::dnssd_testing
