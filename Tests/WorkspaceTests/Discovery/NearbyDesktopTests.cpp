#include "CoreTests/Discovery/DnsSdDiscoveryTestSupport.hpp"

#include "Workspace/Discovery/Discovery+Nearby.hpp"

#include <cerrno>
#include <functional>
#include <map>

namespace quandrel {
namespace nearby_desktop_tests {
namespace {

using namespace discovery_testing;
using Status = DnsSdWorkspaceReachabilityStatus;
using platform::DnsSdBrowserState;
using platform::NetworkEndpoint;
using platform::NetworkError;
using std::chrono::seconds;
using time_point = std::chrono::system_clock::time_point;

// ---- One discovery pass ----

class LanDiscoveryTest : public ::testing::Test {
protected:
    LanDiscoveryTest() {
        // Every browse sees the scripted reports (or state) as soon as it starts,
        // well within its 0.1 s.
        backend->setBrowserStartHandler([this](const std::shared_ptr<platform::InMemoryDnsSdBrowser>& browser) {
            browser->report(reports);
            if (state) {
                browser->reportState(*state);
            }
        });
    }

    LanDiscoveryBrowser browser() {
        return LanDiscoveryBrowser(
            DnsSdWorkspaceBrowser(realTimerEnvironment(backend)),
            DnsSdWorkspaceReachabilityProbe([this](const NetworkEndpoint& endpoint, double timeout) {
                EXPECT_EQ(timeout, 2.0);
                std::lock_guard lock(mutex);
                const auto name = endpoint.asService()->name;
                probed.push_back(name);
                return answers.contains(name) ? answers.at(name) : Status::unreachable;
            }));
    }

