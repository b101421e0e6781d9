// The support contribution exchange with a scripted mobile peer over the real
// secure channel: the peer reads the Mac's request and answers with frames of its
// own, which reach the service through its receive path.
#include "Platform/Json/Json.hpp"
#include "CoreTests/Support/SupportContributionTestSupport.hpp"
#include "WorkspaceTests/Connectivity/WorkspaceServiceTestSupport.hpp"

#include <gtest/gtest.h>

#include <mutex>

namespace quandrel::testing {
namespace workspace_service_support_report_tests {
namespace {

using Access = WorkspaceServiceTestAccess;
using Result = std::optional<SupportReportContribution>;
using Lifecycle = ActiveConnectionLifecycle;

const WorkspacePeer tablet{"phone-1", "Ana's Tablet", WorkspacePlatform::iPadOS};
const WorkspacePeer androidPhone{"phone-1", "Ana's Phone", WorkspacePlatform::android};
const WorkspacePeer otherMac{"mac-host", "Studio Host", WorkspacePlatform::macOS};
const WorkspacePeer windowsPC{"pc-1", "Office PC", WorkspacePlatform::windows};

// Jobs the service scheduled; the test runs them, so no test waits eight seconds.
struct ScheduledJobs {
    std::mutex lock;
    std::vector<std::pair<double, std::function<void()>>> jobs;

    ScheduledJob schedule(double delay, std::function<void()> job) {
        std::lock_guard guard(lock);
        jobs.emplace_back(delay, std::move(job));
        return {};
    }
    std::vector<double> delays() {
        std::lock_guard guard(lock);
        std::vector<double> out;
        for (const auto& job : jobs) {
            out.push_back(job.first);
        }
        return out;
    }
    void run(std::size_t index) {
        std::function<void()> job;
        {
            std::lock_guard guard(lock);
            job = jobs.at(index).second;
        }
        job();
    }
};

class ServiceSupportReport : public WorkspaceServiceFixture {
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
        dependencies.schedule = [jobs = jobs](double delay, std::function<void()> job) {
            return jobs->schedule(delay, std::move(job));
        };
        service = WorkspaceService::make(
            identity, "Studio", coordinator, trustRegistry, 30, {"workspace.client"}, {}, nullptr, {},
            channelConfiguration("mac-local", 0x22), history, std::move(dependencies));
    }

    void hostWorkspace(const WorkspacePeer& peer = tablet) {
        ASSERT_TRUE(
            coordinator
                ->receiveIncomingRequest(peer, hostEndpoint("mac-local"), "request-1", false, std::nullopt)
                .applied());
        ASSERT_TRUE(coordinator->approveIncomingRequest("request-1").applied());
    }
    void clientWorkspace() {
        ASSERT_TRUE(
            coordinator->beginOutgoingRequest(otherMac, hostEndpoint(), false, std::nullopt, "request-9")
                .applied());
        ASSERT_TRUE(coordinator->observeHostApproval("request-9", "workspace-9", "connection-9").applied());
    }
    // The scripted peer, on the active connection, its frames routed to the service.
    void connectPeer() {
        link = std::make_unique<PeerLink>(peer);
        route(link->connection);
        Access::makeActive(*service, link->connection, Lifecycle::ready);
    }
    SupportWorkspaceIDs ids() const {
        const auto workspace = coordinator->current();
        return {*workspace.requestID, *workspace.hostDeviceID, *workspace.clientDeviceID,
                *workspace.sessionID, *workspace.connectionInstanceID};
    }
    SupportReportContribution contribution(std::string reportID = "report-1",
                                           std::string source = "ipados") const {
        return validContribution(ids(), std::move(reportID), std::move(source));
    }

