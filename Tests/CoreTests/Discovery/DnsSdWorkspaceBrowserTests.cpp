#include "CoreTests/Discovery/DnsSdDiscoveryTestSupport.hpp"

#include "Core/Discovery/DnsSdWorkspaceDiscovery+Browser.hpp"

#include <cerrno>
#include <future>

namespace quandrel {
namespace dns_sd_workspace_browser_tests {
namespace {

using namespace discovery_testing;
using platform::DnsSdBrowserState;
using platform::NetworkError;

// The browser starts right after the browse set its deadline.
void waitUntilStarted(const platform::InMemoryDnsSdBrowser& browser) {
    for (int i = 0; i < 1000 && !browser.isStarted(); ++i) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(browser.isStarted());
}

class DnsSdBrowserTest : public ::testing::Test {
protected:
    // Starts a browse on another thread; returns once its browser runs.
    std::future<DnsSdWorkspaceBrowseResult> startBrowse(double timeout = 5.0) {
        auto future = std::async(std::launch::async, [this, timeout] {
            return DnsSdWorkspaceBrowser(fakeEnvironment(backend, deadlines)).browseWithDiagnostics(timeout);
        });
        EXPECT_TRUE(deadlines.waitForCount(1));
        EXPECT_EQ(backend->browsers().size(), 1u);
        browser = backend->browsers().at(0);
        waitUntilStarted(*browser);
        return future;
    }

    DnsSdWorkspaceBrowseResult finishAtDeadline(std::future<DnsSdWorkspaceBrowseResult>& future) {
        deadlines.fire(0);
        return future.get();
    }

