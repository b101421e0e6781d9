// Every socket the legacy loopback checks open or accept carries the run's
// time-out: a peer that connects and stays silent ends the waiting side with
// posix("recv", EAGAIN), and nothing is left open.

#include "HarnessKitTests/Protocol/LegacyTcpTestSupport.hpp"
#include "HarnessKitTests/Protocol/ScriptedPeer.hpp"
#include "HarnessKit/Clipboard/ClipboardOfferTcpClient+LoopbackServing.hpp"
#include "HarnessKit/Discovery/PairingClientCoreSmoke.hpp"
#include "HarnessKit/Discovery/PairingTcpClient+LoopbackServing.hpp"
#include "HarnessKit/Display/DisplayFrameTcpClient+LoopbackServing.hpp"
#include "HarnessKit/FileTransfer/FileTransferTcpLoopback+LoopbackServing.hpp"
#include "HarnessKit/Protocol/LoopbackServingSide.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <future>
#include <thread>

namespace quandrel {
namespace legacy_loopback_timeout_tests {
namespace {

using testing::thrownError;

constexpr double shortTimeout = 0.2;

TEST(LegacyLoopbackServing, ASilentClientEndsEveryReadingServingSide) {
    const std::vector<std::pair<std::string, std::function<void(LoopbackServingSide&)>>> servingSides = {
        {"pairing fixture host",
         [](LoopbackServingSide& side) { receivePairingStartAndSendFixtureChallenge(side, shortTimeout); }},
        {"file-transfer receiver", [](LoopbackServingSide& side) { receiveLoopback(side, shortTimeout); }},
    };
    for (const auto& [name, serve] : servingSides) {
        const auto before = platform::openDescriptorCount();
        {
            auto side = LoopbackServingSide::make();
            auto served = std::async(std::launch::async, [side, serve = serve] { serve(*side); });
            const auto silent = connectToServer(side->port());
            ASSERT_EQ(served.wait_for(std::chrono::seconds(30)), std::future_status::ready) << name;
            EXPECT_EQ(thrownError<FrameError>([&] { served.get(); }),
                      FrameError::posix("recv", EAGAIN))
                << name;
        }
        EXPECT_TRUE(testing::descriptorCountReturnsTo(before)) << name;
    }
}

TEST(LegacyLoopbackServing, TheOneShotSenderBoundsItsConnection) {
    // A client that never reads: the sender still finishes, since the frame fits the buffers,
    // and its connection carries the time-out for any larger frame.
    const auto before = platform::openDescriptorCount();
    {
        auto side = LoopbackServingSide::make();
        const Bytes frame = FrameCodec{}.encodeJSON(clipboardOfferFixture().toJson());
        auto served = std::async(std::launch::async,
                                 [side, &frame] { return sendDisplayFrameOnce(*side, frame, shortTimeout); });
        const auto client = connectToServer(side->port(), shortTimeout);
        EXPECT_EQ(served.get(), static_cast<std::int64_t>(frame.size()));
        EXPECT_EQ(readFramedPayload(FrameCodec{}, client.get()).size(), frame.size() - 4);
    }
    EXPECT_TRUE(testing::descriptorCountReturnsTo(before));
}

TEST(LegacyLoopbackServing, TimedServerConnectionsEndOnASilentPeer) {
    testing::ScriptedPeer peer(std::vector<Bytes>{}, /*holdOpen=*/true);
    const auto client = connectToServer(peer.port(), shortTimeout);
    EXPECT_EQ(thrownError<FrameError>(
                  [&] { readFramedPayload(FrameCodec{}, client.get()); }),
              FrameError::posix("recv", EAGAIN));
    const PairingTcpClient pairing(
        ClientIdentity{ClientPlatform::macOS, "mac", "Mac", "0.1", {"file.receive"}},
        std::string(PairingClientCoreSmoke::deterministicPublicKey));
    testing::ScriptedPeer silentHost(std::vector<Bytes>{}, /*holdOpen=*/true);
    EXPECT_EQ(thrownError<FrameError>(
                  [&] { pairing.connect("127.0.0.1", silentHost.port(), shortTimeout); }),
              FrameError::posix("recv", EAGAIN));
}

TEST(LegacyLoopbackChecks, AllFourRunAtOnceAndLeaveNoDescriptor) {
    const auto before = platform::openDescriptorCount();
    std::vector<std::function<void()>> checks = {
        [] {
            EXPECT_EQ(ClipboardOfferTcpConnectSmoke::run(10).client.state,
                      ClipboardClientPhase::offerReceived);
        },
        [] { EXPECT_EQ(PairingTcpLoopback().run(10).pinDisplay, "705162"); },
        [] { EXPECT_EQ(OSLivePairingSmoke::run(10).client.challenge.pairingId, "pairing-001"); },
        [] { EXPECT_EQ(FileTransferTcpLoopback().run(10).state, FileTransferReceiverPhase::completed); },
    };
    std::vector<std::thread> threads;
    std::vector<std::exception_ptr> failures(checks.size());
    for (std::size_t i = 0; i < checks.size(); ++i) {
        threads.emplace_back([&, i] {
            try {
                checks[i]();
            } catch (...) {
                failures[i] = std::current_exception();
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (const auto& failure : failures) {
        EXPECT_FALSE(failure);
    }
    EXPECT_TRUE(testing::descriptorCountReturnsTo(before));
}

} // namespace
} // namespace legacy_loopback_timeout_tests
} // namespace quandrel