    void request(std::string reportID = "report-1") {
        service->requestMobileSupportContribution(
            std::move(reportID),
            [recorder = resultsState](Result result) { recorder->add(std::move(result)); });
    }
    // The requests the peer has read, as JSON.
    std::vector<platform::Json> peerRequests(std::size_t count) {
        EXPECT_TRUE(link->peerEvents->payloads.waitForCount(count));
        std::vector<platform::Json> frames;
        for (const auto& payload : link->peerEvents->payloads.values()) {
            frames.push_back(platform::parseJsonObject(payload.text));
        }
        return frames;
    }
    void peerSends(const platform::Json& frame) {
        link->peerConnection->sendPayload(bytesOf(platform::writeJson(frame)));
    }
    void waitForRows(std::string_view event, std::size_t count) {
        EXPECT_TRUE(eventually([&] { return rows("support", event).size() >= count; })) << event;
    }
    std::vector<std::string> messages(std::string_view event) const {
        std::vector<std::string> out;
        for (const auto& row : rows("support", event)) {
            out.push_back(row.message);
        }
        return out;
    }
    std::vector<std::string> reasonCodes() const {
        std::vector<std::string> out;
        for (const auto& row : rows("support", "support_contribution_rejected")) {
            const auto reason = row.details.find("reason_code");
            out.push_back(reason == row.details.end() ? "(end)" : reason->second);
        }
        return out;
    }

    std::shared_ptr<ScheduledJobs> jobs = std::make_shared<ScheduledJobs>();
    HostListener peer{channelConfiguration("phone-1", 0x33)};
    std::unique_ptr<PeerLink> link;
    std::shared_ptr<network_testing::Recorder<Result>> resultsState =
        std::make_shared<network_testing::Recorder<Result>>();
    network_testing::Recorder<Result>& results = *resultsState;
};

TEST_F(ServiceSupportReport, TheMobilePeersContributionEndsTheRequest) {
    hostWorkspace();
    connectPeer();
    request();
    const auto frame = peerRequests(1).front();
    const auto workspace = coordinator->current();
    EXPECT_EQ(frame.at("type"), "support.report.contribution.request");
    EXPECT_EQ(frame.at("protocol_version"), "0.1");
    EXPECT_EQ(frame.at("request_id"), "request-1");
    EXPECT_EQ(frame.at("host_device_id"), "mac-local");
    EXPECT_EQ(frame.at("client_device_id"), "phone-1");
    EXPECT_EQ(frame.at("session_id"), *workspace.sessionID);
    EXPECT_EQ(frame.at("connection_instance_id"), *workspace.connectionInstanceID);
    EXPECT_EQ(frame.at("operation_id"), "report-1");
    EXPECT_EQ(frame.at("report_id"), "report-1");
    EXPECT_EQ(frame.at("expires_in_seconds"), 8);
    EXPECT_NO_THROW(
        SupportReportContributionValidator::validate(SupportReportContributionRequest::fromJson(frame)));
    // The deadline is set just after the send, so the peer may read the frame first.
    ASSERT_TRUE(eventually([&] { return !jobs->delays().empty(); }));
    EXPECT_EQ(jobs->delays(), std::vector<double>{8.0});

    const auto answer = contribution();
    peerSends(answer.toJson());
    ASSERT_TRUE(results.waitForCount(1));
    EXPECT_EQ(results.values().front(), answer);
    waitForRows("support_contribution_sent", 1);
    waitForRows("mobile_contribution_received", 1); // written once the request is resumed
    ASSERT_EQ(messages("mobile_contribution_received"), std::vector<std::string>{"accepted"});
    const auto received = rows("support", "mobile_contribution_received").front();
    EXPECT_EQ(received.details.at("source_platform"), "ipados");
    EXPECT_EQ(received.details.at("event_count"), "1");
    EXPECT_EQ(received.correlationId, "report-1");
    EXPECT_EQ(received.sessionId, *workspace.sessionID);
    EXPECT_TRUE(received.details.contains("diagnostic_run_id"));
    EXPECT_TRUE(rows("support", "support_contribution_rejected").empty());

    jobs->run(0); // the deadline finds nothing left to end
    EXPECT_TRUE(rows("support", "support_contribution_rejected").empty());
}

TEST_F(ServiceSupportReport, RequestsThatCannotBeAskedEndAtOnceWithoutAnEndRow) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* reason;
        const char* peerPlatform;
    };
    const std::vector<Case> cases{
        {"no workspace", [] {}, "workspace_not_active", "none"},
        {"as client", [this] { clientWorkspace(); }, "mac_not_workspace_host", "macos"},
        {"a Mac peer", [this] { hostWorkspace(otherMac); }, "mobile_peer_unavailable", "macos"},
        {"a Windows peer", [this] { hostWorkspace(windowsPC); }, "mobile_peer_unavailable", "windows"},
        {"no connection", [this] { hostWorkspace(); }, "workspace_connection_unavailable", "ipados"},
    };
    for (const auto& c : cases) {
        SetUp();
        c.arrange();
        request("report-1");
        ASSERT_TRUE(resultsState->waitForCount(1)) << c.name;
        EXPECT_EQ(resultsState->values().front(), std::nullopt) << c.name;
        const auto rejected = rows("support", "support_contribution_rejected");
        ASSERT_EQ(rejected.size(), 1u) << c.name;
        EXPECT_EQ(rejected.front().details.at("reason_code"), c.reason) << c.name;
        EXPECT_EQ(rejected.front().details.at("peer_platform"), c.peerPlatform) << c.name;
        EXPECT_EQ(rejected.front().message, "unavailable");
        EXPECT_EQ(rejected.front().correlationId, "report-1");
        EXPECT_FALSE(rejected.front().details.contains("exception_type"));
        EXPECT_TRUE(jobs->delays().empty()) << c.name;
        resultsState = std::make_shared<network_testing::Recorder<Result>>();
        jobs = std::make_shared<ScheduledJobs>();
        log = std::make_shared<DiagnosticLog>(folder.path() / c.name / "quandrel-apple.jsonl");
    }
    // An identifier the owner cannot carry.
    SetUp();
    hostWorkspace();
    connectPeer();
    request("report/1");
    ASSERT_TRUE(resultsState->waitForCount(1));
    EXPECT_EQ(reasonCodes(), std::vector<std::string>{"workspace_owner_unavailable"});
}

