#include "Core/Protocol/FrameTransport.hpp"
#include "HarnessKit/BridgeClient/BridgeSessionConnection.hpp"
#include "HarnessKit/BridgeClient/SessionHealthReporterCore.hpp"
#include "TestSupport/ThrownError.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cmath>
#include <condition_variable>
#include <functional>
#include <future>
#include <thread>

namespace session_health_reporter_tests {
namespace {

using namespace quandrel;
using quandrel::testing::thrownError;
using HealthError = SessionHealthReporterError;

namespace {

SessionHealth healthy(std::string sessionId = "session-1") {
    SessionHealth m;
    m.type = "bridge.session.health";
    m.sessionId = std::move(sessionId);
    m.sourceDeviceId = "ipad-1";
    m.connectionState = "connected";
    m.screenState = "streaming";
    m.controlState = "off";
    m.quality = "good";
    m.timestampNs = 0;
    return m;
}

std::optional<HealthError> failure(const SessionHealth& m) {
    return thrownError<HealthError>([&] { SessionHealthReporterCore::validate(m); });
}

} // namespace

TEST(SessionHealthReporter, ChecksRunInOrderAndNameTheFirstFault) {
    using Change = std::function<void(SessionHealth&)>;
    struct Case {
        const char* name;
        Change change;
        std::optional<HealthError> expected;
        const char* text;
    };
    const Case cases[] = {
        {"type with a space", [](auto& m) { m.type += " "; },
         HealthError::unsupportedType("bridge.session.health "),
         "SessionHealth type is not supported: bridge.session.health "},
        {"blank session", [](auto& m) { m.sessionId = " \n\t"; }, HealthError::missingSessionId(),
         "SessionHealth session_id is required."},
        {"padded session", [](auto& m) { m.sessionId = "  s  "; }, std::nullopt, nullptr},
        {"blank source", [](auto& m) { m.sourceDeviceId = ""; }, HealthError::missingSourceDeviceId(),
         nullptr},
        {"connection", [](auto& m) { m.connectionState = "Connected"; },
         HealthError::unsupportedConnectionState("Connected"), nullptr},
        {"screen", [](auto& m) { m.screenState = "paused"; }, HealthError::unsupportedScreenState("paused"),
         nullptr},
        {"control", [](auto& m) { m.controlState = "maybe"; }, HealthError::unsupportedControlState("maybe"),
         nullptr},
        {"requested without id", [](auto& m) { m.controlState = "requested"; },
         HealthError::missingControlRequestId(),
         "SessionHealth control_request_id is required while Control is requested."},
        {"requested with blank id",
         [](auto& m) {
             m.controlState = "requested";
             m.controlRequestId = " ";
         },
         HealthError::missingControlRequestId(), nullptr},
        {"on without id", [](auto& m) { m.controlState = "on"; }, std::nullopt, nullptr},
        {"quality", [](auto& m) { m.quality = "great"; }, HealthError::unsupportedQuality("great"), nullptr},
        {"negative count", [](auto& m) { m.coalescedUpdateCount = -1; }, HealthError::negativeUpdateCount(),
         nullptr},
        {"fps 0", [](auto& m) { m.renderFps = 0.0; }, std::nullopt, nullptr},
        {"fps 240", [](auto& m) { m.renderFps = 240.0; }, std::nullopt, nullptr},
        {"fps 240.5", [](auto& m) { m.renderFps = 240.5; }, HealthError::invalidRenderFps(240.5),
         "SessionHealth render_fps must be between 0 and 240: 240.5"},
        {"fps 300", [](auto& m) { m.renderFps = 300.0; }, HealthError::invalidRenderFps(300),
         "SessionHealth render_fps must be between 0 and 240: 300.0"},
        {"last rendered -1 before a negative timestamp",
         [](auto& m) {
             m.lastRenderedAtNs = -1;
             m.timestampNs = -5;
         },
         HealthError::invalidTimestamp(-1), "SessionHealth timestamps cannot be negative: -1"},
        {"negative timestamp", [](auto& m) { m.timestampNs = -7; }, HealthError::invalidTimestamp(-7),
         nullptr},
        {"feedback state", [](auto& m) { m.inputFeedbackState = "Ready"; },
         HealthError::unsupportedInputFeedbackState("Ready"), nullptr},
        {"feedback age", [](auto& m) { m.inputFeedbackAgeMs = -3; },
         HealthError::invalidInputFeedbackAgeMs(-3),
         "SessionHealth input_feedback_age_ms cannot be negative: -3"},
        {"viewer unknown", [](auto& m) { m.viewerMode = "unknown"; }, std::nullopt, nullptr},
        {"viewer case", [](auto& m) { m.viewerMode = "Full_Screen"; },
         HealthError::unsupportedViewerMode("Full_Screen"), nullptr},
        {"empty display operation", [](auto& m) { m.displayOperationId = ""; },
         HealthError::emptyDisplayOperationId(),
         "SessionHealth display_operation_id cannot be empty when present."},
        {"several faults",
         [](auto& m) {
             m.quality = "x";
             m.screenState = "y";
             m.timestampNs = -1;
         },
         HealthError::unsupportedScreenState("y"), nullptr},
    };
    for (const auto& c : cases) {
        SessionHealth m = healthy();
        c.change(m);
        const auto error = failure(m);
        EXPECT_EQ(error, c.expected) << c.name;
        if (error && c.text) {
            EXPECT_STREQ(error->what(), c.text) << c.name;
        }
    }
    EXPECT_FALSE(HealthError::invalidRenderFps(NAN) == HealthError::invalidRenderFps(NAN));
    SessionHealth nan = healthy();
    nan.renderFps = NAN;
    EXPECT_EQ(failure(nan)->kind, HealthError::Case::invalidRenderFps);

    // Encoding: compact, sorted keys, "/" escaped, absent optionals left out.
    SessionHealth m = healthy("  a/b  ");
    m.renderFps = 60.0;
    const Bytes encoded = SessionHealthReporterCore::encode(m);
    EXPECT_EQ(
        std::string(encoded.begin(), encoded.end()),
        R"({"coalesced_update_count":0,"connection_state":"connected","control_state":"off","preview_update_count":0,)"
        R"("quality":"good","render_fps":60.0,"rendered_update_count":0,"screen_state":"streaming",)"
        R"("session_id":"  a\/b  ","source_device_id":"ipad-1","timestamp_ns":0,"type":"bridge.session.health"})");
}

TEST(SessionHealthReporter, TheGateThrottlesRoutineReportsOnly) {
    SessionHealthSendGate gate;
    EXPECT_EQ(gate.minimumRoutineIntervalNs, 250'000'000);
    EXPECT_TRUE(gate.shouldSend(0, SessionHealthDelivery::routine));
    EXPECT_FALSE(gate.shouldSend(249'999'999, SessionHealthDelivery::routine));
    EXPECT_EQ(gate.throttledCount, 1);
    EXPECT_TRUE(gate.shouldSend(250'000'000, SessionHealthDelivery::routine));
    EXPECT_TRUE(gate.shouldSend(250'000'001, SessionHealthDelivery::immediate));
    EXPECT_EQ(gate.immediateSentCount, 1);
    EXPECT_FALSE(gate.shouldSend(400'000'000, SessionHealthDelivery::routine));
    EXPECT_EQ(gate.sentCount, 3);
    EXPECT_EQ(gate.throttledCount, 2);
    EXPECT_EQ(gate.lastSentAtNs, 250'000'001);
    // An earlier reading throttles routine reports; readings far apart do not overflow.
    EXPECT_FALSE(gate.shouldSend(0, SessionHealthDelivery::routine));
    EXPECT_TRUE(gate.shouldSend(std::numeric_limits<std::int64_t>::min(), SessionHealthDelivery::immediate));
    EXPECT_TRUE(gate.shouldSend(std::numeric_limits<std::int64_t>::max(), SessionHealthDelivery::routine));
}

TEST(SessionHealthReporter, SendsFromTwoThreadsArriveWholeAndInOrder) {
    platform::UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener.get(), 1), 0);
    const auto port = static_cast<std::uint16_t>(platform::boundIPv4Port(listener.get()));

