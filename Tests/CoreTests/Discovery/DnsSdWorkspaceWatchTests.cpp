#include "CoreTests/Discovery/DnsSdDiscoveryTestSupport.hpp"

#include "Core/Discovery/DnsSdWorkspaceDiscovery+Watch.hpp"
#include "TestSupport/TestSupport.hpp"

namespace quandrel {
namespace dns_sd_workspace_watch_tests {
namespace {

using namespace discovery_testing;

// Each report of the browser, valid routes only, until the watch stops; none after.
TEST(DnsSdWorkspaceWatch, ReportsEveryChangeUntilStopped) {
    const auto backend = std::make_shared<platform::InMemoryDnsSdBackend>();
    ManualDeadlines deadlines;
    std::mutex mutex;
    std::vector<std::vector<std::string>> reports;
    const auto watch = DnsSdWorkspaceWatch::start(
        [&](std::vector<DnsSdWorkspaceService> services) {
            std::lock_guard guard(mutex);
            reports.push_back(namesAndInterfaces(services));
        },
        fakeEnvironment(backend, deadlines));
    ASSERT_TRUE(testing::eventually([&] {
        const auto browsers = backend->browsers();
        return browsers.size() == 1 && browsers[0]->isStarted();
    }));
    const auto browser = backend->browsers()[0];
    EXPECT_EQ(browser->type(), "_quandrl._tcp");
    const auto count = [&] {
        std::lock_guard guard(mutex);
        return reports.size();
    };

    browser->report({browseResult("Studio", {interface("eth0")}), browseResult("Broken", {}, std::nullopt)});
    ASSERT_TRUE(testing::eventually([&] { return count() == 1; }));
    browser->report({}); // withdrawn
    ASSERT_TRUE(testing::eventually([&] { return count() == 2; }));
    {
        std::lock_guard guard(mutex);
        EXPECT_EQ(reports[0], std::vector<std::string>{"Studio@eth0"});
        EXPECT_TRUE(reports[1].empty());
    }

    watch->stop();
    ASSERT_TRUE(testing::eventually([&] { return browser->isCancelled(); }));
    browser->report({browseResult("Studio", {interface("eth0")})}); // dropped by the cancelled browser
    EXPECT_EQ(count(), 2u);
}

} // namespace
} // namespace dns_sd_workspace_watch_tests
} // namespace quandrel