TEST_F(ServiceSupportReport, ASecondRequestIsRefusedWhileTheFirstStillGetsItsContribution) {
    hostWorkspace(androidPhone);
    connectPeer();
    request("report-1");
    peerRequests(1);
    request("report-2");
    ASSERT_TRUE(results.waitForCount(1));
    EXPECT_EQ(results.values().front(), std::nullopt);
    EXPECT_EQ(reasonCodes(), (std::vector<std::string>{"support_request_already_pending", "(end)"}));

    const auto answer = contribution("report-1", "android");
    peerSends(answer.toJson());
    ASSERT_TRUE(results.waitForCount(2));
    EXPECT_EQ(results.values().back(), answer);
    waitForRows("support_contribution_sent", 1);
}

TEST_F(ServiceSupportReport, ContributionsOfAnotherReportOrPlatformLeaveTheRequestWaiting) {
    hostWorkspace();
    connectPeer();
    request("report-1");
    peerRequests(1);

    peerSends(contribution("report-2").toJson());
    waitForRows("mobile_contribution_received", 1);
    peerSends(contribution("report-1", "android").toJson()); // not what an iPadOS peer is
    waitForRows("mobile_contribution_received", 2);
    EXPECT_EQ(messages("mobile_contribution_received"), (std::vector<std::string>{"ignored", "rejected"}));
    const auto refused = rows("support", "mobile_contribution_received").back();
    EXPECT_EQ(refused.level, "WARN");
    EXPECT_EQ(refused.details.at("source_platform"), "android");
    EXPECT_EQ(results.values().size(), 0u);

    auto invalid = contribution("report-1");
    invalid.diagnostics.recentLogs = {supportEventLine("peer at 10.0.0.7")};
    peerSends(invalid.toJson()); // refused before it reaches the service's handler
    peerSends(contribution("report-1", "ios").toJson());
    ASSERT_TRUE(results.waitForCount(1));
    EXPECT_EQ(results.values().front()->sourcePlatform, "ios");
}