    std::shared_ptr<platform::InMemoryDnsSdBackend> backend = std::make_shared<platform::InMemoryDnsSdBackend>();
    ManualDeadlines deadlines;
    std::shared_ptr<platform::InMemoryDnsSdBrowser> browser;
};

TEST_F(DnsSdBrowserTest, BrowsesTheWorkspaceTypeForTheClampedTime) {
    const struct {
        double timeout;
        std::chrono::milliseconds browsed;
    } cases[] = {{10.0, 5000ms}, {5.0, 5000ms}, {2.5, 2500ms}, {0.0, 100ms}, {-3.0, 100ms}};
    for (const auto& c : cases) {
        backend = std::make_shared<platform::InMemoryDnsSdBackend>();
        deadlines = ManualDeadlines();
        auto future = startBrowse(c.timeout);
        EXPECT_EQ(deadlines.delay(0), c.browsed) << c.timeout;
        EXPECT_EQ(browser->type(), "_quandrl._tcp");
        EXPECT_EQ(browser->domain(), "");
        // An empty network is a success, not an error.
        const auto result = finishAtDeadline(future);
        EXPECT_TRUE(result.services.empty());
        EXPECT_EQ(result.dnsSdResultCount, 0);
        EXPECT_TRUE(browser->isCancelled());
    }
}

TEST_F(DnsSdBrowserTest, ListsValidRoutesByNameThenInterfaceAndCountsEveryResult) {
    auto future = startBrowse();
    browser->report({
        browseResult("beta"),
        browseResult("Mac", {interface("en2"), interface("en0")}),
        browseResult("Broken", {}, bytesOf("\x09txtvers=2")),
        browseResult("Alpha"),
        browseResult("mac", {interface("en10")}),
        browseResult("NoRecord", {}, std::nullopt),
    });
    const auto result = finishAtDeadline(future);
    // "Mac" and "mac" are equal names: their interfaces order them, byte by byte.
    EXPECT_EQ(namesAndInterfaces(result.services),
              (std::vector<std::string>{"Alpha@none", "beta@none", "Mac@en0", "mac@en10", "Mac@en2"}));
    EXPECT_EQ(result.dnsSdResultCount, 6);
    EXPECT_EQ(result.services[0].route.instanceID, instanceA);
}

TEST_F(DnsSdBrowserTest, EachReportReplacesTheListSoAWithdrawnHostIsGone) {
    auto future = startBrowse();
    browser->report({browseResult("Stays"), browseResult("Leaves")});
    browser->report({browseResult("Stays")});
    browser->report({browseResult("Stays")});
    const auto result = finishAtDeadline(future);
    ASSERT_EQ(namesAndInterfaces(result.services), (std::vector<std::string>{"Stays@none"}));
    EXPECT_EQ(result.dnsSdResultCount, 1);
    // Stamped by the latest report that held it (the clock steps once per reading).
    EXPECT_EQ(result.services[0].discoveredAt, std::chrono::system_clock::time_point(std::chrono::seconds(1'000'003)));
}

TEST_F(DnsSdBrowserTest, DenialEndsAtOnceOtherFailuresAreBrowseFailures) {
    const struct {
        DnsSdBrowserState state;
        std::string error; // what the caller catches
    } cases[] = {
        {DnsSdBrowserState::waiting(NetworkError::denied(EPERM)),
         "Local Network access is denied. Enable it in Settings to find nearby computers."},
        {DnsSdBrowserState::failed(NetworkError::posix(EACCES)),
         "Local Network access is denied. Enable it in Settings to find nearby computers."},
        {DnsSdBrowserState::failed(NetworkError::dns(-65570, "Policy denied")),
         "Local Network access is denied. Enable it in Settings to find nearby computers."},
        {DnsSdBrowserState::failed(NetworkError::dns(-26, "Daemon not running")),
         "Bonjour browse failed: Daemon not running"},
        {DnsSdBrowserState::failed(NetworkError::posix(ECONNRESET)),
         "Bonjour browse failed: " + platform::errnoDescription(ECONNRESET)},
    };
    for (const auto& c : cases) {
        backend = std::make_shared<platform::InMemoryDnsSdBackend>();
        deadlines = ManualDeadlines();
        auto future = startBrowse();
        browser->report({browseResult("Alpha")});
        browser->reportState(c.state);
        // No deadline fired: the failure alone ends the browse, with no partial list.
        try {
            future.get();
            ADD_FAILURE() << "no error for " << c.error;
        } catch (const DnsSdWorkspaceDiscoveryError& error) {
            EXPECT_EQ(error.what(), c.error);
        }
        EXPECT_TRUE(browser->isCancelled());
        EXPECT_TRUE(deadlines.isCancelled(0));
    }
}

TEST_F(DnsSdBrowserTest, WaitingForAnotherReasonBrowsesOnAndOutsideCancellationReturnsTheList) {
    auto future = startBrowse();
    browser->report({browseResult("Alpha")});
    browser->reportState(DnsSdBrowserState::waiting(NetworkError::posix(ENETDOWN)));
    EXPECT_EQ(future.wait_for(100ms), std::future_status::timeout);
    browser->reportState(DnsSdBrowserState::cancelled());
    EXPECT_EQ(namesAndInterfaces(future.get().services), (std::vector<std::string>{"Alpha@none"}));
}

TEST_F(DnsSdBrowserTest, CompletesExactlyOnce) {
    auto calls = std::make_shared<std::atomic<int>>(0);
    auto operation = std::make_shared<DnsSdBrowseOperation>(
        1.0, [calls](DnsSdBrowseOperation::Outcome) { calls->fetch_add(1); }, fakeEnvironment(backend, deadlines));
    operation->start();
    ASSERT_TRUE(deadlines.waitForCount(1));
    browser = backend->browsers().at(0);
    waitUntilStarted(*browser);
    browser->reportState(DnsSdBrowserState::failed(NetworkError::dns(-1, "Generic failure")));
    const auto waitForCalls = [&] {
        for (int i = 0; i < 200 && calls->load() == 0; ++i) {
            std::this_thread::sleep_for(5ms);
        }
    };
    waitForCalls();
    // A late deadline, report and cancellation change nothing.
    deadlines.fire(0);
    browser->report({browseResult("Alpha")});
    EXPECT_EQ(calls->load(), 1);
}

TEST(DnsSdBrowseRules, LocalNetworkDenialIsRecognisedOneWay) {
    const struct {
        NetworkError error;
        bool denied;
    } cases[] = {
        {NetworkError::posix(EPERM), true},         {NetworkError::posix(EACCES), true},
        {NetworkError::denied(EACCES), true},       {NetworkError::dns(-65570, "denied"), true},
        {NetworkError::posix(ECONNREFUSED), false}, {NetworkError::dns(-65569, "other"), false},
        {NetworkError::dns(1, "EPERM-like code"), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DnsSdBrowseOperation::isLocalNetworkPermissionDenied(c.error), c.denied) << c.error.what();
    }
}

} // namespace
} // namespace dns_sd_workspace_browser_tests
} // namespace quandrel
