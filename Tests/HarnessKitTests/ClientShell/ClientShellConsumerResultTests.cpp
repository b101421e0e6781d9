#include "QuandrelHarnessKitTests/ClientShell/ClientShellTestSupport.hpp"

#include "QuandrelHarnessKit/ClientShell/MacClientShellViewModel.hpp"
#include "QuandrelHarnessKit/DemoPackage/MvpDemoPackageConsumer.hpp"
#include "QuandrelHarnessKit/DemoPackage/MvpLaunchpadRealDisplayConsumer.hpp"
#include "QuandrelHarnessKit/LiveEvidence/MvpLiveSessionHandoffConsumer.hpp"

#include <functional>
#include <gtest/gtest.h>

namespace quandrel {
namespace mac_client_shell_consumer_result_tests {
namespace {

using testing::changedFields;
using testing::shellIdentity;
using Fields = std::set<std::string>;
using Step = std::function<void(MacClientShellViewModel&)>;

TEST(MacClientShellConsumerResults, AResultRecordsAsItsDocument) {
    // What the overloads must not read is spoiled: the results' own snapshots,
    // the demo readiness and the hand-off document.
    auto demo = MvpDemoPackageConsumer::run();
    demo.snapshot = MacClientShellSnapshot();
    demo.readiness.overallStatus = "not read";
    auto launchpad = MvpLaunchpadRealDisplayConsumer::run();
    launchpad.snapshot.realDisplayCapture.reset();
    launchpad.readiness.command = "not read";
    auto handoff = MvpLiveSessionHandoffConsumer::run();
    handoff.handoff.lanes.clear();

    const struct {
        const char* label;
        Step viaResult;
        Step direct;
        Fields changed;
    } rows[] = {
        {"dashboard actions",
         [&](auto& m) { m.recordDashboardActions(demo); },
         [&](auto& m) { m.recordDashboardActions(demo.package); },
         {"dashboardActions"}},
        {"pairing endpoint",
         [&](auto& m) { m.recordPairingEndpoint(demo); },
         [&](auto& m) { m.recordPairingEndpoint(demo.package); },
         {"pairingEndpoint"}},
        {"visible lanes",
         [&](auto& m) { m.recordMvpVisibleLanes(demo); },
         [&](auto& m) { m.recordMvpVisibleLanes(demo.package); },
         {"mvpVisibleLanes"}},
        {"real-display capture",
         [&](auto& m) { m.recordRealDisplayCapture(launchpad); },
         [&](auto& m) { m.recordRealDisplayCapture(launchpad.launchpad); },
         {"realDisplayCapture"}},
        {"live display demo",
         [&](auto& m) { m.recordLiveDisplayDemoHandoff(handoff); },
         [&](auto& m) { m.recordLiveDisplayDemoHandoff(handoff.readiness); },
         {"liveDisplayDemo"}},
    };
    for (const auto& row : rows) {
        MacClientShellViewModel viaResult(shellIdentity());
        MacClientShellViewModel direct(shellIdentity());
        const auto before = viaResult.snapshot();
        row.viaResult(viaResult);
        row.direct(direct);
        EXPECT_EQ(viaResult.snapshot(), direct.snapshot()) << row.label;
        EXPECT_EQ(changedFields(before, viaResult.snapshot()), row.changed) << row.label;
    }
}

} // namespace
} // namespace mac_client_shell_consumer_result_tests
} // namespace quandrel
