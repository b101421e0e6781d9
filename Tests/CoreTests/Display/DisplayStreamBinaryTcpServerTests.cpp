#include "Core/Display/DisplayStreamBinaryTcpServer.hpp"

#include "Platform/Clock/Clock.hpp"
#include "Platform/SystemLog/SystemLog.hpp"
#include "Core/Display/DisplayStreamContractCore.hpp"
#include "Core/Protocol/FrameTransport.hpp"

#include "CoreTests/Display/DisplayStreamServerTestSupport.hpp"
#include "CoreTests/Display/DisplayStreamTestSupport.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <iostream>
#include <mutex>
#include <netinet/tcp.h>
#include <stdexcept>
#include <thread>

namespace display_stream_binary_tcp_server_tests {
namespace {

using namespace quandrel;
using namespace quandrel::testing;
using namespace std::chrono_literals;
using Result = DisplayStreamBinaryTcpServeResult;
using ServerError = DisplayStreamBinaryTcpServerError;

namespace {

constexpr std::uint8_t startKind = 1, packetKind = 2, stopKind = 3, heartbeatKind = 4;

// The error a call threw, as its exact type; fails the test when it threw another.
template <class E, class Call> E errorOf(Call call) {
    try {
        call();
    } catch (const E& e) {
        return e;
    } catch (const std::exception& e) {
        ADD_FAILURE() << "other error: " << e.what();
        throw;
    }
    ADD_FAILURE() << "no error";
    throw std::logic_error("no error");
}

struct Streaming {
    std::optional<double> acceptTimeout;
    double packetTimeout = 5;
    double heartbeatInterval = 2;
    std::function<bool()> isCancelled = [] { return false; };
    std::optional<DirectScreenServerHandshake> handshake;
    std::string expectedReceiver = "127.0.0.1";
    DisplayStreamStart start = sampleStart();
    DisplayStreamTcpWriteTelemetry* telemetry = nullptr;
    DisplayStreamBinaryTcpServer::OnConnectionInfo onConnectionInfo;
    DisplayStreamReceiverLifecycle lifecycle;
};

ServerRun<Result> serve(DisplayStreamPacketQueue& queue, Streaming setup = {}) {
    return ServerRun<Result>([&queue, setup](const auto& onReady) {
        return DisplayStreamBinaryTcpServer().serveStreaming(
            0, "127.0.0.1", setup.start, queue, setup.acceptTimeout, setup.packetTimeout,
            setup.heartbeatInterval, setup.isCancelled, setup.handshake, setup.expectedReceiver,
            setup.telemetry, setup.onConnectionInfo, onReady, setup.lifecycle);
    });
}

std::unique_ptr<DisplayStreamPacketQueue> makeQueue() {
    return std::make_unique<DisplayStreamPacketQueue>(
        "session-1", "stream-1", 0, 1'000, DisplayStreamPacketQueueOverflowPolicy::resyncAtNextKeyframe);
}

// One keyframe, then deltas.
void appendFrames(DisplayStreamPacketQueue& queue, int count) {
    for (int i = 0; i < count; ++i) {
        queue.append(sampleFrame(i == 0, std::int64_t{i} * 16'666'667));
    }
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

TEST(DisplayStreamBinaryTcpServer, StreamsStartPacketsAndStop) {
    auto queue = makeQueue();
    appendFrames(*queue, 3);
    queue->finish("end_of_stream");
    auto run = serve(*queue);
    const auto client = connectFrom(run.port());
    const auto frames = readAllFrames(client.get());
    const Result result = run.get();

    ASSERT_EQ(typesOf(frames), (std::vector<std::string>{"display.stream.start", "display.stream.packet",
                                                         "display.stream.packet", "display.stream.packet",
                                                         "display.stream.stop"}));
    EXPECT_EQ(frames[0].kind, startKind);
    EXPECT_EQ(DisplayStreamStart::fromJson(frames[0].metadata), sampleStart()); // no handshake: unchanged
    for (std::size_t i = 1; i <= 3; ++i) {
        EXPECT_EQ(frames[i].kind, packetKind);
        EXPECT_EQ(frames[i].metadata.at("sequence"), i);
        EXPECT_EQ(frames[i].raw, idrPayload());
        EXPECT_FALSE(frames[i].metadata.contains("payload_base64"));
    }
    EXPECT_EQ(frames[4].kind, stopKind);
    EXPECT_EQ(frames[4].metadata.at("reason"), "end_of_stream");

    EXPECT_EQ(result.port, run.port());
    EXPECT_NE(result.port, 0);
    EXPECT_EQ(result.packetCount, 3);
    EXPECT_EQ(result.keyframeCount, 1);
    EXPECT_EQ(result.payloadBytes, 3 * static_cast<std::int64_t>(idrPayload().size()));
    EXPECT_EQ(result.framedBytes, framedBytesOf(frames));
}

TEST(DisplayStreamBinaryTcpServer, SamplesTheConnectionAfterPacketOneAndEvery300th) {
    for (const bool withTelemetry : {true, false}) {
        auto queue = makeQueue();
        appendFrames(*queue, 301);
        queue->finish("end_of_stream");
        DisplayStreamTcpWriteTelemetry telemetry;
        std::vector<DisplayStreamTcpWriteTelemetrySnapshot> samples;
        Streaming setup;
        setup.telemetry = withTelemetry ? &telemetry : nullptr;
        setup.onConnectionInfo = [&samples](const auto& snapshot) { samples.push_back(snapshot); };
        auto run = serve(*queue, setup);
        const auto client = connectFrom(run.port());
        const auto frames = readAllFrames(client.get());
        EXPECT_EQ(run.get().packetCount, 301);
        if (!withTelemetry) {
            EXPECT_TRUE(samples.empty());
            continue;
        }
        ASSERT_EQ(samples.size(), 2u);
        EXPECT_EQ(samples[0].packetCount, 1u);
        EXPECT_EQ(samples[0].connectionInfoSampleCount, 1u);
        EXPECT_EQ(samples[1].packetCount, 300u);
        EXPECT_EQ(samples[1].connectionInfoSampleCount, 2u);
        const auto last = telemetry.snapshot();
        EXPECT_EQ(last.packetCount, 301u);
        EXPECT_GE(last.sendCallCount, 301u);
        std::int64_t largestPacketFrame = 0;
        for (const auto& frame : frames) {
            if (frame.kind == packetKind) {
                largestPacketFrame = std::max<std::int64_t>(largestPacketFrame, frame.lengthField + 4);
            }
        }
        EXPECT_EQ(last.maximumFramedPacketBytes, largestPacketFrame);
    }
}

TEST(DisplayStreamBinaryTcpServer, StopCarriesTheQueueFinishReason) {
    auto queue = makeQueue();
    appendFrames(*queue, 10);
    queue->finish("user_stop");
    auto run = serve(*queue);
    const auto client = connectFrom(run.port());
    const auto frames = readAllFrames(client.get());
    EXPECT_EQ(run.get().packetCount, 10);
    ASSERT_EQ(frames.size(), 12u);
    EXPECT_EQ(frames.back().metadata.at("reason"), "user_stop");
}

TEST(DisplayStreamBinaryTcpServer, EndsWithoutAStopFrame) {
    {
        // A finish word the contract does not know: no stop frame at all.
        auto queue = makeQueue();
        appendFrames(*queue, 1);
        queue->finish("paused");
        auto run = serve(*queue);
        const auto client = connectFrom(run.port());
        EXPECT_EQ(typesOf(readAllFrames(client.get())),
                  (std::vector<std::string>{"display.stream.start", "display.stream.packet"}));
        EXPECT_EQ(errorOf<DisplayStreamContractError>([&] { run.get(); }),
                  DisplayStreamContractError::unsupportedStopReason("paused"));
    }
    {
        // A queue that finishes before any packet.
        auto queue = makeQueue();
        queue->finish("end_of_stream");
        auto run = serve(*queue);
        const auto client = connectFrom(run.port());
        EXPECT_EQ(typesOf(readAllFrames(client.get())), (std::vector<std::string>{"display.stream.start"}));
        EXPECT_EQ(errorOf<DisplayStreamTcpTransportError>([&] { run.get(); }),
                  DisplayStreamTcpTransportError::incompleteSequence());
    }
}

TEST(DisplayStreamBinaryTcpServer, StreamErrorsEndWithAnErrorStop) {
    {
        // A cursor on a stream whose start has no cursor mode.
        auto queue = makeQueue();
        appendFrames(*queue, 1);
        DisplayStreamCursorSample sample;
        sample.visible = true;
        sample.imageWidthPoints = sample.imageHeightPoints = 16;
        sample.appearanceId = "arrow";
        sample.kind = "arrow_fallback";
        queue->publishCursor(sample);
        auto run = serve(*queue);
        const auto client = connectFrom(run.port());
        const auto frames = readAllFrames(client.get());
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(frames.back().metadata.at("reason"), "error");
        EXPECT_EQ(errorOf<DisplayStreamTcpTransportError>([&] { run.get(); }),
                  DisplayStreamTcpTransportError::invalidFrameOrder(
                      "display.stream.cursor requires cursor_mode metadata_v1."));
    }
    {
        // The producer fails after five packets.
        auto queue = makeQueue();
        appendFrames(*queue, 5);
        queue->fail(std::runtime_error("encoder lost"));
        auto run = serve(*queue);
        const auto client = connectFrom(run.port());
        const auto frames = readAllFrames(client.get());
        ASSERT_EQ(frames.size(), 7u);
        EXPECT_EQ(frames[5].metadata.at("sequence"), 5);
        EXPECT_EQ(frames[6].type(), "display.stream.stop");
        EXPECT_EQ(frames[6].metadata.at("reason"), "error");
        EXPECT_EQ(errorOf<DisplayStreamPacketQueueError>([&] { run.get(); }),
                  DisplayStreamPacketQueueError::producerFailed("encoder lost"));
    }
}

TEST(DisplayStreamBinaryTcpServer, HeartbeatsWhileTheProducerIsDeclaredIdle) {
    auto queue = makeQueue();
    appendFrames(*queue, 1);
    queue->markProducerAlive(platform::monotonicNanoseconds(), true);
    Streaming setup;
    setup.packetTimeout = 1; // heartbeats every min(1 / 2, 2) = 0.5 s
    auto run = serve(*queue, setup);
    const auto client = connectFrom(run.port());
    std::vector<double> heartbeatTimes;
    const auto started = std::chrono::steady_clock::now();
    while (secondsSince(started) < 2.4) { // well past the packet time-out: idle never times out
        const auto frame = readFrame(client.get());
        ASSERT_TRUE(frame);
        if (frame->kind == heartbeatKind) {
            heartbeatTimes.push_back(secondsSince(started));
            EXPECT_EQ(frame->metadata.at("session_id"), "session-1");
            EXPECT_GT(frame->metadata.at("timestamp_ns").get<std::int64_t>(), 0);
        }
    }
    queue->finish("end_of_stream");
    const auto rest = readAllFrames(client.get());
    ASSERT_FALSE(rest.empty());
    EXPECT_EQ(rest.back().metadata.at("reason"), "end_of_stream");
    EXPECT_EQ(run.get().packetCount, 1);
    ASSERT_GE(heartbeatTimes.size(), 3u);
    for (std::size_t i = 1; i < heartbeatTimes.size(); ++i) {
        const double gap = heartbeatTimes[i] - heartbeatTimes[i - 1];
        EXPECT_NEAR(gap, 0.55, 0.12) << "heartbeat " << i;
    }
}

TEST(DisplayStreamBinaryTcpServer, SilentProducerTimesOut) {
    auto queue = makeQueue();
    appendFrames(*queue, 1);
    Streaming setup;
    setup.packetTimeout = 1;
    auto run = serve(*queue, setup);
    const auto client = connectFrom(run.port());
    const auto started = std::chrono::steady_clock::now();
    const auto frames = readAllFrames(client.get());
    EXPECT_EQ(errorOf<DisplayStreamPacketQueueError>([&] { run.get(); }),
              DisplayStreamPacketQueueError::timedOut(1));
    EXPECT_GE(secondsSince(started), 0.8);
    EXPECT_LT(secondsSince(started), 2.0);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back().metadata.at("reason"), "error");
}

TEST(DisplayStreamBinaryTcpServer, HalfCloseIsSeenAndStrayBytesAreNot) {
    {
        auto queue = makeQueue();
        appendFrames(*queue, 1);
        auto run = serve(*queue);
        const auto client = connectFrom(run.port());
        ASSERT_TRUE(readFrame(client.get()));
        ASSERT_TRUE(readFrame(client.get()));
        ::shutdown(client.get(), SHUT_WR);
        EXPECT_TRUE(run.finishedWithin(500ms));
        EXPECT_EQ(errorOf<ServerError>([&] { run.get(); }), ServerError::receiverDisconnected());
    }
    {
        auto queue = makeQueue();
        appendFrames(*queue, 1);
        auto run = serve(*queue);
        const auto client = connectFrom(run.port());
        ASSERT_EQ(::send(client.get(), "hello", 5, MSG_NOSIGNAL), 5);
        EXPECT_FALSE(run.finishedWithin(400ms));
        queue->finish("end_of_stream");
        EXPECT_EQ(readAllFrames(client.get()).back().metadata.at("reason"), "end_of_stream");
        EXPECT_EQ(run.get().packetCount, 1);
    }
}

TEST(DisplayStreamBinaryTcpServer, RefusesBadArgumentsBeforeListening) {
    auto queue = makeQueue();
    const auto before = platform::openDescriptorCount();
    const auto call = [&](std::optional<double> acceptTimeout, double packetTimeout,
                          const std::string& bind) {
        DisplayStreamBinaryTcpServer().serveStreaming(0, bind, sampleStart(), *queue, acceptTimeout,
                                                      packetTimeout, 2, {}, std::nullopt, "127.0.0.1",
                                                      nullptr, {}, {});
    };
    const auto timeout = [](double s) { return FrameError::timeout(s); };
    EXPECT_EQ(errorOf<FrameError>([&] { call(0.0, 5, "127.0.0.1"); }), timeout(0));
    EXPECT_EQ(errorOf<FrameError>([&] { call(-1.0, 5, "127.0.0.1"); }), timeout(-1));
    EXPECT_EQ(errorOf<FrameError>([&] { call(std::nullopt, 0, "127.0.0.1"); }), timeout(0));
    EXPECT_EQ(errorOf<FrameError>([&] { call(std::nullopt, 5, "localhost"); }),
              FrameError::invalidHost("localhost"));
    auto jsonStart = sampleStart();
    jsonStart.transport = "tcp.length-prefixed-json";
    EXPECT_EQ(errorOf<DisplayStreamTcpTransportError>([&] {
                  DisplayStreamBinaryTcpServer().serveStreaming(0, "127.0.0.1", jsonStart, *queue,
                                                                std::nullopt, 5, 2, {}, std::nullopt,
                                                                "127.0.0.1", nullptr, {}, {});
              }),
              DisplayStreamTcpTransportError::invalidBinaryFrame(
                  "display.stream streaming server requires binary transport."));
    EXPECT_EQ(platform::openDescriptorCount(), before);
}

TEST(DisplayStreamBinaryTcpServer, CancellationWhileAcceptingEndsTheCallPromptly) {
    auto queue = makeQueue();
    std::atomic<bool> cancelled{false};
    Streaming setup;
    setup.isCancelled = [&cancelled] { return cancelled.load(); };
    auto run = serve(*queue, setup);
    run.port();
    std::this_thread::sleep_for(150ms);
    cancelled = true;
    EXPECT_TRUE(run.finishedWithin(300ms));
    EXPECT_EQ(errorOf<ServerError>([&] { run.get(); }), ServerError::cancelled());
}

TEST(DisplayStreamBinaryTcpServer, AdmitsOnlyTheExpectedReceiverAddress) {
    auto queue = makeQueue();
    appendFrames(*queue, 1);
    queue->finish("end_of_stream");
    auto run = serve(*queue);
    const auto stranger = connectFrom(run.port(), "127.0.0.2");
    EXPECT_TRUE(closedByPeer(stranger.get()));
    const auto receiver = connectFrom(run.port(), "127.0.0.1");
    EXPECT_EQ(typesOf(readAllFrames(receiver.get())).size(), 3u);
    EXPECT_EQ(run.get().packetCount, 1);

    // An empty expected address admits nobody.
    auto second = makeQueue();
    appendFrames(*second, 1);
    Streaming setup;
    setup.expectedReceiver = "";
    setup.acceptTimeout = 0.6;
    auto refused = serve(*second, setup);
    const auto client = connectFrom(refused.port(), "127.0.0.1");
    EXPECT_TRUE(closedByPeer(client.get()));
    EXPECT_EQ(errorOf<FrameError>([&] { refused.get(); }), FrameError::timeout(0.6));
}

// The next frame that is not a heartbeat.
std::optional<ReceivedFrame> readStreamFrame(int fd) {
    for (;;) {
        auto frame = readFrame(fd);
        if (!frame || frame->kind != heartbeatKind) {
            return frame;
        }
    }
}

TEST(DisplayStreamBinaryTcpServer, ReadmitsTheExpectedReceiverAfterItsStreamDropped) {
    auto queue = makeQueue();
    appendFrames(*queue, 3);
    std::mutex lock;
    std::condition_variable changed;
    std::vector<bool> changes;
    Streaming setup;
    setup.lifecycle.readmitAfterReceiverLoss = true;
    setup.lifecycle.onReceiverChange = [&](bool connected) {
        {
            std::lock_guard guard(lock);
            changes.push_back(connected);
        }
        changed.notify_all();
    };
    const auto changesNow = [&] {
        std::lock_guard guard(lock);
        return changes;
    };
    auto run = serve(*queue, setup);
    {
        const auto first = connectFrom(run.port());
        ASSERT_EQ(readStreamFrame(first.get())->type(), "display.stream.start");
        for (std::uint64_t sequence = 1; sequence <= 3; ++sequence) {
            EXPECT_EQ(readStreamFrame(first.get())->metadata.at("sequence"), sequence);
        }
    } // the viewer's stream breaks
    {
        std::unique_lock guard(lock);
        changed.wait_for(guard, 60s, [&] { return changes.size() >= 2; });
    }
    EXPECT_EQ(changesNow(), (std::vector<bool>{true, false}));

    // Still only the workspace's peer: a stranger is refused, the viewer is taken again.
    const auto stranger = connectFrom(run.port(), "127.0.0.2");
    EXPECT_TRUE(closedByPeer(stranger.get()));
    const auto second = connectFrom(run.port());
    const auto start = readStreamFrame(second.get());
    ASSERT_TRUE(start);
    EXPECT_EQ(DisplayStreamStart::fromJson(start->metadata), sampleStart());
    // It joined on the latest keyframe before its start came, and gets the deltas since
    // it again: its picture is the newest one, and what is appended now follows on.
    queue->append(sampleFrame(false, 100'000'000));
    std::vector<std::pair<std::uint64_t, bool>> packets;
    const auto readPackets = [&](std::size_t count) {
        while (count-- > 0) {
            const auto frame = readStreamFrame(second.get());
            ASSERT_TRUE(frame && frame->kind == packetKind);
            packets.emplace_back(frame->metadata.at("sequence"), frame->metadata.at("is_keyframe"));
        }
    };
    readPackets(4);
    queue->append(sampleFrame(true, 116'666'667));
    queue->append(sampleFrame(false, 133'333'334));
    queue->finish("end_of_stream");
    readPackets(2);
    EXPECT_EQ(readStreamFrame(second.get())->type(), "display.stream.stop");
    EXPECT_EQ(packets, (std::vector<std::pair<std::uint64_t, bool>>{
                           {1, true}, {2, false}, {3, false}, {4, false}, {5, true}, {6, false}}));
    const Result result = run.get();
    EXPECT_EQ(result.packetCount, 9);
    EXPECT_EQ(changesNow(), (std::vector<bool>{true, false, true, false}));
}

// The viewer whose link stalled connects again beside the stalled stream: the host,
// blocked on a full socket buffer, hands the stream to the new connection at once
// (from the newest keyframe), while a stranger meanwhile is still refused.
TEST(DisplayStreamBinaryTcpServer, AReturningReceiverTakesItsStreamOverWhileTheOldOneIsStalled) {
    auto queue = makeQueue();
    std::mutex lock;
    std::vector<bool> changes;
    Streaming setup;
    setup.packetTimeout = 60; // far beyond the test: only the take-over may end the old receiver
    setup.lifecycle.readmitAfterReceiverLoss = true;
    setup.lifecycle.onReceiverChange = [&](bool connected) {
        std::lock_guard guard(lock);
        changes.push_back(connected);
    };
    const auto changesNow = [&] {
        std::lock_guard guard(lock);
        return changes;
    };
    auto run = serve(*queue, setup);
    const auto stalled = connectFrom(run.port());
    const int small = 4096;
    ::setsockopt(stalled.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ASSERT_EQ(readStreamFrame(stalled.get())->type(), "display.stream.start");
    // The stalled receiver reads nothing more; frames of 64 KiB soon fill every buffer
    // on the way, and the host waits in its send.
    std::int64_t frames = 0;
    const auto append = [&](bool keyframe) {
        queue->append(sampleFrame(keyframe, frames++ * 16'666'667, idrPayload(64 * 1024)));
    };
    append(true);
    for (int i = 0; i < 40; ++i) {
        append(i == 20);
    }
    ASSERT_TRUE(eventually([&] { return queue->telemetry().queued < 41; })); // the host is sending

    const auto stranger = connectFrom(run.port(), "127.0.0.2");
    EXPECT_TRUE(closedByPeer(stranger.get()));
    const auto returning = connectFrom(run.port());
    const auto start = readStreamFrame(returning.get());
    ASSERT_TRUE(start);
    EXPECT_EQ(start->type(), "display.stream.start");
    const auto first = readStreamFrame(returning.get());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->metadata.at("sequence"), 1u);
    EXPECT_EQ(first->metadata.at("is_keyframe"), true);
    EXPECT_EQ(changesNow(), (std::vector<bool>{true, true}));
    // The stalled connection was let go: past what its buffers hold, it ends.
    std::vector<std::uint8_t> sink(65536);
    ssize_t got = 0;
    do {
        got = ::recv(stalled.get(), sink.data(), sink.size(), 0);
    } while (got > 0);
    EXPECT_TRUE(got == 0 || errno == ECONNRESET) << std::strerror(errno);
    queue->finish("end_of_stream");
    auto frame = readStreamFrame(returning.get());
    while (frame && frame->type() != "display.stream.stop") {
        frame = readStreamFrame(returning.get());
    }
    EXPECT_TRUE(frame);
    run.get();
}

// A still screen whose link stalled: a change painted just before the viewer came
// back went out on the stalled connection, and nothing is painted after it. The
// connection that takes over must carry that change at once (not only the keyframe
// before it, which would leave the old picture up until the next change).
TEST(DisplayStreamBinaryTcpServer, AChangeSentOnTheStalledConnectionReachesTheOneThatTakesOver) {
    auto queue = makeQueue();
    Streaming setup;
    setup.packetTimeout = 60; // the producer is quiet for the whole test
    setup.lifecycle.readmitAfterReceiverLoss = true;
    auto run = serve(*queue, setup);
    const auto stalled = connectFrom(run.port());
    queue->append(sampleFrame(true, 0, idrPayload(2'000)));
    queue->append(sampleFrame(false, 16'666'667));
    ASSERT_EQ(readStreamFrame(stalled.get())->type(), "display.stream.start");
    ASSERT_EQ(readStreamFrame(stalled.get())->metadata.at("timestamp_ns"), 0);
    ASSERT_EQ(readStreamFrame(stalled.get())->metadata.at("timestamp_ns"), 16'666'667);
    // The stalled viewer reads nothing more; the change fits its buffers, so the host
    // hands it to the old connection and waits for more.
    constexpr std::int64_t changedAt = 33'333'334;
    queue->append(sampleFrame(false, changedAt));
    ASSERT_TRUE(eventually([&] { return queue->telemetry().queued == 0; }));

    const auto returning = connectFrom(run.port());
    const auto tookOverAt = std::chrono::steady_clock::now();
    std::vector<std::pair<std::int64_t, bool>> packets;
    bool changeShown = false;
    // Heartbeats come every 2 s, so the reads never wait long past the deadline.
    while (!changeShown && secondsSince(tookOverAt) < 3) {
        const auto frame = readFrame(returning.get());
        ASSERT_TRUE(frame) << "the new connection ended";
        if (frame->kind == packetKind) {
            packets.emplace_back(frame->metadata.at("timestamp_ns"), frame->metadata.at("is_keyframe"));
            changeShown = packets.back().first >= changedAt;
        }
    }
    EXPECT_TRUE(changeShown) << "the change never came on the new connection";
    // The picture is built from the keyframe up: the keyframe, then every delta since it.
    EXPECT_EQ(packets, (std::vector<std::pair<std::int64_t, bool>>{
                           {0, true}, {16'666'667, false}, {changedAt, false}}));
    queue->finish("end_of_stream");
    run.get();
}

TEST(DisplayStreamBinaryTcpServer, WithoutReadmissionALostReceiverEndsTheStream) {
    auto queue = makeQueue();
    appendFrames(*queue, 1);
    auto run = serve(*queue);
    {
        const auto receiver = connectFrom(run.port());
        ASSERT_EQ(readStreamFrame(receiver.get())->type(), "display.stream.start");
        ASSERT_EQ(readStreamFrame(receiver.get())->type(), "display.stream.packet");
    }
    EXPECT_EQ(errorOf<ServerError>([&] { run.get(); }), ServerError::receiverDisconnected());
}

TEST(DisplayStreamBinaryTcpServer, AFloodOfRefusedStrangersLeavesAFewLinesAndOneCount) {
    platform::SystemLogCapture log;
    auto queue = makeQueue();
    appendFrames(*queue, 1);
    queue->finish("end_of_stream");
    auto run = serve(*queue);
    constexpr std::size_t strangers = 2'000;
    const auto started = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < strangers; ++i) {
        const auto stranger = connectFrom(run.port(), "127.0.0.2");
        ASSERT_TRUE(closedByPeer(stranger.get())) << i;
    }
    const double flood = secondsSince(started);
    const auto receiver = connectFrom(run.port(), "127.0.0.1");
    EXPECT_EQ(typesOf(readAllFrames(receiver.get())).size(), 3u);
    EXPECT_EQ(run.get().packetCount, 1);

    // Every refusal is counted once: by a line of its own, in the next line's
    // count, or in the one count written when admission ended.
    const std::string refusedLine =
        "display stream: refused a connection from 127.0.0.2 (not the expected receiver)";
    const std::string unwrittenTail = " more refused connections were not logged";
    std::size_t refusedLines = 0;
    std::size_t counts = 0;
    std::size_t counted = 0;
    const auto lines = log.messages("display-stream-server");
    for (const auto& line : lines) {
        if (line.starts_with(refusedLine)) {
            ++refusedLines;
            counted += 1;
            if (const auto open = line.find(" (", refusedLine.size()); open != std::string::npos) {
                counted += std::stoul(line.substr(open + 2));
            }
        } else if (line.ends_with(unwrittenTail)) {
            ++counts;
            counted += std::stoul(line.substr(std::string("display stream: ").size()));
        } else {
            ADD_FAILURE() << "unexpected line: " << line;
        }
    }
    EXPECT_EQ(counted, strangers);
    EXPECT_LE(counts, 1u);
    // At most one line a second, and the first at once.
    EXPECT_LE(refusedLines, static_cast<std::size_t>(flood) + 2) << flood << " s";
    std::cout << strangers << " refusals in " << flood << " s gave " << lines.size() << " lines\n";
}

TEST(DisplayStreamBinaryTcpServer, LowLatencySocketSettings) {
    platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM, 0));
    DisplayStreamBinaryTcpServer::configureLowLatencyStreamingSocket(fd.get());
    int value = 0;
    socklen_t length = sizeof value;
    ASSERT_EQ(::getsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &value, &length), 0);
    EXPECT_EQ(value, 1);
    ASSERT_EQ(::getsockopt(fd.get(), SOL_SOCKET, SO_SNDBUF, &value, &length), 0);
    EXPECT_GE(value, DisplayStreamBinaryTcpServer::sendBufferBytes); // Linux reports it doubled
    // The retransmission timeout's floor (TCP_RTO_MIN_US), where the kernel has one of
    // its own to set (6.15 on); an older kernel refuses the option and keeps 200 ms.
    length = sizeof value;
    if (::getsockopt(fd.get(), IPPROTO_TCP, 45, &value, &length) == 0) {
        EXPECT_EQ(value, 20'000);
    } else {
        EXPECT_EQ(errno, ENOPROTOOPT);
        std::cout << "this kernel has no per-socket retransmission timeout floor\n";
    }
}

// ---- The direct-screen handshake path ----

namespace {

constexpr const char* hostID = "mac-1";

DirectScreenRequest requestFor(std::uint16_t port, std::string requestID, std::string platform = "iPadOS") {
    return {"display.direct.request",
            "0.1",
            std::move(requestID),
            hostID,
            "ipad-7",
            "Studio iPad",
            std::move(platform),
            "client",
            "direct_screen",
            "direct-screen://127.0.0.1:" + std::to_string(port),
            "tcp.length-prefixed-binary-display-stream",
            1};
}

DirectScreenDecision answer(const DirectScreenRequest& request, bool allowed, std::string reason) {
    return {"display.direct.decision",
            request.requestID,
            request.hostDeviceID,
            request.clientDeviceID,
            allowed,
            allowed ? std::optional<std::string>("stream-1:1000") : std::nullopt,
            std::move(reason)};
}

// Requests named "deny-..." are refused, "wait-..." wait for the coordinator
// (expiring after `approvalTimeout`), every other one is allowed.
Streaming withHandshake(DirectScreenApprovalCoordinator& coordinator, double approvalTimeout = 5) {
    Streaming setup;
    setup.expectedReceiver = ""; // the handshake alone admits
    setup.handshake = DirectScreenServerHandshake{
        hostID, "direct-screen://127.0.0.1:0", approvalTimeout,
        [&coordinator, approvalTimeout](const DirectScreenRequest& request,
                                        const std::function<bool()>& abort) {
            if (request.requestID.starts_with("deny")) {
                return answer(request, false, "host_denied");
            }
            if (request.requestID.starts_with("wait")) {
                try {
                    const bool allowed = coordinator.waitForDecision(request, approvalTimeout, abort);
                    return answer(request, allowed, allowed ? "host_allowed" : "host_denied");
                } catch (const DirectScreenHandshakeError& error) {
                    if (error.kind != DirectScreenHandshakeError::Case::approvalExpired) {
                        throw;
                    }
                    return answer(request, false, "approval_expired");
                }
            }
            return answer(request, true, "host_allowed");
        }};
    return setup;
}

DirectScreenHandshakeError handshakeErrorOf(int fd, const DirectScreenRequest& request) {
    return errorOf<DirectScreenHandshakeError>(
        [&] { DirectScreenHandshakeTransport::sendRequestAndReceiveDecision(fd, request); });
}

} // namespace

TEST(DisplayStreamBinaryTcpServer, HandshakeDropsInvalidAndDeniedReceiversAndAdmitsTheNext) {
    auto queue = makeQueue();
    appendFrames(*queue, 1);
    queue->finish("end_of_stream");
    DirectScreenApprovalCoordinator coordinator;
    auto setup = withHandshake(coordinator);
    setup.start.hostDeviceId = "someone-else";
    setup.start.requestId = "stale";
    auto run = serve(*queue, setup);
    const auto port = run.port();

    const auto invalid = connectFrom(port);
    EXPECT_EQ(errorOf<ServerError>([&] {
                  DirectScreenHandshakeTransport::sendRequestAndReceiveDecision(
                      invalid.get(), requestFor(port, "r0", "ios"));
              }),
              ServerError::receiverDisconnected()); // no decision, just the close
    const auto otherHost = connectFrom(port);
    auto wrongTarget = requestFor(port, "r1");
    wrongTarget.sessionTarget = "direct-screen://127.0.0.1:1";
    EXPECT_EQ(errorOf<ServerError>([&] {
                  DirectScreenHandshakeTransport::sendRequestAndReceiveDecision(otherHost.get(), wrongTarget);
              }),
              ServerError::receiverDisconnected());
    const auto denied = connectFrom(port);
    EXPECT_EQ(handshakeErrorOf(denied.get(), requestFor(port, "deny-1")),
              DirectScreenHandshakeError::denied("host_denied"));
    EXPECT_TRUE(closedByPeer(denied.get()));

    const auto admitted = connectFrom(port);
    const auto decision = DirectScreenHandshakeTransport::sendRequestAndReceiveDecision(
        admitted.get(), requestFor(port, "req-9"));
    EXPECT_EQ(decision.reason, "host_allowed");
    const auto frames = readAllFrames(admitted.get());
    ASSERT_EQ(frames.size(), 3u);
    const auto start = DisplayStreamStart::fromJson(frames[0].metadata);
    EXPECT_EQ(start.hostDeviceId, hostID);
    EXPECT_EQ(start.receiverDeviceId, "ipad-7");
    EXPECT_EQ(start.requestId, "req-9");
    EXPECT_EQ(start.displayOperationId, "stream-1:1000");
    EXPECT_EQ(start.sessionId, "session-1");
    EXPECT_EQ(run.get().packetCount, 1);
}

TEST(DisplayStreamBinaryTcpServer, HandshakeApprovalExpiresAndVanishedReceiversAreDropped) {
    auto queue = makeQueue();
    appendFrames(*queue, 1);
    queue->finish("end_of_stream");
    DirectScreenApprovalCoordinator coordinator;
    auto run = serve(*queue, withHandshake(coordinator, 0.3));
    const auto port = run.port();

    const auto expiring = connectFrom(port);
    EXPECT_EQ(handshakeErrorOf(expiring.get(), requestFor(port, "wait-1")),
              DirectScreenHandshakeError::denied("approval_expired"));

    // A receiver that goes away while the user decides is dropped.
    {
        auto vanishing = connectFrom(port);
        const auto request = requestFor(port, "wait-2");
        const Bytes frame = FrameCodec().encodeJSON(request.toJson());
        ASSERT_EQ(::send(vanishing.get(), frame.data(), frame.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(frame.size()));
        while (!coordinator.pendingRequest()) {
            std::this_thread::sleep_for(5ms);
        }
        vanishing.reset();
    }
    const auto admitted = connectFrom(port);
    DirectScreenHandshakeTransport::sendRequestAndReceiveDecision(admitted.get(), requestFor(port, "req-3"));
    EXPECT_EQ(readAllFrames(admitted.get()).size(), 3u);
    EXPECT_EQ(run.get().packetCount, 1);
}

TEST(DisplayStreamBinaryTcpServer, HandshakeRequestReadIsBoundedAndCancellable) {
    {
        auto queue = makeQueue();
        appendFrames(*queue, 1);
        queue->finish("end_of_stream");
        DirectScreenApprovalCoordinator coordinator;
        auto setup = withHandshake(coordinator);
        setup.handshake->requestReadTimeout = 0.3;
        auto run = serve(*queue, setup);
        const auto silent = connectFrom(run.port());
        const auto started = std::chrono::steady_clock::now();
        EXPECT_TRUE(closedByPeer(silent.get()));
        EXPECT_GE(secondsSince(started), 0.25);
        const auto admitted = connectFrom(run.port());
        DirectScreenHandshakeTransport::sendRequestAndReceiveDecision(admitted.get(),
                                                                      requestFor(run.port(), "r"));
        EXPECT_EQ(readAllFrames(admitted.get()).size(), 3u);
        EXPECT_EQ(run.get().packetCount, 1);
    }
    {
        auto queue = makeQueue();
        DirectScreenApprovalCoordinator coordinator;
        std::atomic<bool> cancelled{false};
        auto setup = withHandshake(coordinator);
        setup.isCancelled = [&cancelled] { return cancelled.load(); };
        auto run = serve(*queue, setup);
        const auto silent = connectFrom(run.port());
        std::this_thread::sleep_for(200ms);
        cancelled = true;
        EXPECT_TRUE(run.finishedWithin(300ms));
        EXPECT_EQ(errorOf<ServerError>([&] { run.get(); }), ServerError::cancelled());
    }
    {
        // One that closes inside its request ends the call.
        auto queue = makeQueue();
        DirectScreenApprovalCoordinator coordinator;
        auto run = serve(*queue, withHandshake(coordinator));
        {
            const auto partial = connectFrom(run.port());
            ASSERT_EQ(::send(partial.get(), "\0\0", 2, MSG_NOSIGNAL), 2);
        }
        EXPECT_EQ(errorOf<ServerError>([&] { run.get(); }), ServerError::receiverDisconnected());
    }
}

// ---- serveOnce ----

TEST(DisplayStreamBinaryTcpServer, ServeOnceSendsAWholeKnownStream) {
    const std::vector<DisplayStreamPacket> packets = {samplePacket(1), samplePacket(2), samplePacket(3)};
    ServerRun<Result> run([&](const auto& onReady) {
        return DisplayStreamBinaryTcpServer().serveOnce(0, "127.0.0.1", sampleStart(), packets, sampleStop(),
                                                        5, onReady);
    });
    const auto client = connectFrom(run.port());
    const auto frames = readAllFrames(client.get());
    const Result result = run.get();
    EXPECT_EQ(typesOf(frames).size(), 5u);
    EXPECT_EQ(frames.back().metadata.at("reason"), "user_stop");
    EXPECT_EQ(result, (Result{run.port(), 3, 3, 3 * packets[0].byteLength, framedBytesOf(frames)}));

    EXPECT_EQ(errorOf<FrameError>([] {
                  DisplayStreamBinaryTcpServer().serveOnce(0, "127.0.0.1", sampleStart(), {samplePacket(1)},
                                                           sampleStop(), 0.2, {});
              }),
              FrameError::timeout(0.2));
    bool ready = false;
    EXPECT_EQ(errorOf<DisplayStreamContractError>([&] {
                  DisplayStreamBinaryTcpServer().serveOnce(0, "127.0.0.1", sampleStart(), {}, sampleStop(), 1,
                                                           [&](std::uint16_t) { ready = true; });
              }),
              DisplayStreamContractError::emptyPacketSequence());
    EXPECT_FALSE(ready);
}

} // namespace
} // namespace display_stream_binary_tcp_server_tests
