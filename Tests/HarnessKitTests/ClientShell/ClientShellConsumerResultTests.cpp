#include "HarnessKitTests/ClientShell/ClientShellTestSupport.hpp"

#include "HarnessKit/ClientShell/ClientShellViewModel.hpp"
#include "HarnessKit/DemoPackage/DemoPackageConsumer.hpp"
#include "HarnessKit/DemoPackage/DemoLaunchpadRealDisplayConsumer.hpp"
#include "HarnessKit/LiveEvidence/DemoLiveSessionHandoffConsumer.hpp"

#include <functional>
#include <gtest/gtest.h>

namespace quandrel {
namespace client_shell_consumer_result_tests {
namespace {

using testing::changedFields;
using testing::shellIdentity;
using Fields = std::set<std::string>;
using Step = std::function<void(ClientShellViewModel&)>;

TEST(ClientShellConsumerResults, AResultRecordsAsItsDocument) {
    // What the overloads must not read is spoiled: the results' own snapshots,
    // the demo readiness and the hand-off document.
    auto demo = DemoPackageConsumer::run();
    demo.snapshot = ClientShellSnapshot();
    demo.readiness.overallStatus = "not read";
    auto launchpad = DemoLaunchpadRealDisplayConsumer::run();
    launchpad.snapshot.realDisplayCapture.reset();
    launchpad.readiness.command = "not read";
    auto handoff = DemoLiveSessionHandoffConsumer::run();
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
        ClientShellViewModel viaResult(shellIdentity());
        ClientShellViewModel direct(shellIdentity());
        const auto before = viaResult.snapshot();
        row.viaResult(viaResult);
        row.direct(direct);
        EXPECT_EQ(viaResult.snapshot(), direct.snapshot()) << row.label;
        EXPECT_EQ(changedFields(before, viaResult.snapshot()), row.changed) << row.label;
    }
}

} // namespace
} // namespace client_shell_consumer_result_tests
} // namespace quandrel
