// The workspace listener's advertisement meets another machine holding its name,
// between two real daemons on one link (scripts/run-with-avahi --veth --apart):
// this side's end of the link is down while the peer places the name and this
// listener places it too; once the link comes up the peer answers for the name.

#include "DnsSdDaemonTests/DaemonTestSupport.hpp"
#include "Core/Discovery/DnsSdWorkspaceDiscovery.hpp"
#include "WorkspaceTests/Connectivity/WorkspaceServiceTestSupport.hpp"

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quandrel::testing {
namespace listener_name_collision_tests {
namespace {

using namespace std::chrono_literals;
using Availability = ServiceAvailability;

std::string peerNamespace() {
    const char* name = std::getenv("QUANDREL_TEST_PEER_NETNS");
    return name == nullptr ? std::string() : std::string(name);
}

// avahi-publish inside the peer's namespace, on the peer's own daemon.
class PeerPublisher {
public:
    PeerPublisher(const std::string& name, const std::string& type, std::uint16_t port,
                  const std::filesystem::path& output)
        : output_(output) {
        std::vector<std::string> arguments = {"ip", "netns", "exec", peerNamespace()};
        arguments.insert(arguments.end(), {"avahi-publish", "-s", name, type, std::to_string(port)});
        std::vector<char*> argv;
        for (auto& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        std::vector<std::string> variables;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            if (std::string_view(*entry).starts_with("DBUS_SYSTEM_BUS_ADDRESS=")) {
                continue;
            }
            variables.emplace_back(*entry);
        }
        variables.push_back(std::string("DBUS_SYSTEM_BUS_ADDRESS=") +
                            std::getenv("QUANDREL_TEST_PEER_SYSTEM_BUS"));
        std::vector<char*> envp;
        for (auto& variable : variables) {
            envp.push_back(variable.data());
        }
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output_.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        if (::posix_spawnp(&pid_, "ip", &actions, nullptr, argv.data(), envp.data()) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~PeerPublisher() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    // What the tool printed so far.
    std::string output() const {
        std::ifstream in(output_);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    bool waitUntilEstablished() const {
        return pid_ > 0 &&
               eventually([&] { return output().find("Established under name") != std::string::npos; }, 60s);
    }

private:
    std::filesystem::path output_;
    pid_t pid_ = -1;
};

class ListenerNameCollision : public WorkspaceServiceFixture {
protected:
    void SetUp() override {
        WorkspaceServiceFixture::SetUp();
        const char* netns = std::getenv("QUANDREL_TEST_NETNS");
        ASSERT_TRUE(netns != nullptr && std::string_view(netns) == "veth" && !peerNamespace().empty() &&
                    std::getenv("QUANDREL_TEST_PEER_SYSTEM_BUS") != nullptr)
            << "run through scripts/run-with-avahi --veth --apart (ctest does)";
        systemDnsSd = platform::systemDnsSdBackend();
    }
    void TearDown() override {
        runCommand("ip link set qveth0 up");
        WorkspaceServiceFixture::TearDown();
    }

    std::vector<std::string> dnsSdResults() const {
        std::vector<std::string> results;
        for (const auto& row : rows("discovery", "bonjour")) {
            results.push_back(row.message);
        }
        return results;
    }
};

TEST_F(ListenerNameCollision, IsALossUnderItsOwnRowAndTheListenerReturnsUnderTheNextName) {
    makeService("mac-host", {}, {"workspace.client"}, channelConfiguration("mac-host", 0x22));
    service->setHostInterfaceSource(std::make_shared<OneInterface>());
    // Handlers may still run on the listener's queue after the test's body.
    auto availability = std::make_shared<Recorder<Availability>>();
    service->setEventHandlers({}, {}, {}, {}, {}, {},
                              [availability](Availability value) { availability->add(value); }, {}, {});
    const auto name =
        DnsSdWorkspaceDiscoveryContract::serviceInstanceName("Studio", service->discoveryInstanceID());
    const std::string type(DnsSdWorkspaceDiscoveryContract::serviceType);

    // Cut from the peer, both machines hold the name without knowing of each other.
    runCommand("ip link set qveth0 down");
    PeerPublisher peer(name, type, 4000, folder.path() / "peer-publish.log");
    ASSERT_TRUE(peer.waitUntilEstablished()) << peer.output();
    auto ready = std::make_shared<Recorder<std::uint16_t>>();
    service->startListener(0, [ready](std::uint16_t bound) { ready->add(bound); });
    ASSERT_TRUE(ready->waitForCount(1, 60s));
    ASSERT_TRUE(eventually([&] { return dnsSdResults() == std::vector<std::string>{"registered"}; }, 60s));
    EXPECT_EQ(service->availability(), Availability::discoverable);

    // The link comes up: this side probes the name again, the peer answers for it.
    runCommand("ip link set qveth0 up");
    ASSERT_TRUE(eventually(
        [&] {
            return dnsSdResults() ==
                   std::vector<std::string>{"registered", "unknown_registration_change", "registered"};
        },
        60s))
        << ::testing::PrintToString(dnsSdResults());
    const auto changed = rows("discovery", "bonjour")[1];
    EXPECT_EQ(changed.level, "WARN");
    EXPECT_EQ(changed.details.at("reason_code"), "service_registration_change_unknown");
    // Lost, as a withdrawal is, then placed again.
    EXPECT_TRUE(availability->waitUntil(
        [](const std::vector<Availability>& all) {
            const std::vector<Availability> tail = {Availability::discoverable, Availability::localOnly,
                                                    Availability::discoverable};
            return all.size() >= tail.size() && std::equal(tail.begin(), tail.end(), all.end() - 3);
        },
        60s));
    EXPECT_EQ(service->availability(), Availability::discoverable);

    // Both are on the link: the peer under the name, this listener under the next one.
    auto browser = systemDnsSd->makeBrowser(type, "");
    dnssd_testing::BrowseWatcher watcher(browser);
    browser->start(platform::NetworkQueue::make("test.browse"));
    EXPECT_TRUE(watcher.waitFor(name, 60s));
    EXPECT_TRUE(watcher.waitFor(platform::nextCollisionName(name), 60s));
    browser->cancel();
    EXPECT_EQ(peer.output().find("collision"), std::string::npos) << peer.output();
}

} // namespace
} // namespace listener_name_collision_tests
} // namespace quandrel::testing
