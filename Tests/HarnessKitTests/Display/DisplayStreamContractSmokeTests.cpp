#include "Platform/Crypto/Base64.hpp"
#include "HarnessKit/Display/DisplayStreamContractSmoke.hpp"

#include <gtest/gtest.h>

namespace quandrel {
namespace display_stream_contract_smoke_tests {
namespace {

TEST(DisplayStreamContractSmoke, RunsTheFixedStreamTheSameWayEveryTime) {
    const auto result = DisplayStreamContractSmoke::run();
    EXPECT_EQ(result.marker, "APPLE_DISPLAY_STREAM_CONTRACT_SMOKE_OK");
    EXPECT_EQ(result.packetCount, 2);
    EXPECT_EQ(result.keyframeCount, 1);
    EXPECT_EQ(result.totalBytes, 44);
    EXPECT_EQ(result.codec, "video/h264-annexb");
    EXPECT_EQ(result.fallbackMessageType, "display.frame");
    EXPECT_EQ(result.stop.reason, "fallback_to_display_frame");
    ASSERT_EQ(result.packets.size(), 2u);
    const Bytes first = *platform::base64Decode(result.packets[0].payloadBase64);
    EXPECT_EQ(Bytes(first.begin(), first.begin() + 5), (Bytes{0, 0, 0, 1, 0x67}));
    EXPECT_EQ(result.packets[0].sha256.size(), 64u);
    EXPECT_EQ(result, DisplayStreamContractSmoke::run());
}

} // namespace
} // namespace display_stream_contract_smoke_tests
} // namespace quandrel
