// The whole report: a real workspace service hosting a scripted mobile peer over
// the real secure channel gives its contribution, the real bundle builder merges
// it, and the real support client sends bundle and screenshots to the scripted
// HTTPS service.
#include "Platform/Json/Json.hpp"
#include "App/Support/SupportReportViewModel.hpp"
#include "WorkspaceTests/Support/SupportBundleTestSupport.hpp"
#include "WorkspaceTests/Connectivity/WorkspaceServiceTestSupport.hpp"
#include "SupportServiceTestSupport.hpp"

#include <gtest/gtest.h>

namespace quandrel::testing {
namespace support_report_view_model_end_to_end_tests {
namespace {

namespace fs = std::filesystem;
using Access = WorkspaceServiceTestAccess;
using Step = SupportReportViewModel::Step;
using Outcome = SupportReportViewModel::WindowCapture::Outcome;

const WorkspacePeer tablet{"phone-1", "Ana's Tablet", WorkspacePlatform::iPadOS};

class SupportReportEndToEnd : public WorkspaceServiceFixture {
protected:
    void SetUp() override {
        WorkspaceServiceFixture::SetUp();
        coordinator = std::make_shared<DesktopWorkspaceCoordinator>(
            "mac-local", nullptr, [clock = clockState] { return clock->value; });
        DeviceIdentity identity{"mac-local", std::string(43, 'k') + "=", clock.value};
        WorkspaceServiceDependencies dependencies;
        dependencies.random = randomState;
        dependencies.dnsSd = dnsSd;
        dependencies.now = [clock = clockState] { return clock->value; };
        dependencies.diagnostics = log;
        dependencies.schedule = [](double, std::function<void()>) { return ScheduledJob{}; };
        service = WorkspaceService::make(
            identity, "Studio", coordinator, trustRegistry, 30, {"workspace.client"}, {}, nullptr, {},
            channelConfiguration("mac-local", 0x22), history, std::move(dependencies));
        ASSERT_TRUE(
            coordinator
                ->receiveIncomingRequest(tablet, hostEndpoint("mac-local"), "request-1", false, std::nullopt)
                .applied());
        ASSERT_TRUE(coordinator->approveIncomingRequest("request-1").applied());
        link = std::make_unique<PeerLink>(peer);
        route(link->connection);
        Access::makeActive(*service, link->connection, ActiveConnectionLifecycle::ready);
    }
    void TearDown() override {
        model.reset();
        link.reset();
        WorkspaceServiceFixture::TearDown();
    }

    // Runs the model's jobs until the condition holds.
    bool runUntil(const std::function<bool()>& condition) {
        return eventually([&] {
            executor->runUntilIdle();
            return condition();
        });
    }

    HostListener peer{channelConfiguration("phone-1", 0x33)};
    std::unique_ptr<PeerLink> link;
    SupportClientFixture supportService;
    std::shared_ptr<platform::ManualSerialExecutor> executor =
        std::make_shared<platform::ManualSerialExecutor>();
    std::shared_ptr<SupportReportViewModel> model;
};

TEST_F(SupportReportEndToEnd, ThePeersContributionIsMergedAndTheReportReachesTheService) {
    const fs::path output = folder.path() / "Pending";
    const fs::path screenshots = folder.path() / "runtime" / "Quandrel" / "Support" / "Screenshots";
    std::weak_ptr<WorkspaceService> weakService = service;
    SupportReportViewModel::Environment environment;
    environment.executor = executor;
    environment.client =
        SupportReportViewModel::SubmissionClient::over(std::make_shared<const BetaSupportIssueClient>(
            supportService.cache, supportService.environment()));
    environment.outputRoot = output;
    environment.sessionHistory = history;
    environment.screenshotFolder = screenshots;
    environment.capture = [] {
        return SupportReportViewModel::WindowCapture{Outcome::picture, SupportClientFixture::png(4'000)};
    };
    environment.now = [] { return supportTime(1'741'944'600); };
    SupportReportLaunchContext context;
    context.trigger = "manual";
    context.category = "畫面";
    context.suggestedSummary = "The shared screen froze.";
    model = std::make_shared<SupportReportViewModel>(
        context, coordinator->current(), log,
        [weakService](std::string reportID, SupportReportViewModel::ContributionCompletion completion) {
            if (const auto strong = weakService.lock()) {
                strong->requestMobileSupportContribution(std::move(reportID), std::move(completion));
            } else {
                completion(std::nullopt);
            }
        },
        [this] { return std::optional<DesktopWorkspaceSnapshot>(coordinator->current()); },
        std::move(environment));
    model->setWhatHappened("It stopped after a minute.");
    model->captureApplicationWindow();
    model->captureApplicationWindow();
    ASSERT_EQ(model->screenshotURLs().size(), 2u) << model->errorMessage().value_or("");

    // The peer reads the request and answers for this report and workspace.
    model->prepareReview();
    executor->runUntilIdle();
    ASSERT_TRUE(link->peerEvents->payloads.waitForCount(1));
    const auto request = platform::parseJsonObject(link->peerEvents->payloads.values().front().text);
    EXPECT_EQ(request.at("report_id"), model->reportID());
    const auto workspace = coordinator->current();
    const SupportWorkspaceIDs ids{*workspace.requestID, *workspace.hostDeviceID, *workspace.clientDeviceID,
                                  *workspace.sessionID, *workspace.connectionInstanceID};
    link->peerConnection->sendPayload(
        bytesOf(platform::writeJson(validContribution(ids, model->reportID(), "ipados").toJson())));
    ASSERT_TRUE(runUntil([&] { return !model->isBusy(); }));
    ASSERT_EQ(model->step(), Step::review) << model->errorMessage().value_or("");
    EXPECT_TRUE(model->hasMobileEvidence());
    const auto members = zipMembers(model->bundle()->bundleURL);
    EXPECT_NE(std::find(members.begin(), members.end(), "mobile-events.jsonl"), members.end());

    // Submitted on the pool: bundle and both screenshots uploaded, the report linked.
    supportService.service.queue(
        ScriptedSupportService::Kind::report,
        ScriptedHttpResponse::json(
            201, R"({"support_reference":"SR-2026-0042","status":"received",)"
                 R"("redmine_linked":true,"redmine_issue_url":"https://issues.quandrel.test/7"})"));
    model->submit();
    ASSERT_TRUE(runUntil([&] { return !model->isBusy(); }));
    EXPECT_EQ(model->step(), Step::success) << model->errorMessage().value_or("");
    EXPECT_EQ(model->connectionStatus(), "Support reference: SR-2026-0042");
    EXPECT_EQ(supportService.service.requests(ScriptedSupportService::Kind::put).size(), 3u);
    EXPECT_EQ(supportService.service.requests(ScriptedSupportService::Kind::report).size(), 1u);
    EXPECT_TRUE(fs::is_empty(output));
    EXPECT_TRUE(fs::is_empty(screenshots));
}

} // namespace
} // namespace support_report_view_model_end_to_end_tests
} // namespace quandrel::testing
