#include "Platform/Json/Json.hpp"
#include "Core/Display/DirectScreenHandshake.hpp"

#include "Platform/Sockets/Sockets.hpp"
#include "Core/Protocol/FrameTransport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <future>
#include <sys/socket.h>
#include <thread>

namespace direct_screen_handshake_tests {
namespace {

using namespace quandrel;
using namespace std::chrono_literals;
using HandshakeError = DirectScreenHandshakeError;

namespace {

constexpr const char* hostID = "mac-1";
constexpr const char* target = "direct-screen://192.0.2.10:50123";

DirectScreenRequest validRequest() {
    return {"display.direct.request",
            "0.1",
            "req-1",
            hostID,
            "ipad-7",
            "Studio iPad",
            "iPadOS",
            "client",
            "direct_screen",
            target,
            "tcp.length-prefixed-binary-display-stream",
            1'700'000'000'000'000'000};
}

DirectScreenDecision allowingDecision() {
    return {"display.direct.decision", "req-1", hostID, "ipad-7", true, "abc:42", "host_allowed"};
}

template <class Call> HandshakeError handshakeError(Call call) {
    try {
        call();
    } catch (const HandshakeError& e) {
        return e;
    }
    ADD_FAILURE() << "no DirectScreenHandshakeError";
    return HandshakeError::approvalExpired();
}

struct SocketPair {
    platform::UniqueFd host;
    platform::UniqueFd receiver;
    SocketPair() {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        host.reset(fds[0]);
        receiver.reset(fds[1]);
    }
};

void writeRaw(int fd, const Bytes& bytes) {
    ASSERT_EQ(platform::sendNoSignal(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

void writeJSONFrame(int fd, const platform::Json& json) {
    writeRaw(fd, FrameCodec().encodeJSON(json));
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

TEST(DirectScreenContract, ChecksIdentityThenPresenceThenPlatform) {
    const std::string mismatch = "typed endpoint identity or framing does not match";
    const std::pair<std::function<void(DirectScreenRequest&)>, std::optional<std::string>> cases[] = {
        {[](auto&) {}, std::nullopt},
        {[](auto& r) { r.clientPlatform = "iPadOS"; }, std::nullopt},
        {[](auto& r) { r.clientPlatform = "WINDOWS"; }, std::nullopt},
        {[](auto& r) { r.clientPlatform = "macos"; }, std::nullopt},
        {[](auto& r) { r.requestedAtNs = 0; }, std::nullopt},
        {[](auto& r) { r.clientPlatform = " iPadOS"; }, "client platform is not supported"},
        {[](auto& r) { r.clientPlatform = "ios"; }, "client platform is not supported"},
        {[](auto& r) { r.clientPlatform = "iphone"; }, "client platform is not supported"},
        {[](auto& r) { r.requestID = "   "; }, "request_id is empty"},
        {[](auto& r) { r.requestID = r.clientDeviceID = ""; }, "request_id is empty"},
        {[](auto& r) { r.clientDeviceID = "\n"; }, "client_device_id is empty"},
        {[](auto& r) { r.clientDisplayName = ""; }, "client_display_name is empty"},
        {[](auto& r) { r.clientPlatform = " \t"; }, "client_platform is empty"},
        {[](auto& r) { r.protocolVersion = "0.2"; }, mismatch},
        {[](auto& r) { r.requestedAtNs = -1; }, mismatch},
        {[](auto& r) { r.endpointKind = "direct-screen"; }, mismatch},
        {[](auto& r) { r.type = "DISPLAY.DIRECT.REQUEST"; }, mismatch},
        {[](auto& r) { r.hostDeviceID = "mac-2"; }, mismatch},
        {[](auto& r) { r.sessionTarget = std::string(target) + "/"; }, mismatch},
        {[](auto& r) { r.clientAppRole = "host"; }, mismatch},
        {[](auto& r) { r.framing = "tcp.length-prefixed-json"; }, mismatch},
        // Identity is checked before presence.
        {[](auto& r) {
             r.requestID = "";
             r.protocolVersion = "0.2";
         },
         mismatch},
    };
    for (const auto& [change, detail] : cases) {
        auto request = validRequest();
        change(request);
        if (!detail) {
            EXPECT_NO_THROW(DirectScreenContract::validate(request, hostID, target))
                << request.toJson().dump();
            continue;
        }
        const auto error = handshakeError([&] { DirectScreenContract::validate(request, hostID, target); });
        EXPECT_EQ(error, HandshakeError::invalidRequest(*detail)) << request.toJson().dump();
        EXPECT_EQ(error.description(), "Invalid Direct Screen request: " + *detail);
    }
}

TEST(DirectScreenHandshake, RecordsUseTheirWireKeysAndStrictTypes) {
    const auto request = validRequest();
    const auto json = request.toJson();
    EXPECT_EQ(json.at("client_app_role"), "client");
    EXPECT_EQ(json.at("requested_at_ns"), 1'700'000'000'000'000'000);
    EXPECT_EQ(DirectScreenRequest::fromJson(json), request);

    auto missing = json;
    missing.erase("client_app_role");
    EXPECT_THROW(DirectScreenRequest::fromJson(missing), platform::JsonReadError);
    auto wrongType = json;
    wrongType["requested_at_ns"] = 1.5;
    EXPECT_THROW(DirectScreenRequest::fromJson(wrongType), platform::JsonReadError);

    auto decision = allowingDecision();
    decision.operationID.reset();
    EXPECT_FALSE(decision.toJson().contains("operation_id"));
    EXPECT_EQ(DirectScreenDecision::fromJson(decision.toJson()), decision);
    auto stringAllowed = allowingDecision().toJson();
    stringAllowed["allowed"] = "true";
    EXPECT_THROW(DirectScreenDecision::fromJson(stringAllowed), platform::JsonReadError);
}

TEST(DirectScreenHandshake, ReceiverChecksTheDecision) {
    const auto withChange = [](std::function<void(DirectScreenDecision&)> change) {
        auto decision = allowingDecision();
        change(decision);
        return decision;
    };
    const std::pair<DirectScreenDecision, HandshakeError> refused[] = {
        {withChange([](auto& d) { d.operationID.reset(); }), HandshakeError::mismatchedDecision()},
        {withChange([](auto& d) { d.operationID = ""; }), HandshakeError::mismatchedDecision()},
        {withChange([](auto& d) { d.type = "display.direct.request"; }),
         HandshakeError::mismatchedDecision()},
        {withChange([](auto& d) { d.requestID = "req-2"; }), HandshakeError::mismatchedDecision()},
        {withChange([](auto& d) { d.hostDeviceID = "mac-2"; }), HandshakeError::mismatchedDecision()},
        {withChange([](auto& d) { d.clientDeviceID = "ipad-8"; }), HandshakeError::mismatchedDecision()},
        {withChange([](auto& d) {
             d.allowed = false;
             d.operationID.reset();
             d.reason = "host_denied";
         }),
         HandshakeError::denied("host_denied")},
    };
    for (const auto& [decision, expected] : refused) {
        SocketPair pair;
        writeJSONFrame(pair.host.get(), decision.toJson());
        const auto error = handshakeError([&] {
            DirectScreenHandshakeTransport::sendRequestAndReceiveDecision(pair.receiver.get(),
                                                                          validRequest());
        });
        EXPECT_EQ(error, expected) << decision.toJson().dump();
    }
    EXPECT_STREQ(HandshakeError::denied("host_denied").what(),
                 "The Display Host denied Direct Screen: host_denied");

    // The accepted path: the host reads the request the receiver sent.
    SocketPair pair;
    DirectScreenHandshakeTransport::sendDecision(allowingDecision(), pair.host.get());
    EXPECT_EQ(
        DirectScreenHandshakeTransport::sendRequestAndReceiveDecision(pair.receiver.get(), validRequest()),
        allowingDecision());
    EXPECT_EQ(DirectScreenHandshakeTransport::receiveRequest(pair.host.get(), hostID, target),
              validRequest());
}

TEST(DirectScreenHandshake, RequestReaderFailures) {
    {
        // Closed after 2 of the 4 header bytes.
        SocketPair pair;
        writeRaw(pair.receiver.get(), Bytes{0, 0});
        pair.receiver.reset();
        EXPECT_THROW(DirectScreenHandshakeTransport::receiveRequest(pair.host.get(), hostID, target),
                     DisplayStreamBinaryTcpServerError);
    }
    {
        SocketPair pair;
        writeRaw(pair.receiver.get(), Bytes{0, 0x10, 0, 1});
        EXPECT_EQ(
            [&] {
                try {
                    DirectScreenHandshakeTransport::receiveRequest(pair.host.get(), hostID, target);
                } catch (const FrameError& e) {
                    return e;
                }
                return FrameError::truncatedHeader();
            }(),
            FrameError::invalidLength(1'048'577));
    }
    {
        SocketPair pair;
        writeRaw(pair.receiver.get(), FrameCodec().encodePayload(Bytes{'[', ']'}));
        EXPECT_THROW(DirectScreenHandshakeTransport::receiveRequest(pair.host.get(), hostID, target),
                     platform::JsonReadError);
    }
    {
        SocketPair pair;
        auto request = validRequest();
        request.clientPlatform = "ios";
        writeJSONFrame(pair.receiver.get(), request.toJson());
        EXPECT_EQ(handshakeError([&] {
                      DirectScreenHandshakeTransport::receiveRequest(pair.host.get(), hostID, target);
                  }),
                  HandshakeError::invalidRequest("client platform is not supported"));
    }
}

TEST(DirectScreenHandshake, BoundedRequestReadEndsAtTheBoundOrOnCancellation) {
    {
        SocketPair pair; // a receiver that connects and sends nothing
        const auto started = std::chrono::steady_clock::now();
        try {
            DirectScreenHandshakeTransport::receiveRequestWithin(pair.host.get(), hostID, target, 0.3,
                                                                 [] { return false; });
            ADD_FAILURE() << "returned";
        } catch (const FrameError& e) {
            EXPECT_EQ(e, FrameError::timeout(0.3));
        }
        EXPECT_GE(secondsSince(started), 0.29);
        EXPECT_LT(secondsSince(started), 2.0);
    }
    {
        SocketPair pair;
        std::atomic<bool> cancelled{false};
        std::thread canceller([&] {
            std::this_thread::sleep_for(200ms);
            cancelled = true;
        });
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(handshakeError([&] {
                      DirectScreenHandshakeTransport::receiveRequestWithin(
                          pair.host.get(), hostID, target, 10, [&] { return cancelled.load(); });
                  }),
                  HandshakeError::cancelled());
        EXPECT_LT(secondsSince(started), 0.2 + 0.5);
        canceller.join();
    }
    {
        // A request that arrives in small pieces within the bound is read whole.
        SocketPair pair;
        const Bytes frame = FrameCodec().encodeJSON(validRequest().toJson());
        std::thread trickle([&] {
            for (std::size_t offset = 0; offset < frame.size(); offset += 64) {
                const auto n = std::min<std::size_t>(64, frame.size() - offset);
                platform::sendNoSignal(pair.receiver.get(), frame.data() + offset, n);
                std::this_thread::sleep_for(5ms);
            }
        });
        EXPECT_EQ(DirectScreenHandshakeTransport::receiveRequestWithin(pair.host.get(), hostID, target, 5,
                                                                       [] { return false; }),
                  validRequest());
        trickle.join();
    }
}

TEST(DirectScreenApprovalCoordinator, ExpiresAfterTheTimeOut) {
    DirectScreenApprovalCoordinator coordinator;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(handshakeError([&] { coordinator.waitForDecision(validRequest(), 1.0, [] { return false; }); }),
              HandshakeError::approvalExpired());
    EXPECT_GE(secondsSince(started), 0.99);
    EXPECT_LT(secondsSince(started), 1.5);
    EXPECT_EQ(coordinator.pendingRequest(), std::nullopt);
    EXPECT_FALSE(coordinator.resolve("req-1", true)); // too late
}

TEST(DirectScreenApprovalCoordinator, ResolveAnswersTheWaiterAtOnce) {
    DirectScreenApprovalCoordinator coordinator;
    auto waiter = std::async(std::launch::async, [&] {
        return coordinator.waitForDecision(validRequest(), 1.0, [] { return false; });
    });
    while (!coordinator.pendingRequest()) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(coordinator.pendingRequest(), validRequest());
    EXPECT_FALSE(coordinator.resolve("req-2", false)); // not the pending id
    std::this_thread::sleep_for(500ms);
    const auto resolvedAt = std::chrono::steady_clock::now();
    EXPECT_TRUE(coordinator.resolve("req-1", true));
    EXPECT_TRUE(waiter.get());
    EXPECT_LT(secondsSince(resolvedAt), 0.1);
    EXPECT_EQ(coordinator.pendingRequest(), std::nullopt);
}

TEST(DirectScreenApprovalCoordinator, CancellationWinsAndIsNoticedPromptly) {
    {
        DirectScreenApprovalCoordinator coordinator;
        auto waiter = std::async(std::launch::async, [&] {
            return coordinator.waitForDecision(validRequest(), 10, [] { return false; });
        });
        while (!coordinator.pendingRequest()) {
            std::this_thread::sleep_for(5ms);
        }
        const auto cancelledAt = std::chrono::steady_clock::now();
        coordinator.cancel();
        EXPECT_EQ(handshakeError([&] { waiter.get(); }), HandshakeError::cancelled());
        EXPECT_LT(secondsSince(cancelledAt), 0.1);
    }
    {
        // An isCancelled that turns true is seen within a 0.2 s slice.
        DirectScreenApprovalCoordinator coordinator;
        std::atomic<bool> aborted{false};
        auto waiter = std::async(std::launch::async, [&] {
            return coordinator.waitForDecision(validRequest(), 10, [&] { return aborted.load(); });
        });
        std::this_thread::sleep_for(100ms);
        const auto abortedAt = std::chrono::steady_clock::now();
        aborted = true;
        EXPECT_EQ(handshakeError([&] { waiter.get(); }), HandshakeError::cancelled());
        EXPECT_LT(secondsSince(abortedAt), 0.3);
    }
    {
        // An answer stored with cancellation already asked for still ends in cancelled.
        DirectScreenApprovalCoordinator coordinator;
        std::atomic<bool> aborted{false};
        auto waiter = std::async(std::launch::async, [&] {
            return coordinator.waitForDecision(validRequest(), 10, [&] { return aborted.load(); });
        });
        while (!coordinator.pendingRequest()) {
            std::this_thread::sleep_for(5ms);
        }
        aborted = true;
        coordinator.resolve("req-1", true);
        EXPECT_EQ(handshakeError([&] { waiter.get(); }), HandshakeError::cancelled());
    }
}

TEST(DirectScreenServerHandshake, ResolvingListenerPortWritesTheBoundPort) {
    const std::pair<const char*, const char*> cases[] = {
        {"direct-screen://host-a", "direct-screen://host-a:50123"},
        {"direct-screen://host-a:48224", "direct-screen://host-a:50123"},
        {"direct-screen://192.0.2.10:0/path?x=1", "direct-screen://192.0.2.10:50123/path?x=1"},
        {"direct-screen://user@host-a:1", "direct-screen://user@host-a:50123"},
        {"direct-screen://[fe80::1]:9", "direct-screen://[fe80::1]:50123"},
        {"http://host-a:1", "http://host-a:1"},
        {"Direct-Screen://host-a", "Direct-Screen://host-a"},
        {"direct-screen://", "direct-screen://"},
        {"direct-screen://:80", "direct-screen://:80"},
        {"direct-screen:host-a", "direct-screen:host-a"},
        {"direct-screen://host a:1", "direct-screen://host a:1"},
        {"", ""},
    };
    DirectScreenServerHandshake handshake{hostID, "", 120, {}};
    for (const auto& [before, after] : cases) {
        handshake.sessionTarget = before;
        const auto resolved = handshake.resolvingListenerPort(50123);
        EXPECT_EQ(resolved.sessionTarget, after) << before;
        EXPECT_EQ(resolved.hostDeviceID, hostID);
        EXPECT_EQ(resolved.approvalTimeout, 120);
        EXPECT_EQ(resolved.requestReadTimeout, DirectScreenServerHandshake::defaultRequestReadTimeout);
    }
}

} // namespace
} // namespace direct_screen_handshake_tests