    auto connection = std::make_shared<BridgeSessionConnection>(
        ClientIdentity{ClientPlatform::macOS, "mac-1", "Mac", "0.1", {"file.receive"}},
        BridgeSessionEndpoint::manual("127.0.0.1", port, "Desk PC"), "bridge-session-001");
    EXPECT_EQ(thrownError<BridgeSessionClientError>([&] { connection->sendSessionHealth(healthy()); }),
              BridgeSessionClientError::notConnected("127.0.0.1:" + std::to_string(port)));
    // The host answers the hello with its welcome.
    platform::UniqueFd peer;
    std::thread host([&] {
        peer.reset(::accept(listener.get(), nullptr, nullptr));
        timeval limit{10, 0};
        ::setsockopt(peer.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        try {
            readFramedPayload(FrameCodec{}, peer.get());
            writeAll(FrameCodec{}.encodeJSON(
                         BridgeSessionStateFrame{"bridge.session.welcome", "bridge-session-001",
                                                 BridgeSessionState::pairedOnline, 0, {}, std::nullopt, std::nullopt,
                                                 std::nullopt, std::nullopt}
                             .toJson()),
                     peer.get());
        } catch (const std::exception&) {
        }
    });
    connection->connect(5);
    host.join();
    ASSERT_TRUE(peer.valid());

    std::mutex mutex;
    std::vector<std::string> outcomes;
    auto record = [&](std::string name) {
        return [&, name](std::exception_ptr error) {
            std::lock_guard lock(mutex);
            outcomes.push_back(name + (error ? ":failed" : ":sent"));
        };
    };
    // The peer reads while the sender writes, so a large frame never waits on a full buffer.
    std::vector<Bytes> frames;
    std::thread reader([&] {
        const FrameCodec codec;
        for (int i = 0; i < 2; ++i) {
            try {
                frames.push_back(readFramedPayload(codec, peer.get()));
            } catch (const std::exception&) {
                return;
            }
        }
    });
    {
        OrderedSessionHealthSender sender("test.session-health");
        SessionHealth invalid = healthy("first");
        invalid.quality = "great";
        std::promise<void> firstQueued;
        std::thread first([&] {
            sender.send(invalid, connection, record("first"));
            sender.send(healthy(std::string(600'000, 's')), connection, record("large"));
            firstQueued.set_value();
        });
        std::thread second([&] {
            firstQueued.get_future().wait();
            sender.send(healthy("second"), connection, record("second"));
        });
        first.join();
        second.join();
    } // the sender's queue drains before it goes
    reader.join();

    ASSERT_EQ(frames.size(), 2u);
    const auto large = nlohmann::json::parse(textViewOf(frames[0]));
    EXPECT_EQ(large["session_id"].get<std::string>().size(), 600'000u);
    const auto second = nlohmann::json::parse(textViewOf(frames[1]));
    EXPECT_EQ(second["session_id"], "second");
    std::lock_guard lock(mutex);
    EXPECT_EQ(outcomes, (std::vector<std::string>{"first:failed", "large:sent", "second:sent"}));

    connection->disconnect();
    EXPECT_THROW(connection->sendSessionHealth(healthy()), BridgeSessionClientError);
}

} // namespace
} // namespace session_health_reporter_tests
