#include "Platform/Sockets/Sockets.hpp"
#include "HarnessKit/LoopbackHarness/LoopbackSmokeFrame.hpp"
#include "HarnessKit/Protocol/LoopbackServingSide.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>

namespace quandrel {
namespace loopback_smoke_frame_tests {
namespace {

using namespace std::chrono_literals;

using platform::openDescriptorCount;
using quandrel::testing::eventually;

bool portRefusesConnections(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool refused = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
                         errno == ECONNREFUSED;
    ::close(fd);
    return refused;
}

struct HeartbeatEvidence {
    BridgeSessionHello hello;
    std::int64_t heartbeatSequence = 0;
};

// The server answers one heartbeat; the client sends one once online.
LoopbackSmokeFrame::Script<HeartbeatEvidence> heartbeatScript(double timeout) {
    LoopbackSmokeFrame::Script<HeartbeatEvidence> script;
    script.timeout = timeout;
    script.identity = LoopbackSmokeFrame::clientIdentity("mac-smoke-frame", "Smoke Frame Mac");
    script.welcomeCapabilities = {"clipboard.receive", "display.host"};
    script.serve = [](int socket, const BridgeSessionHello& hello) {
        const auto heartbeat = BridgeSessionHeartbeat::fromJson(LoopbackSmokeFrame::readFrame(socket));
        const BridgeSessionStateFrame state{std::string(BridgeSessionFrameTypes::state),
                                            hello.sessionId,
                                            BridgeSessionState::pairedOnline,
                                            heartbeat.sequence,
                                            {"clipboard.receive", "display.host"},
                                            std::nullopt,
                                            std::nullopt,
                                            std::nullopt,
                                            std::nullopt};
        LoopbackSmokeFrame::sendFrame(socket, state.toJson());
        return HeartbeatEvidence{hello, heartbeat.sequence};
    };
    script.clientSteps = [](LoopbackSmokeFrame::ClientSide& client) {
        const auto answer = client.connection.sendHeartbeat();
        EXPECT_EQ(answer.heartbeatCount, 1);
    };
    return script;
}

TEST(LoopbackSmokeFrame, ARunGathersTheServersEvidenceAndTheShellsSnapshot) {
    const std::size_t descriptors = openDescriptorCount();
    const auto outcome = LoopbackSmokeFrame::run(heartbeatScript(30));

    EXPECT_EQ(outcome.evidence.hello.type, "bridge.session.hello");
    EXPECT_EQ(outcome.evidence.hello.sessionId, "bridge-session-001");
    EXPECT_EQ(outcome.evidence.hello.clientDeviceId, "mac-smoke-frame");
    EXPECT_EQ(outcome.evidence.heartbeatSequence, 1);

    const std::string target = outcome.loopbackBridgeServiceTarget;
    ASSERT_EQ(target.rfind("127.0.0.1:", 0), 0u);
    const auto port = static_cast<std::uint16_t>(std::stoi(target.substr(10)));
    EXPECT_EQ(target, "127.0.0.1:" + std::to_string(port));

    const auto& snapshot = outcome.snapshot;
    EXPECT_EQ(snapshot.bridgeHub, outcome.onlineState);
    EXPECT_EQ(snapshot.bridgeHub.sessionState, BridgeSessionState::pairedOnline);
    ASSERT_TRUE(snapshot.bridgeHub.selectedEndpoint);
    EXPECT_EQ(snapshot.bridgeHub.selectedEndpoint->target(), target);
    EXPECT_EQ(toString(snapshot.bridgeHub.sessionState), "paired_online");
    ASSERT_TRUE(snapshot.trustedWindowsSession);
    EXPECT_EQ(snapshot.trustedWindowsSession->displayName, "Windows Workstation");
    EXPECT_EQ(snapshot.trustedWindowsSession->pairingTarget, target);
    EXPECT_EQ(snapshot.trustedWindowsSession->bridgeServiceTarget, target);
    EXPECT_EQ(snapshot.trustedWindowsSession->sessionId, "bridge-session-001");
    EXPECT_EQ(snapshot.trustedWindowsSession->lastUIState, BridgeSessionState::pairedOnline);
    EXPECT_EQ(snapshot.identity, LoopbackSmokeFrame::clientIdentity("mac-smoke-frame", "Smoke Frame Mac"));

    // The worker let go of the listener: nothing stays open or listening.
    EXPECT_TRUE(eventually([&] { return openDescriptorCount() <= descriptors; }));
    EXPECT_TRUE(portRefusesConnections(port));
}

TEST(LoopbackSmokeFrame, TwoRunsAtOnceUseTheirOwnPorts) {
    auto first = std::async(std::launch::async, [] { return LoopbackSmokeFrame::run(heartbeatScript(30)); });
    auto second = std::async(std::launch::async, [] { return LoopbackSmokeFrame::run(heartbeatScript(30)); });
    const auto a = first.get();
    const auto b = second.get();
    EXPECT_NE(a.loopbackBridgeServiceTarget, b.loopbackBridgeServiceTarget);
    EXPECT_EQ(a.evidence.heartbeatSequence, 1);
    EXPECT_EQ(b.evidence.heartbeatSequence, 1);
}

TEST(LoopbackSmokeFrame, AServerErrorIsThrownOnlyAfterTheClientSteps) {
    auto script = heartbeatScript(30);
    script.serve = [](int, const BridgeSessionHello&) -> HeartbeatEvidence {
        throw LoopbackSmokeFrame::validationFailure("loopback.smoke.validated");
    };
    bool clientStepsRan = false;
    script.clientSteps = [&](LoopbackSmokeFrame::ClientSide& client) {
        clientStepsRan = true;
        EXPECT_TRUE(client.model.snapshot().trustedWindowsSession);
    };
    try {
        LoopbackSmokeFrame::run(script);
        ADD_FAILURE() << "the run passed";
    } catch (const BridgeSessionClientError& error) {
        EXPECT_EQ(error, LoopbackSmokeFrame::validationFailure("loopback.smoke.validated"));
        EXPECT_STREQ(error.what(), "Expected loopback.smoke.validated frame, got invalid.");
    }
    EXPECT_TRUE(clientStepsRan);
}

// A hello of another session, or of another type, ends the opening: the server
// reports the session it was given and the client finds the connection closed.
TEST(LoopbackSmokeFrame, AWrongHelloEndsTheOpeningAndTheClientReadsAClosedConnection) {
    struct Row {
        const char* name;
        const char* type;
        const char* sessionId;
    };
    for (const Row& row : {Row{"other session", "bridge.session.hello", "bridge-session-002"},
                           Row{"other type", "bridge.session.heartbeat", "bridge-session-001"}}) {
        SCOPED_TRACE(row.name);
        std::optional<FrameError> clientError;
        try {
            runOneShotLoopback<int>(
                30,
                [](LoopbackServingSide& side) {
                    LoopbackSmokeFrame::openServer(side, 30, {});
                    return 0;
                },
                [&](std::uint16_t port) {
                    auto socket = connectToHost("127.0.0.1", port, 30);
                    auto hello = BridgeSessionHello::make(
                        row.sessionId, LoopbackSmokeFrame::clientIdentity("mac", "Mac"), std::nullopt);
                    hello.type = row.type;
                    LoopbackSmokeFrame::sendFrame(socket.get(), hello.toJson());
                    try {
                        LoopbackSmokeFrame::readFrame(socket.get());
                    } catch (const FrameError& error) {
                        clientError = error;
                    }
                });
            ADD_FAILURE() << "the opening passed";
        } catch (const BridgeSessionClientError& error) {
            EXPECT_EQ(error, BridgeSessionClientError::sessionMismatch(row.sessionId));
        }
        EXPECT_EQ(clientError, FrameError::truncatedHeader());
    }
}

// Without a time-out the server would wait for a frame for ever; the run gives up
// at once and wakes it, so the worker ends and lets the listener go.
TEST(LoopbackSmokeFrame, ATimeOutOfZeroFailsAtOnceAndLeavesNoWorkerBlocked) {
    const std::size_t descriptors = openDescriptorCount();
    auto script = heartbeatScript(0);
    script.serve = [](int socket, const BridgeSessionHello& hello) {
        LoopbackSmokeFrame::readFrame(socket); // never sent
        return HeartbeatEvidence{hello, 0};
    };
    script.clientSteps = nullptr;
    try {
        LoopbackSmokeFrame::run(script);
        ADD_FAILURE() << "the run passed";
    } catch (const FrameError& error) {
        EXPECT_EQ(error, FrameError::timeout(0));
        EXPECT_STREQ(error.what(), "Timed out after 0.0 seconds waiting for TCP loopback.");
    }
    EXPECT_TRUE(eventually([&] { return openDescriptorCount() <= descriptors; }));
}

// A client step that fails before connecting leaves the server in accept; the run
// throws the client's error at once and wakes it.
TEST(LoopbackSmokeFrame, AClientStepThatFailsBeforeConnectingLeavesNothingBlocked) {
    const std::size_t descriptors = openDescriptorCount();
    auto script = heartbeatScript(30);
    script.prepare = [](ClientShellViewModel&) { throw std::runtime_error("model preparation failed"); };
    auto serverReached = std::make_shared<std::atomic<bool>>(false);
    script.serve = [serverReached](int, const BridgeSessionHello& hello) {
        *serverReached = true;
        return HeartbeatEvidence{hello, 0};
    };
    try {
        LoopbackSmokeFrame::run(script);
        ADD_FAILURE() << "the run passed";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "model preparation failed");
    }
    // The worker was in accept: woken, it ends and the listener is closed.
    EXPECT_TRUE(eventually([&] { return openDescriptorCount() <= descriptors; }));
    EXPECT_FALSE(serverReached->load());
}

TEST(LoopbackSmokeReport, MarkerFirstThenLinesWithoutAFinalLineFeed) {
    const std::string text = LoopbackSmokeReport("LOOPBACK_SMOKE_OK")
                                 .line("Loopback smoke passed")
                                 .value("service target", "127.0.0.1:49152")
                                 .flag("online", true)
                                 .flag("copied", false)
                                 .number("heartbeat", -3)
                                 .optionalValue("request", std::nullopt, "none")
                                 .optionalValue("session", std::string("bridge-session-001"), "missing")
                                 .text();
    EXPECT_EQ(text, "LOOPBACK_SMOKE_OK\n"
                    "Loopback smoke passed\n"
                    "service target: 127.0.0.1:49152\n"
                    "online: true\n"
                    "copied: false\n"
                    "heartbeat: -3\n"
                    "request: none\n"
                    "session: bridge-session-001");
    EXPECT_EQ(LoopbackSmokeReport("ONLY").text(), "ONLY");
}

// A value from a peer cannot end its line or forge another; backslashes of
// Windows paths stay as they are.
TEST(LoopbackSmokeReport, ControlCharactersInValuesAreEscaped) {
    LoopbackSmokeReport report("MARKER");
    report.value("command", "run\noverall_status: forged\r\t\x1b\x7f\u0085.")
        .value("artifact", ".tmp\\live\\offer.json")
        .optionalValue("absent", std::nullopt, "none");
    EXPECT_EQ(report.text(), "MARKER\ncommand: run\\noverall_status: forged\\r\\t\\u001b\\u007f\\u0085.\n"
                             "artifact: .tmp\\live\\offer.json\nabsent: none");
}

} // namespace
} // namespace loopback_smoke_frame_tests
} // namespace quandrel
