// A display stream across a veth pair whose ends live in two network namespaces
// (the ctest entry QuandrelCoreTests.AcrossNetns, through scripts/run-in-veth-netns
// --apart): the host serves on 198.18.0.1 as the workspace's share does, the
// receiver rides out drops as the viewer does, from 198.18.0.2 in the peer
// namespace. Every packet between the two is dropped for a while (nftables at both
// ends, so neither side sees a local error) on a still screen (heartbeats only, and
// one change painted during the cut) and on a moving one (30 frames a second, enough
// to fill the socket buffers); a cut that lasts is told to the host while it lasts.
#include "Platform/Clock/Clock.hpp"
#include "Core/Display/DisplayStreamBinaryTcpServer.hpp"
#include "Core/Display/DisplayStreamReceiver.hpp"

#include "CoreTests/Display/DisplayStreamServerTestSupport.hpp"
#include "CoreTests/Display/DisplayStreamTestSupport.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <future>
#include <iostream>
#include <mutex>
#include <optional>
#include <sched.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace display_stream_link_drop_tests {
namespace {

using namespace quandrel;
using namespace quandrel::testing;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What the workspace's share and viewer use.
constexpr double packetTimeout = 12;
constexpr double heartbeatInterval = 2;
constexpr double receiveTimeout = 12;

std::string peerNamespace() {
    const char* name = std::getenv("QUANDREL_TEST_PEER_NETNS");
    return name ? name : "";
}

// Drops everything that reaches either end of the pair, or lets it through again.
void cutLink(bool cut) {
    for (const std::string& ns : {std::string(), peerNamespace()}) {
        const std::string exec = ns.empty() ? "" : "ip netns exec " + ns + " ";
        const std::string device = ns.empty() ? "qveth0" : "qveth1";
        const std::string command =
            cut ? exec +
                      "nft 'add table inet quandrel_cut; add chain inet quandrel_cut in { type filter hook "
                      "input priority 0; policy accept; }; add rule inet quandrel_cut in iifname " +
                      device + " drop'"
                : exec + "nft delete table inet quandrel_cut";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
}

// 10 s; another length for a manual run (QUANDREL_TEST_CUT_SECONDS, up to 10).
double cutSeconds() {
    const char* text = std::getenv("QUANDREL_TEST_CUT_SECONDS");
    return text ? std::strtod(text, nullptr) : 10.0;
}

double secondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// The share: a queue fed like an encoder's, served to the expected receiver, which
// may come back. A receiver's arrival asks for a keyframe, as the host's does.
class Share {
public:
    explicit Share(bool moving)
        : moving_(moving), queue_("session-1", "stream-1", 0, 1'000,
                                  DisplayStreamPacketQueueOverflowPolicy::resyncAtNextKeyframe),
          server_([this](const auto& onReady) {
              DisplayStreamReceiverLifecycle lifecycle;
              lifecycle.readmitAfterReceiverLoss = true;
              lifecycle.onReceiverChange = [this](bool connected) {
                  std::lock_guard guard(lock_);
                  changes_.push_back(connected);
                  keyframeAsked_ = keyframeAsked_ || connected;
              };
              return DisplayStreamBinaryTcpServer().serveStreaming(
                  0, "198.18.0.1", sampleStart(), queue_, std::nullopt, packetTimeout, heartbeatInterval,
                  [this] { return stopping_.load(); }, std::nullopt, "198.18.0.2", nullptr, nullptr, onReady,
                  lifecycle);
          }) {
        producer_ = std::thread([this] { produce(); });
    }
    ~Share() {
        stopping_ = true;
        if (producer_.joinable()) {
            producer_.join();
        }
        queue_.finish("end_of_stream");
        server_.finishedWithin(30s);
    }

    std::uint16_t port() { return server_.port(); }
    // A change on a still screen: one frame now; its time stamp.
    std::int64_t paint() { return append(false); }
    std::vector<bool> changes() {
        std::lock_guard guard(lock_);
        return changes_;
    }

private:
    std::int64_t append(bool keyframe) {
        bool asked = false;
        {
            std::lock_guard guard(lock_);
            asked = std::exchange(keyframeAsked_, false);
        }
        const bool key = keyframe || asked || frames_ % 30 == 0;
        const std::int64_t pts = frames_++ * 33'333'333;
        queue_.append(sampleFrame(key, pts, idrPayload(key ? 60'000 : 20'000)));
        return pts;
    }
    void produce() {
        append(true);
        while (!stopping_) {
            if (moving_) {
                append(false);
            } else {
                queue_.markProducerAlive(platform::monotonicNanoseconds(), true);
            }
            std::this_thread::sleep_for(33ms);
        }
    }

    const bool moving_;
    DisplayStreamPacketQueue queue_;
    std::mutex lock_;
    std::vector<bool> changes_;
    bool keyframeAsked_ = false;
    std::int64_t frames_ = 0;
    std::atomic<bool> stopping_{false};
    ServerRun<DisplayStreamBinaryTcpServeResult> server_;
    std::thread producer_;
};

// The viewer's side: one receive from the peer namespace, noting when each packet came.
class Viewer {
public:
    explicit Viewer(std::uint16_t port) : token_(std::make_shared<DisplayStreamBinaryTcpCancellation>()) {
        done_ = std::async(std::launch::async, [this, port]() -> std::string {
            const int fd = ::open(("/run/netns/" + peerNamespace()).c_str(), O_RDONLY | O_CLOEXEC);
            const bool entered = fd >= 0 && ::setns(fd, CLONE_NEWNET) == 0;
            if (fd >= 0) {
                ::close(fd);
            }
            if (!entered) {
                return std::string("cannot enter the peer namespace: ") + std::strerror(errno);
            }
            try {
                DisplayStreamBinaryTcpClient{}.receiveStream(
                    "198.18.0.1", port, receiveTimeout, token_, std::nullopt, nullptr, 1, {},
                    [this](const DisplayStreamBinaryTcpReceiveProgress& progress) {
                        std::lock_guard guard(lock_);
                        packets_.push_back({Clock::now(), progress.packetCount,
                                            progress.latestPacket.isKeyframe,
                                            progress.latestPacket.timestampNs});
                        arrived_.notify_all();
                    },
                    DisplayStreamLinkDropRideOut{});
                return "ended";
            } catch (const DisplayStreamBinaryTcpClientError&) {
                return "cancelled";
            } catch (const std::exception& error) {
                return error.what();
            }
        });
    }
    ~Viewer() {
        token_->cancel();
        done_.wait();
    }

    struct Packet {
        Clock::time_point at;
        std::int64_t count = 0;
        bool keyframe = false;
        std::int64_t timestampNs = 0;
    };
    // The first packet that came at or after `since` (and is no older than
    // `fromTimestampNs`), waiting up to `limit` for it.
    // With `count`, only a packet of that number on its connection.
    std::optional<Packet> firstPacketSince(Clock::time_point since, std::chrono::seconds limit,
                                           std::int64_t fromTimestampNs = 0,
                                           std::optional<std::int64_t> count = std::nullopt) {
        std::unique_lock guard(lock_);
        std::optional<Packet> found;
        arrived_.wait_for(guard, limit, [&] {
            for (const auto& packet : packets_) {
                if (packet.at >= since && packet.timestampNs >= fromTimestampNs &&
                    (!count || packet.count == *count)) {
                    found = packet;
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    // How the receive ended, if it did within `limit`.
    std::optional<std::string> endedWithin(std::chrono::seconds limit) {
        if (done_.wait_for(limit) != std::future_status::ready) {
            return std::nullopt;
        }
        return done_.get();
    }

private:
    std::shared_ptr<DisplayStreamBinaryTcpCancellation> token_;
    std::mutex lock_;
    std::condition_variable arrived_;
    std::vector<Packet> packets_;
    std::shared_future<std::string> done_;
};

// Cuts the link of a running stream for `seconds`, calling `lastSecond` (if any) one
// second before the link comes back; returns the moment its restoring began (so a
// delay counted from it includes the restoring).
Clock::time_point cutFor(double seconds, const std::function<void()>& lastSecond = {}) {
    cutLink(true);
    const double lead = lastSecond ? std::min(1.0, seconds) : 0.0;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds - lead));
    if (lastSecond) {
        lastSecond();
        std::this_thread::sleep_for(std::chrono::duration<double>(lead));
    }
    const auto back = Clock::now();
    cutLink(false);
    return back;
}

TEST(DisplayStreamLinkDropAcrossNetns, ATenSecondCutIsRiddenOutOnAStillAndOnAMovingScreen) {
    ASSERT_FALSE(peerNamespace().empty()) << "run through scripts/run-in-veth-netns --apart";
    for (const bool moving : {false, true}) {
        SCOPED_TRACE(moving ? "moving screen" : "still screen");
        Share share(moving);
        Viewer viewer(share.port());
        ASSERT_TRUE(viewer.firstPacketSince(Clock::now() - 1h, 20s)) << "the stream never started";
        std::this_thread::sleep_for(moving ? 1s : 3s); // a still screen's last frame lies well back
        const auto cutAt = Clock::now();
        // On a still screen the picture is back when a change painted during the cut
        // shows: the host sent it on the stalled connection, which never delivers it.
        std::int64_t painted = 0;
        const auto back = cutFor(cutSeconds(), [&] {
            if (!moving) {
                painted = share.paint();
            }
        });
        // The picture comes back by itself, without the view ending; how soon is the
        // latency bench's to measure (about 0.1-0.4 s on a quiet machine), so a loaded one
        // gets a generous deadline here.
        const auto shown = viewer.firstPacketSince(back, 30s, painted);
        ASSERT_TRUE(shown) << "no packet after the link came back; the receive ended: "
                           << viewer.endedWithin(0s).value_or("no");
        const double delay = secondsBetween(back, shown->at);
        std::cout << (moving ? "moving" : "still") << ": picture back " << delay << " s after the link\n";
        // It came on a fresh connection, from a keyframe, and the host took it over.
        const auto fresh = viewer.firstPacketSince(cutAt, 0s, 0, 1);
        ASSERT_TRUE(fresh);
        EXPECT_TRUE(fresh->keyframe);
        EXPECT_EQ(viewer.endedWithin(0s), std::nullopt);
        EXPECT_EQ(share.changes(), (std::vector<bool>{true, true}));
    }
}

TEST(DisplayStreamLinkDropAcrossNetns, ATwelveSecondCutEndsTheReceiveAndTheHostTakesTheNextOne) {
    ASSERT_FALSE(peerNamespace().empty()) << "run through scripts/run-in-veth-netns --apart";
    Share share(true);
    {
        Viewer viewer(share.port());
        ASSERT_TRUE(viewer.firstPacketSince(Clock::now() - 1h, 20s)) << "the stream never started";
        const auto cutAt = Clock::now();
        cutFor(12);
        const auto ended = viewer.endedWithin(10s);
        ASSERT_TRUE(ended);
        EXPECT_EQ(*ended, "recv failed: " + std::string(std::strerror(EAGAIN)));
        EXPECT_LE(secondsBetween(cutAt, Clock::now()), 12 + 10);
    }
    // The host hears the receiver go; the next receive (the viewer's Reopen) is served.
    ASSERT_TRUE(eventually([&] { return share.changes().size() >= 2; }, 30s));
    EXPECT_EQ(share.changes().at(1), false);
    Viewer reopened(share.port());
    const auto first = reopened.firstPacketSince(Clock::now() - 1h, 20s);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->keyframe);
}

// A cut that lasts: nothing of the viewer's close can reach the host, yet the host
// tells that its receiver went once the viewer's own deadline has passed (on a still
// screen, where nothing fills the buffers), and the viewer's return clears it.
TEST(DisplayStreamLinkDropAcrossNetns, AHostLearnsOfItsGoneReceiverWhileTheLinkIsStillDown) {
    ASSERT_FALSE(peerNamespace().empty()) << "run through scripts/run-in-veth-netns --apart";
    Share share(false);
    {
        Viewer viewer(share.port());
        ASSERT_TRUE(viewer.firstPacketSince(Clock::now() - 1h, 20s)) << "the stream never started";
        const auto cutAt = Clock::now();
        cutLink(true);
        struct Restore {
            ~Restore() { cutLink(false); }
        } restore;
        const bool told = eventually([&] { return share.changes().size() >= 2; }, 40s);
        const double after = secondsBetween(cutAt, Clock::now());
        ASSERT_TRUE(told) << "the host never heard that its receiver went";
        EXPECT_EQ(share.changes().at(1), false);
        std::cout << "the host told its receiver gone " << after << " s into the cut\n";
        EXPECT_GE(after, packetTimeout) << "before the viewer's own deadline";
        EXPECT_LE(after, packetTimeout + 10);
        ASSERT_TRUE(viewer.endedWithin(20s)) << "the viewer went on past its deadline";
    }
    Viewer reopened(share.port());
    ASSERT_TRUE(reopened.firstPacketSince(Clock::now() - 1h, 20s)) << "the reopened view got nothing";
    EXPECT_EQ(share.changes(), (std::vector<bool>{true, false, true}));
}

} // namespace
} // namespace display_stream_link_drop_tests