TEST_F(ServiceSupportReport, TheDeadlineEndsTheRequestAndALateContributionIsIgnored) {
    hostWorkspace();
    connectPeer();
    request("report-1");
    peerRequests(1);
    ASSERT_TRUE(eventually([&] { return jobs->delays().size() == 1; }));
    clock.advance(8.0);
    jobs->run(0);
    ASSERT_TRUE(results.waitForCount(1));
    EXPECT_EQ(results.values().front(), std::nullopt);
    waitForRows("support_contribution_rejected", 2);
    auto reasons = reasonCodes(); // the end row comes from the resumed request, on another thread
    std::sort(reasons.begin(), reasons.end());
    EXPECT_EQ(reasons, (std::vector<std::string>{"(end)", "mobile_response_timeout"}));
    for (const auto& row : rows("support", "support_contribution_rejected")) {
        if (row.details.contains("reason_code")) {
            EXPECT_EQ(row.details.at("workspace_status"), "active"); // of the snapshot the request began with
        }
    }

    clock.advance(0.5);
    peerSends(contribution("report-1").toJson());
    waitForRows("mobile_contribution_received", 1);
    EXPECT_EQ(messages("mobile_contribution_received"), std::vector<std::string>{"ignored"});
    EXPECT_EQ(results.values().size(), 1u);
}

TEST_F(ServiceSupportReport, TheConnectionClosingEndsTheWaitWithOnlyTheEndRow) {
    hostWorkspace();
    connectPeer();
    request("report-1");
    peerRequests(1);
    link->peerConnection->cancel();
    ASSERT_TRUE(results.waitForCount(1));
    EXPECT_EQ(results.values().front(), std::nullopt);
    waitForRows("support_contribution_rejected", 1);
    EXPECT_EQ(reasonCodes(), std::vector<std::string>{"(end)"});
}

TEST_F(ServiceSupportReport, AServiceThatGoesAwayEndsTheWaitingRequestWithNothing) {
    hostWorkspace();
    connectPeer();
    request("report-1");
    peerRequests(1);
    ASSERT_TRUE(eventually([&] { return jobs->delays().size() == 1; }));
    std::weak_ptr<WorkspaceService> released = service;
    service.reset(); // the deadline job holds it only weakly
    ASSERT_TRUE(results.waitForCount(1));
    EXPECT_EQ(results.values().front(), std::nullopt);
    EXPECT_TRUE(eventually([&] { return released.expired(); }));
    jobs->run(0); // finds no service
    EXPECT_EQ(results.values().size(), 1u);
}

TEST_F(ServiceSupportReport, AFailedSendEndsTheRequestWithItsError) {
    hostWorkspace();
    link = std::make_unique<PeerLink>(peer);
    link->connection->cancel(); // the service is not told: its next send fails at once
    Access::makeActive(*service, link->connection, Lifecycle::ready);
    request("report-1");
    ASSERT_TRUE(results.waitForCount(1));
    EXPECT_EQ(results.values().front(), std::nullopt);
    waitForRows("support_contribution_rejected", 2);
    EXPECT_EQ(reasonCodes(), (std::vector<std::string>{"support_request_send_failed", "(end)"}));
    const auto failed = rows("support", "support_contribution_rejected").front();
    EXPECT_NE(failed.details.at("exception_type").find("quandrel::"), std::string::npos);
    EXPECT_TRUE(jobs->delays().empty());
}

TEST_F(ServiceSupportReport, APendingIncidentNoticeGoesToItsHandlerOrNowhere) {
    hostWorkspace();
    connectPeer();
    const auto workspace = ids();
    const SupportIncidentPendingNotice notice{{"support.incident.pending", "0.1", workspace.requestID,
                                               workspace.hostDeviceID, workspace.clientDeviceID,
                                               workspace.sessionID, workspace.connectionInstanceID},
                                              "app.crash",
                                              "2025-03-14T09:20:00Z"};
    peerSends(notice.toJson());                   // no handler: dropped
    peerSends(contribution("report-9").toJson()); // its row shows the notice was handled before it
    waitForRows("mobile_contribution_received", 1);
    network_testing::Recorder<SupportIncidentPendingNotice> notices;
    service->setEventHandlers({}, {}, {}, {}, {}, {}, {}, {},
                              [&](const SupportIncidentPendingNotice& n) { notices.add(n); });
    peerSends(notice.toJson());
    ASSERT_TRUE(notices.waitForCount(1));
    EXPECT_EQ(notices.values(), std::vector<SupportIncidentPendingNotice>{notice});
    service->setEventHandlers({}, {}, {}, {}, {}, {}, {}, {}, {});
}

} // namespace
} // namespace workspace_service_support_report_tests
} // namespace quandrel::testing
