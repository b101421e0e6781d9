#include "Workspace/Workspace/DesktopWorkspaceCoordinator.hpp"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace desktop_workspace_coordinator_tests {
namespace {

using namespace quandrel;
using namespace std::chrono_literals;
using Code = WorkspaceTransitionCode;
using Status = DesktopWorkspaceStatus;
using TimePoint = DesktopWorkspaceCoordinator::TimePoint;

namespace {

// Hands out numbered identifiers and records which operation was asked, in order.
class ScriptedIDFactory : public WorkspaceIDFactory {
public:
    std::vector<std::string> calls;
    std::string newRequestID() override { return next("request"); }
    std::string newSessionID() override { return next("workspace"); }
    std::string newConnectionInstanceID() override { return next("connection"); }

private:
    std::string next(const std::string& kind) {
        calls.push_back(kind);
        return kind + "-" + std::to_string(calls.size());
    }
};

const WorkspacePeer client("ipad-7", "Studio iPad", WorkspacePlatform::iPadOS);
const WorkspacePeer remoteHost("pc-3", "Office PC", WorkspacePlatform::windows);

WorkspaceEndpointContract endpointOf(const std::string& host) {
    return WorkspaceEndpointContract(host, "bridge_session", "bridge-session://192.0.2.1:48225",
                                        "tcp.length-prefixed-json", {"workspace.host"});
}

struct Fixture {
    TimePoint now = TimePoint(1'700'000'000s);
    std::shared_ptr<ScriptedIDFactory> ids = std::make_shared<ScriptedIDFactory>();
    DesktopWorkspaceCoordinator coordinator{" mac-local\n", ids, [this] { return now; }};

    TimePoint later() const { return now + 120s; }

    // Host side up to the given point.
    void hostIncoming(bool pairing) {
        ASSERT_TRUE(coordinator
                        .receiveIncomingRequest(client, endpointOf("mac-local"), "req-1", pairing,
                                                WorkspaceEntryIntent::signaturePad)
                        .applied());
        if (pairing) {
            ASSERT_TRUE(coordinator.attachPairingChallenge("123456", later(), "req-1").applied());
        }
    }
    void hostActive() {
        hostIncoming(false);
        ASSERT_TRUE(coordinator.approveIncomingRequest("req-1").applied());
    }
    void hostRecovering() {
        hostActive();
        ASSERT_TRUE(coordinator.markConnectionLost("workspace-1", "connection-2").applied());
    }
    void clientAwaiting() {
        ASSERT_TRUE(
            coordinator.beginOutgoingRequest(remoteHost, endpointOf("pc-3"), true, std::nullopt, "req-9")
                .applied());
    }
};

class CoordinatorTest : public ::testing::Test, public Fixture {};

} // namespace

TEST(DesktopWorkspaceCoordinatorInit, TrimsTheLocalDeviceIDAndRefusesABlankOne) {
    DesktopWorkspaceCoordinator coordinator(" mac-1\t", nullptr);
    EXPECT_EQ(coordinator.current(),
              DesktopWorkspaceSnapshot::idle("mac-1", 0, WorkspaceOutcome::none));
    try {
        DesktopWorkspaceCoordinator blank(" \n", nullptr);
        FAIL() << "blank identifier accepted";
    } catch (const WorkspaceContractError& error) {
        EXPECT_EQ(error, WorkspaceContractError::emptyValue("local device ID"));
        EXPECT_STREQ(error.what(), "A non-empty local device ID is required.");
    }
}

TEST_F(CoordinatorTest, HostRoadWithPairing) {
    auto t = coordinator.receiveIncomingRequest(client, endpointOf("mac-local"), "  req-1\n", true,
                                                WorkspaceEntryIntent::fileTransfer);
    ASSERT_EQ(t.code, Code::applied) << t.message;
    EXPECT_EQ(t.message, "Incoming Workspace request now owns this device.");
    EXPECT_EQ(t.snapshot.status, Status::incoming);
    EXPECT_EQ(t.snapshot.localRole, DesktopWorkspaceRole::host);
    EXPECT_EQ(t.snapshot.requestID, "req-1");
    EXPECT_EQ(t.snapshot.hostDeviceID, "mac-local");
    EXPECT_EQ(t.snapshot.clientDeviceID, "ipad-7");
    EXPECT_EQ(t.snapshot.peer, client);
    EXPECT_EQ(t.snapshot.journeyHint, WorkspaceEntryIntent::fileTransfer);
    ASSERT_TRUE(t.snapshot.lease());
    EXPECT_EQ(t.snapshot.lease()->sessionID, std::nullopt);
    EXPECT_EQ(t.snapshot.stateVersion, 1u);

    t = coordinator.attachPairingChallenge(" 012345\n", later(), "req-1 ");
    ASSERT_EQ(t.code, Code::applied) << t.message;
    EXPECT_EQ(t.snapshot.pairingChallenge, "012345");
    EXPECT_EQ(t.snapshot.pairingExpiresAt, later());
    EXPECT_EQ(t.snapshot.stateVersion, 2u);

    t = coordinator.approveIncomingRequest("req-1");
    ASSERT_EQ(t.code, Code::applied) << t.message;
    EXPECT_EQ(ids->calls, (std::vector<std::string>{"workspace", "connection"}));
    EXPECT_EQ(t.snapshot.status, Status::awaitingClientConfirmation);
    EXPECT_EQ(t.snapshot.sessionID, "workspace-1");
    EXPECT_EQ(t.snapshot.connectionInstanceID, "connection-2");
    EXPECT_TRUE(t.snapshot.hostApproved);
    EXPECT_FALSE(t.snapshot.clientConfirmed);
    EXPECT_EQ(t.snapshot.stateVersion, 3u);

    t = coordinator.observeClientConfirmation("req-1");
    ASSERT_EQ(t.code, Code::applied) << t.message;
    EXPECT_EQ(t.message, "The Client confirmation activated this Workspace.");
    EXPECT_EQ(t.snapshot.status, Status::active);
    EXPECT_TRUE(t.snapshot.clientConfirmed);

    t = coordinator.markConnectionLost("workspace-1", "connection-2");
    ASSERT_EQ(t.code, Code::applied) << t.message;
    EXPECT_EQ(t.snapshot.status, Status::recovering);

    t = coordinator.resumeConnection("workspace-1", "connection-2", " connection-9 ");
    ASSERT_EQ(t.code, Code::applied) << t.message;
    EXPECT_EQ(t.snapshot.status, Status::active);
    EXPECT_EQ(t.snapshot.connectionInstanceID, "connection-9");
    EXPECT_EQ(t.snapshot.lastOutcome, WorkspaceOutcome::none);

    t = coordinator.endWorkspace("workspace-1", "connection-9");
    ASSERT_EQ(t.code, Code::applied) << t.message;
    EXPECT_EQ(t.snapshot, DesktopWorkspaceSnapshot::idle("mac-local", 7, WorkspaceOutcome::ended));
    EXPECT_EQ(coordinator.current(), t.snapshot);
}

TEST_F(CoordinatorTest, HostApprovalWithoutPairingActivatesAtOnce) {
    hostIncoming(false);
    const auto t = coordinator.approveIncomingRequest("req-1");
    ASSERT_EQ(t.code, Code::applied) << t.message;
    EXPECT_EQ(t.snapshot.status, Status::active);
    EXPECT_TRUE(t.snapshot.clientConfirmed);
    EXPECT_EQ(t.snapshot.sessionID, "workspace-1");
    EXPECT_EQ(t.snapshot.connectionInstanceID, "connection-2");
    EXPECT_EQ(t.snapshot.stateVersion, 2u);
}

TEST_F(CoordinatorTest, ClientRoadWithPairing) {
    auto t = coordinator.beginOutgoingRequest(remoteHost, endpointOf("pc-3"), false,
                                              WorkspaceEntryIntent::screenShare);
    ASSERT_EQ(t.code, Code::applied) << t.message;
    EXPECT_EQ(ids->calls, (std::vector<std::string>{"request"}));
    EXPECT_EQ(t.snapshot.requestID, "request-1");
    EXPECT_EQ(t.snapshot.status, Status::awaitingHostApproval);
    EXPECT_EQ(t.snapshot.localRole, DesktopWorkspaceRole::client);
    EXPECT_EQ(t.snapshot.hostDeviceID, "pc-3");
    EXPECT_EQ(t.snapshot.clientDeviceID, "mac-local");

    // A host's pending state can switch pairing on (with its challenge) and off again.
    t = coordinator.observeHostPending("request-1", true, "\t654321 ", later());
    ASSERT_EQ(t.code, Code::applied) << t.message;
    EXPECT_TRUE(t.snapshot.requiresPairing);
    EXPECT_EQ(t.snapshot.pairingChallenge, "654321");
    t = coordinator.observeHostPending("request-1", false, std::nullopt, std::nullopt);
    ASSERT_EQ(t.code, Code::applied) << t.message;
    EXPECT_FALSE(t.snapshot.requiresPairing);
    EXPECT_EQ(t.snapshot.pairingChallenge, std::nullopt);
    t = coordinator.observeHostPending("request-1", true, "654321", later());
    ASSERT_EQ(t.code, Code::applied) << t.message;

    t = coordinator.observeHostApproval("request-1", " workspace-a", "connection-b\n");
    ASSERT_EQ(t.code, Code::applied) << t.message;
    EXPECT_EQ(t.snapshot.status, Status::awaitingClientConfirmation);
    EXPECT_EQ(t.snapshot.sessionID, "workspace-a");
    EXPECT_EQ(t.snapshot.connectionInstanceID, "connection-b");

    t = coordinator.confirmPairingAsClient("request-1");
    ASSERT_EQ(t.code, Code::applied) << t.message;
    EXPECT_EQ(t.snapshot.status, Status::awaitingHostActivation);

    t = coordinator.observeHostActivation("request-1", "workspace-a", "connection-b");
    ASSERT_EQ(t.code, Code::applied) << t.message;
    EXPECT_EQ(t.message, "The Host committed trust and activated this Workspace.");
    EXPECT_EQ(t.snapshot.status, Status::active);
    EXPECT_EQ(t.snapshot.stateVersion, 7u);
    EXPECT_EQ(ids->calls.size(), 1u);
}

TEST(DesktopWorkspaceCoordinator, FinishingResetsWithTheOutcome) {
    struct Case {
        std::function<void(Fixture&)> setup;
        std::function<WorkspaceTransition(DesktopWorkspaceCoordinator&)> finish;
        WorkspaceOutcome outcome;
        const char* message;
    };
    const Case cases[] = {
        {&Fixture::hostRecovering, [](auto& c) { return c.denyIncomingRequest("req-1"); },
         WorkspaceOutcome::denied, "The Host denied this request."},
        {&Fixture::clientAwaiting, [](auto& c) { return c.observeDenial("req-9"); },
         WorkspaceOutcome::denied, "The Host denied this request."},
        {[](auto& f) { f.hostIncoming(true); }, [](auto& c) { return c.cancelRequest("req-1"); },
         WorkspaceOutcome::cancelled, "The exact Workspace request was cancelled."},
        {[](auto& f) { f.hostIncoming(true); },
         [](auto& c) { return c.withdrawUnapprovedPairingRequest("req-1"); }, WorkspaceOutcome::cancelled,
         "The Host withdrew this pairing request."},
        {&Fixture::clientAwaiting, [](auto& c) { return c.failRequest("req-9", WorkspaceOutcome::busy); },
         WorkspaceOutcome::busy, "The exact Workspace request failed safely."},
        {&Fixture::clientAwaiting,
         [](auto& c) { return c.failRequest("req-9", WorkspaceOutcome::identityChanged); },
         WorkspaceOutcome::identityChanged, "The exact Workspace request failed safely."},
        {&Fixture::hostRecovering, [](auto& c) { return c.endWorkspace("workspace-1", "connection-2"); },
         WorkspaceOutcome::ended, "The exact Workspace ended."},
    };
    for (const auto& c : cases) {
        Fixture fixture;
        ASSERT_NO_FATAL_FAILURE(c.setup(fixture));
        const auto before = fixture.coordinator.current().stateVersion;
        const auto t = c.finish(fixture.coordinator);
        ASSERT_EQ(t.code, Code::applied) << c.message << ": " << t.message;
        EXPECT_EQ(t.message, c.message);
        EXPECT_EQ(t.snapshot, DesktopWorkspaceSnapshot::idle("mac-local", before + 1, c.outcome))
            << c.message;
    }
}

// The shared snapshot is the current one: kept while nothing changes, made anew after
// a change and after a reset, and never changed under a reader that holds one.
TEST(DesktopWorkspaceCoordinator, TheSharedSnapshotFollowsEveryChange) {
    Fixture fixture;
    auto& coordinator = fixture.coordinator;
    const auto idle = coordinator.currentShared();
    EXPECT_EQ(*idle, coordinator.current());
    EXPECT_EQ(coordinator.currentShared(), idle);

    ASSERT_NO_FATAL_FAILURE(fixture.hostIncoming(true));
    const auto incoming = coordinator.currentShared();
    EXPECT_NE(incoming, idle);
    EXPECT_EQ(*incoming, coordinator.current());
    EXPECT_EQ(idle->stateVersion, 0u);

    ASSERT_FALSE(coordinator.approveIncomingRequest("req-other").applied()); // a refusal changes nothing
    EXPECT_EQ(coordinator.currentShared(), incoming);

    ASSERT_TRUE(coordinator.cancelRequest("req-1").applied());
    EXPECT_EQ(*coordinator.currentShared(), coordinator.current());
    EXPECT_EQ(coordinator.currentShared()->lastOutcome, WorkspaceOutcome::cancelled);
    EXPECT_EQ(incoming->requestID, "req-1"); // still the request it was taken during
}

// Every refusal names its reason and leaves the snapshot, version included, untouched.
TEST(DesktopWorkspaceCoordinator, RefusalsChangeNothing) {
    using Op = std::function<WorkspaceTransition(DesktopWorkspaceCoordinator&, TimePoint)>;
    struct Case {
        const char* name;
        std::function<void(Fixture&)> setup;
        Op op;
        Code code;
        const char* message;
    };
    auto none = [](Fixture&) {};
    auto incoming = [](Fixture& f) { f.hostIncoming(true); };
    auto incomingWithoutChallenge = [](Fixture& f) {
        ASSERT_TRUE(
            f.coordinator.receiveIncomingRequest(client, endpointOf("mac-local"), "req-1", true, std::nullopt)
                .applied());
    };
    auto challengeRunsOut = [](Fixture& f) {
        f.hostIncoming(true);
        f.now = f.later(); // the expiry is now exactly the current instant
    };
    auto awaitingConfirmation = [](Fixture& f) {
        f.hostIncoming(true);
        ASSERT_TRUE(f.coordinator.approveIncomingRequest("req-1").applied());
    };
    auto confirmationRunsOut = [awaitingConfirmation](Fixture& f) {
        awaitingConfirmation(f);
        f.now = f.later();
    };
    auto clientConfirmed = [](Fixture& f) {
        f.clientAwaiting();
        ASSERT_TRUE(f.coordinator.observeHostPending("req-9", true, "111111", f.later()).applied());
        ASSERT_TRUE(f.coordinator.observeHostApproval("req-9", "ws", "cn").applied());
        ASSERT_TRUE(f.coordinator.confirmPairingAsClient("req-9").applied());
    };
    const std::string useEnd = "Use End Workspace after activation.";
    const std::string badChallenge = "The pairing challenge is invalid or expired.";
    const std::string hostRoute = "The selected Host route does not match the exact peer identity.";
    const std::string incomingRoute = "The incoming request does not name this exact Host and Client.";
    auto attach = [](std::string challenge) {
        return Op([challenge](auto& c, TimePoint now) {
            return c.attachPairingChallenge(challenge, now + 60s, "req-1");
        });
    };
    auto begin = [](WorkspacePeer host, std::string endpointHost, std::optional<std::string_view> id) {
        return Op([=](auto& c, TimePoint) {
            return c.beginOutgoingRequest(host, endpointOf(endpointHost), false, std::nullopt, id);
        });
    };
    auto fail = [](WorkspaceOutcome outcome) {
        return Op([outcome](auto& c, TimePoint) { return c.failRequest("req-1", outcome); });
    };
    const std::string unsupported = "Unsupported request failure outcome.";

    const Case cases[] = {
        // Busy.
        {"second incoming request", incoming,
         [](auto& c, TimePoint) {
             return c.receiveIncomingRequest(client, endpointOf("mac-local"), "req-2", false, std::nullopt);
         },
         Code::busy, "This device already owns a Workspace request."},
        {"outgoing while active", &Fixture::hostActive, begin(remoteHost, "pc-3", std::nullopt), Code::busy,
         "This device already owns a Workspace request."},
        // Routes.
        {"request naming this device as client", none,
         [](auto& c, TimePoint) {
             return c.receiveIncomingRequest(WorkspacePeer("mac-local", "Me", WorkspacePlatform::macOS),
                                             endpointOf("mac-local"), "req-1", false, std::nullopt);
         },
         Code::invalidRoute, incomingRoute.c_str()},
        {"request naming another host", none,
         [](auto& c, TimePoint) {
             return c.receiveIncomingRequest(client, endpointOf("mac-other"), "req-1", false, std::nullopt);
         },
         Code::invalidRoute, incomingRoute.c_str()},
        {"request with a blank identifier", none,
         [](auto& c, TimePoint) {
             return c.receiveIncomingRequest(client, endpointOf("mac-local"), " \n", false, std::nullopt);
         },
         Code::invalidRoute, incomingRoute.c_str()},
        {"outgoing towards an iPad", none,
         begin(WorkspacePeer("pc-3", "Tablet", WorkspacePlatform::iPadOS), "pc-3", std::nullopt),
         Code::invalidRoute, hostRoute.c_str()},
        {"outgoing towards an Android device", none,
         begin(WorkspacePeer("pc-3", "Phone", WorkspacePlatform::android), "pc-3", "req-9"),
         Code::invalidRoute, hostRoute.c_str()},
        {"outgoing towards this device", none,
         begin(WorkspacePeer("mac-local", "Me", WorkspacePlatform::macOS), "mac-local", std::nullopt),
         Code::invalidRoute, hostRoute.c_str()},
        {"outgoing endpoint of another host", none, begin(remoteHost, "pc-4", std::nullopt),
         Code::invalidRoute, hostRoute.c_str()},
        {"outgoing with a blank request id", none, begin(remoteHost, "pc-3", "  "), Code::invalidRoute,
         "The discovery request id is invalid."},
        // Malformed or expired challenges.
        {"five digits", incoming, attach("01234"), Code::invalidState, badChallenge.c_str()},
        {"seven digits", incoming, attach("0123456"), Code::invalidState, badChallenge.c_str()},
        {"a letter", incoming, attach("01234a"), Code::invalidState, badChallenge.c_str()},
        {"full-width digits", incoming, attach("\uFF10\uFF11\uFF12\uFF13\uFF14\uFF15"), Code::invalidState,
         badChallenge.c_str()},
        {"six bytes of Arabic-Indic digits", incoming, attach("\u0660\u0661\u0662"), Code::invalidState,
         badChallenge.c_str()},
        {"challenge expiring now", incoming,
         [](auto& c, TimePoint now) { return c.attachPairingChallenge("123456", now, "req-1"); },
         Code::invalidState, badChallenge.c_str()},
        {"challenge on a stale request", incoming,
         [](auto& c, TimePoint now) { return c.attachPairingChallenge("123456", now + 1s, "req-2"); },
         Code::staleRequest, "The pairing challenge belongs to a stale request."},
        {"challenge without pairing", [](auto& f) { f.hostIncoming(false); }, attach("123456"),
         Code::invalidState, "A pairing challenge is not valid in the current state."},
        {"pending state expiring now", &Fixture::clientAwaiting,
         [](auto& c, TimePoint now) { return c.observeHostPending("req-9", true, "123456", now); },
         Code::invalidState, "Host pending pairing state is invalid or expired."},
        {"pending state without a challenge", &Fixture::clientAwaiting,
         [](auto& c, TimePoint now) { return c.observeHostPending("req-9", true, std::nullopt, now + 1s); },
         Code::invalidState, "Host pending pairing state is invalid or expired."},
        // Decisions.
        {"approve without a challenge", incomingWithoutChallenge,
         [](auto& c, TimePoint) { return c.approveIncomingRequest("req-1"); }, Code::invalidState,
         "The Host cannot allow before a valid shared challenge exists."},
        {"approve when the challenge expires now", challengeRunsOut,
         [](auto& c, TimePoint) { return c.approveIncomingRequest("req-1"); }, Code::invalidState,
         "The Host cannot allow before a valid shared challenge exists."},
        {"approve a blank request", incoming,
         [](auto& c, TimePoint) { return c.approveIncomingRequest("  "); }, Code::staleRequest,
         "The Host decision belongs to a stale request."},
        {"approve as client", &Fixture::clientAwaiting,
         [](auto& c, TimePoint) { return c.approveIncomingRequest("req-9"); }, Code::wrongRole,
         "Only the current Host can allow this request."},
        {"approve twice", awaitingConfirmation,
         [](auto& c, TimePoint) { return c.approveIncomingRequest("req-1"); }, Code::invalidState,
         "The request is no longer awaiting a Host decision."},
        {"client confirmation after expiry", confirmationRunsOut,
         [](auto& c, TimePoint) { return c.observeClientConfirmation("req-1"); }, Code::invalidState,
         "The exact pairing request is not ready for Client confirmation."},
        {"deny as client", &Fixture::clientAwaiting,
         [](auto& c, TimePoint) { return c.denyIncomingRequest("req-9"); }, Code::wrongRole,
         "The current role cannot apply this completion."},
        {"approval without a session", &Fixture::clientAwaiting,
         [](auto& c, TimePoint) { return c.observeHostApproval("req-9", " ", "cn"); }, Code::invalidRoute,
         "Host approval must include exact session and connection ownership."},
        {"approval before the challenge", &Fixture::clientAwaiting,
         [](auto& c, TimePoint) { return c.observeHostApproval("req-9", "ws", "cn"); }, Code::invalidState,
         "The Client cannot confirm before the shared challenge is present."},
        {"activation of another owner", clientConfirmed,
         [](auto& c, TimePoint) { return c.observeHostActivation("req-9", "ws", "cn-2"); },
         Code::invalidState, "Host activation must acknowledge the exact confirmed pairing owner."},
        {"activation without identifiers", clientConfirmed,
         [](auto& c, TimePoint) { return c.observeHostActivation("req-9", std::nullopt, std::nullopt); },
         Code::invalidState, "Host activation must acknowledge the exact confirmed pairing owner."},
        // After activation.
        {"cancel after activation", &Fixture::hostActive,
         [](auto& c, TimePoint) { return c.cancelRequest("req-1"); }, Code::invalidState, useEnd.c_str()},
        {"deny after activation", &Fixture::hostActive,
         [](auto& c, TimePoint) { return c.denyIncomingRequest("req-1"); }, Code::invalidState,
         useEnd.c_str()},
        {"fail after activation", &Fixture::hostActive, fail(WorkspaceOutcome::failed), Code::invalidState,
         useEnd.c_str()},
        {"cancel a stale request", incoming, [](auto& c, TimePoint) { return c.cancelRequest("req-2"); },
         Code::staleRequest, "The cancellation belongs to a stale request."},
        // Withdrawing a stranger's request for a trusted one: only before any approval.
        {"withdraw an approved pairing", awaitingConfirmation,
         [](auto& c, TimePoint) { return c.withdrawUnapprovedPairingRequest("req-1"); }, Code::invalidState,
         "Only an unapproved pairing request can be withdrawn."},
        {"withdraw a trusted request", [](auto& f) { f.hostIncoming(false); },
         [](auto& c, TimePoint) { return c.withdrawUnapprovedPairingRequest("req-1"); }, Code::invalidState,
         "Only an unapproved pairing request can be withdrawn."},
        {"withdraw an active workspace", &Fixture::hostActive,
         [](auto& c, TimePoint) { return c.withdrawUnapprovedPairingRequest("req-1"); }, Code::invalidState,
         "Only an unapproved pairing request can be withdrawn."},
        {"withdraw as client", &Fixture::clientAwaiting,
         [](auto& c, TimePoint) { return c.withdrawUnapprovedPairingRequest("req-9"); }, Code::wrongRole,
         "Only the current Host can withdraw an incoming request."},
        {"withdraw a stale request", incoming,
         [](auto& c, TimePoint) { return c.withdrawUnapprovedPairingRequest("req-2"); }, Code::staleRequest,
         "The withdrawal belongs to a stale request."},
        // Unsupported failure outcomes.
        {"fail as expired", incoming, fail(WorkspaceOutcome::expired), Code::invalidState,
         unsupported.c_str()},
        {"fail as denied", incoming, fail(WorkspaceOutcome::denied), Code::invalidState,
         unsupported.c_str()},
        {"fail as cancelled", incoming, fail(WorkspaceOutcome::cancelled), Code::invalidState,
         unsupported.c_str()},
        {"fail as ended", incoming, fail(WorkspaceOutcome::ended), Code::invalidState,
         unsupported.c_str()},
        {"fail as none", incoming, fail(WorkspaceOutcome::none), Code::invalidState, unsupported.c_str()},
        // Sessions.
        {"second loss of connection", &Fixture::hostRecovering,
         [](auto& c, TimePoint) { return c.markConnectionLost("workspace-1", "connection-2"); },
         Code::invalidState, "Only an active Workspace can enter recovery."},
        {"loss on another connection instance", &Fixture::hostActive,
         [](auto& c, TimePoint) { return c.markConnectionLost("workspace-1", "connection-3"); },
         Code::staleSession, "The disconnect belongs to a stale Workspace connection."},
        {"end on another connection instance", &Fixture::hostActive,
         [](auto& c, TimePoint) { return c.endWorkspace("workspace-1", "connection-3"); }, Code::staleSession,
         "The end request belongs to a stale Workspace connection."},
        {"end before activation", awaitingConfirmation,
         [](auto& c, TimePoint) { return c.endWorkspace("workspace-1", "connection-2"); }, Code::invalidState,
         "There is no active Workspace to end."},
        {"recovery on the same instance", &Fixture::hostRecovering,
         [](auto& c, TimePoint) { return c.resumeConnection("workspace-1", "connection-2", "connection-2"); },
         Code::invalidState, "Recovery requires a fresh connection instance."},
        {"recovery on the same instance behind spaces", &Fixture::hostRecovering,
         [](auto& c,
            TimePoint) { return c.resumeConnection("workspace-1", " connection-2 ", "connection-2"); },
         Code::invalidState, "Recovery requires a fresh connection instance."},
        {"recovery with a blank instance", &Fixture::hostRecovering,
         [](auto& c, TimePoint) { return c.resumeConnection("workspace-1", "connection-2", "\n"); },
         Code::invalidState, "Recovery requires a fresh connection instance."},
        {"recovery of an active workspace", &Fixture::hostActive,
         [](auto& c, TimePoint) { return c.resumeConnection("workspace-1", "connection-2", "connection-5"); },
         Code::invalidState, "Recovery requires a fresh connection instance."},
        {"recovery from another instance", &Fixture::hostRecovering,
         [](auto& c, TimePoint) { return c.resumeConnection("workspace-1", "connection-1", "connection-5"); },
         Code::staleSession, "The recovery completion belongs to a stale Workspace connection."},
    };
    for (const auto& c : cases) {
        Fixture fixture;
        ASSERT_NO_FATAL_FAILURE(c.setup(fixture)) << c.name;
        const auto before = fixture.coordinator.current();
        const auto t = c.op(fixture.coordinator, fixture.now);
        EXPECT_EQ(t.code, c.code) << c.name << ": " << t.message;
        EXPECT_EQ(t.message, c.message) << c.name;
        EXPECT_EQ(t.snapshot, before) << c.name;
        EXPECT_EQ(fixture.coordinator.current(), before) << c.name;
    }
}

// Concurrent callers see one atomic owner: exactly one outgoing request wins and
// the version counts exactly the applied changes.
TEST(DesktopWorkspaceCoordinatorConcurrency, OneOfManyRacingRequestsWins) {
    DesktopWorkspaceCoordinator coordinator("mac-local", nullptr);
    std::atomic<int> applied{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&, i] {
            for (int round = 0; round < 50; ++round) {
                const std::string id = "req-" + std::to_string(i) + "-" + std::to_string(round);
                if (coordinator.beginOutgoingRequest(remoteHost, endpointOf("pc-3"), false, std::nullopt, id)
                        .applied()) {
                    ++applied;
                    EXPECT_TRUE(coordinator.cancelRequest(id).applied());
                    ++applied;
                }
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    const auto final = coordinator.current();
    EXPECT_EQ(final.status, Status::idle);
    EXPECT_EQ(final.stateVersion, static_cast<std::uint64_t>(applied.load()));
    EXPECT_GT(applied.load(), 0);
}

} // namespace
} // namespace desktop_workspace_coordinator_tests