    std::shared_ptr<platform::InMemoryDnsSdBackend> backend = std::make_shared<platform::InMemoryDnsSdBackend>();
    std::vector<platform::DnsSdBrowseResult> reports;
    std::optional<DnsSdBrowserState> state;
    std::map<std::string, Status> answers;
    std::mutex mutex;
    std::vector<std::string> probed;
};

TEST_F(LanDiscoveryTest, DropsOwnInstanceProbesTheRestAndCounts) {
    reports = {browseResult("Own", {}, workspaceTXT(instanceA)), browseResult("Near", {}, workspaceTXT(instanceB)),
               browseResult("Far", {}, workspaceTXT("CbCdEfGhIjKlMnOpQrStUv")),
               browseResult("Broken", {}, bytesOf("\x09txtvers=2"))};
    answers = {{"Near", Status::reachable}};
    const auto result = browser().discoverWithDiagnostics(0.1, std::string(instanceA));
    EXPECT_EQ(result.dnsSdResultCount, 4);
    EXPECT_EQ(result.remoteCandidateCount, 2);
    EXPECT_EQ(result.probedRouteCount, 2);
    EXPECT_EQ(result.unreachableRouteCount, 1);
    ASSERT_EQ(result.services.size(), 1u);
    EXPECT_EQ(result.services[0].serviceName, "Near");
    std::sort(probed.begin(), probed.end());
    // The silent unscoped route is tried twice.
    EXPECT_EQ(probed, (std::vector<std::string>{"Far", "Far", "Near"}));
}

TEST_F(LanDiscoveryTest, OnlyAnExactLocalIdentifierDropsAService) {
    reports = {browseResult("Own", {}, workspaceTXT(instanceA))};
    answers = {{"Own", Status::reachable}};
    const struct {
        std::optional<std::string> local;
        std::int64_t candidates;
    } cases[] = {
        {std::nullopt, 1}, {std::string(), 1}, {std::string("abcdefghijklmnopqrstuv"), 1}, {std::string(instanceA), 0}};
    for (const auto& c : cases) {
        const auto result = browser().discoverWithDiagnostics(0.1, c.local);
        EXPECT_EQ(result.remoteCandidateCount, c.candidates) << c.local.value_or("(none)");
        EXPECT_EQ(static_cast<std::int64_t>(result.services.size()), c.candidates);
        EXPECT_EQ(LanDiscoveryBrowser::isRemoteInstance(instanceA, c.local), c.candidates == 1);
    }
    EXPECT_EQ(browser().discover(0.1, std::nullopt).size(), 1u);
}

TEST_F(LanDiscoveryTest, DenialFailsOnlyWhenNothingAnswered) {
    reports = {browseResult("Denied", {}, workspaceTXT(instanceA)), browseResult("Open", {}, workspaceTXT(instanceB))};
    answers = {{"Denied", Status::localNetworkDenied}, {"Open", Status::reachable}};
    const auto result = browser().discoverWithDiagnostics(0.1, std::nullopt);
    EXPECT_EQ(result.services.size(), 1u);
    EXPECT_EQ(result.unreachableRouteCount, 1);

    answers = {{"Denied", Status::localNetworkDenied}};
    try {
        browser().discoverWithDiagnostics(0.1, std::nullopt);
        ADD_FAILURE() << "no denial";
    } catch (const DnsSdWorkspaceDiscoveryError& error) {
        EXPECT_EQ(error, DnsSdWorkspaceDiscoveryError::localNetworkDenied());
    }
}

TEST_F(LanDiscoveryTest, EmptyNetworkIsAResultAndBrowseFailuresPassThrough) {
    const auto empty = browser().discoverWithDiagnostics(0.1, std::nullopt);
    EXPECT_EQ(empty, LanDiscoveryResult{});
    EXPECT_TRUE(probed.empty());

    state = DnsSdBrowserState::failed(NetworkError::dns(-26, "Daemon not running"));
    try {
        browser().discoverWithDiagnostics(5.0, std::nullopt);
        ADD_FAILURE() << "no failure";
    } catch (const DnsSdWorkspaceDiscoveryError& error) {
        EXPECT_EQ(error, DnsSdWorkspaceDiscoveryError::browserFailed("Daemon not running"));
    }
    EXPECT_TRUE(probed.empty());
}

// ---- Nearby desktop ----

const time_point resolvedAt{seconds(1'700'000'000)};

DnsSdWorkspaceIdentityResolve request() {
    return DnsSdWorkspaceIdentityResolve::make("request-1", "client-device", instanceA, "NoNcEnOnCeNoNcEnOnCeNoNc");
}

DnsSdWorkspaceIdentity reply() {
    auto identity = DnsSdWorkspaceIdentity::make(request(), "host-device", " Studio ", "macos", {}, "192.0.2.20",
                                                   48225);
    identity.capabilities = {"workspace.host", "screen.host"}; // as announced, unsorted
    return identity;
}

DnsSdResolvedWorkspaceIdentity resolved(DnsSdWorkspaceIdentity identity = reply()) {
    return DnsSdResolvedWorkspaceIdentity(service("Studio-AbCdEfGh", "en0"), std::move(identity), resolvedAt,
                                            std::make_shared<DnsSdWorkspaceResolvedConnection>(nullptr));
}

TEST(NearbyDesktop, TakesTheReplyAndItsConnectionHolder) {
    const auto identity = resolved();
    const auto desktop = NearbyDesktop::fromResolved(identity, resolvedAt);
    EXPECT_EQ(desktop.id, "host-device");
    EXPECT_EQ(desktop.displayName, " Studio ");
    EXPECT_EQ(desktop.platform, WorkspacePlatform::macOS);
    EXPECT_EQ(desktop.platformLabel(), "Mac");
    EXPECT_EQ(desktop.host, "192.0.2.20");
    EXPECT_EQ(desktop.port, 48225);
    EXPECT_EQ(desktop.sessionTarget, "bridge-session://192.0.2.20:48225");
    EXPECT_EQ(desktop.endpointKind, "bridge_session");
    EXPECT_EQ(desktop.framing, "tcp.length-prefixed-json");
    EXPECT_EQ(desktop.capabilities, (std::vector<std::string>{"workspace.host", "screen.host"}));
    EXPECT_EQ(desktop.lastSeenAt, resolvedAt);
    EXPECT_EQ(desktop.expiresAt, resolvedAt + seconds(6));
    EXPECT_EQ(desktop.dnsSdRoute, identity.service.route);
    EXPECT_EQ(desktop.dnsSdConnection, identity.connection);
    EXPECT_EQ(desktop.discoveryRequestID, "request-1");
    EXPECT_EQ(desktop.discoveryInstanceID, instanceA);

    // Two desktops from one resolve are equal; a new resolve has another holder.
    EXPECT_EQ(desktop, NearbyDesktop::fromResolved(identity, resolvedAt));
    EXPECT_NE(desktop, NearbyDesktop::fromResolved(resolved(), resolvedAt));
}

TEST(NearbyDesktop, RefusesWhatCannotBeAWorkspaceHost) {
    using Edit = std::function<void(DnsSdWorkspaceIdentity&)>;
    const struct {
        const char* what;
        Edit edit;
        time_point now;
        bool accepted;
    } cases[] = {
        {"windows", [](auto& r) { r.platform = "windows"; }, resolvedAt, true},
        {"ipados", [](auto& r) { r.platform = "ipados"; }, resolvedAt, false},
        {"android", [](auto& r) { r.platform = "android"; }, resolvedAt, false},
        {"unknown platform", [](auto& r) { r.platform = "linux"; }, resolvedAt, false},
        {"port 70000", [](auto& r) { r.port = 70'000; }, resolvedAt, false},
        {"port -1", [](auto& r) { r.port = -1; }, resolvedAt, false},
        {"port 0", [](auto& r) { r.port = 0; }, resolvedAt, true},
        {"host 127.0.0.1", [](auto& r) { r.host = "127.0.0.1"; }, resolvedAt, false},
        {"host localhost", [](auto& r) { r.host = "localhost"; }, resolvedAt, false},
        {"expiry in the past", [](auto&) {}, resolvedAt + seconds(7), false},
        {"expiry equal to now", [](auto&) {}, resolvedAt + seconds(6), false},
        {"expiry one instant later", [](auto&) {}, resolvedAt + seconds(6) - std::chrono::nanoseconds(1), true},
    };
    for (const auto& c : cases) {
        auto identity = reply();
        c.edit(identity);
        const auto from = resolved(identity);
        try {
            const auto desktop = NearbyDesktop::fromResolved(from, c.now);
            EXPECT_TRUE(c.accepted) << c.what;
        } catch (const DnsSdWorkspaceDiscoveryError& error) {
            EXPECT_FALSE(c.accepted) << c.what;
            EXPECT_EQ(error, DnsSdWorkspaceDiscoveryError::invalidIdentity()) << c.what;
        }
    }
}

TEST(NearbyDesktop, PeerAndEndpointAreTrimmedAndRequired) {
    auto desktop = NearbyDesktop::fromResolved(resolved(), resolvedAt);
    const auto peer = desktop.workspacePeer();
    EXPECT_EQ(peer.displayName(), "Studio");
    EXPECT_EQ(desktop.displayName, " Studio ");
    EXPECT_EQ(peer.deviceID(), "host-device");
    EXPECT_EQ(peer.platform(), WorkspacePlatform::macOS);
    const auto endpoint = desktop.workspaceEndpoint();
    EXPECT_EQ(endpoint, WorkspaceEndpointContract("host-device", "bridge_session",
                                                     "bridge-session://192.0.2.20:48225", "tcp.length-prefixed-json",
                                                     {"screen.host", "workspace.host"}));

    desktop.displayName = "   ";
    try {
        (void)desktop.workspacePeer();
        ADD_FAILURE();
    } catch (const WorkspaceContractError& error) {
        EXPECT_EQ(error, WorkspaceContractError::emptyValue("display name"));
    }
    desktop.id = "\n";
    try {
        (void)desktop.workspacePeer();
        ADD_FAILURE();
    } catch (const WorkspaceContractError& error) {
        EXPECT_EQ(error, WorkspaceContractError::emptyValue("device ID"));
    }
}

TEST(NearbyDesktop, PlatformLabels) {
    auto desktop = NearbyDesktop::fromResolved(resolved(), resolvedAt);
    for (const auto& [platform, label] : {std::pair{WorkspacePlatform::windows, "Windows"},
                                          {WorkspacePlatform::macOS, "Mac"},
                                          {WorkspacePlatform::iPadOS, "iPad"},
                                          {WorkspacePlatform::android, "Android"}}) {
        desktop.platform = platform;
        EXPECT_EQ(desktop.platformLabel(), label);
    }
}

} // namespace
} // namespace nearby_desktop_tests
} // namespace quandrel
