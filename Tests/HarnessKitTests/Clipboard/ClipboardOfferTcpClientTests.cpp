#include "HarnessKit/Clipboard/ClipboardOfferTcpClient.hpp"

#include "Platform/Crypto/Base64.hpp"
#include "Core/Clipboard/ClipboardClientCore.hpp"
#include "Core/FileTransfer/FileTransferChunkValidator.hpp"
#include "HarnessKitTests/Protocol/LegacyTcpTestSupport.hpp"
#include "HarnessKitTests/Protocol/ScriptedPeer.hpp"
#include "HarnessKit/Clipboard/ClipboardOfferTcpClient+LoopbackServing.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace quandrel {
namespace clipboard_offer_tcp_client_tests {
namespace {

using testing::framedJson;
using testing::ScriptedPeer;
using testing::thrownError;

ClipboardOffer offerFor(ByteView content, std::optional<std::string> preview) {
    ClipboardOffer offer = clipboardOfferFixture();
    offer.clipboardId = "clipboard-test";
    offer.byteLength = static_cast<std::int64_t>(content.size());
    offer.sha256 = FileTransferChunkValidator::sha256Hex(content);
    offer.payloadBase64 = platform::base64Encode(content);
    offer.previewText = std::move(preview);
    return offer;
}

TEST(ClipboardOfferTcpConnectSmoke, ReceivesTheFixtureOfferOverLoopback) {
    const auto before = platform::openDescriptorCount();
    const auto result = ClipboardOfferTcpConnectSmoke::run(10);
    EXPECT_EQ(result.client.receivedFrameBytes, result.encodedFrameBytes - 4);
    EXPECT_EQ(result.client.host, "127.0.0.1");
    EXPECT_NE(result.client.port, 0);
    EXPECT_EQ(result.client.payloadText, "hello clipboard from windows cli");
    EXPECT_EQ(result.client.state, ClipboardClientPhase::offerReceived);
    EXPECT_EQ(result.client.offer, clipboardOfferFixture());
    EXPECT_EQ(result.client.offer.byteLength, 32);
    EXPECT_EQ(result.client.offer.timestampNs, 1'234'568'220);
    EXPECT_TRUE(testing::descriptorCountReturnsTo(before));
}

TEST(ClipboardOfferTcpClient, ReadsOnlyTheFirstOfTwoFramesAndPreviewsTheWholeTextWithoutPreview) {
    const Bytes content = bytesOf("a text offered without its own preview");
    const ClipboardOffer first = offerFor(content, std::nullopt);
    const ClipboardOffer second = offerFor(bytesOf("second"), "second");
    ScriptedPeer peer({framedJson(first.toJson()), framedJson(second.toJson())});
    const auto result = ClipboardOfferTcpClient{}.connect("localhost", peer.port(), 5);
    EXPECT_EQ(result.host, "localhost");
    EXPECT_EQ(result.port, peer.port());
    EXPECT_EQ(result.offer, first);
    EXPECT_EQ(result.payloadText, "a text offered without its own preview");
    EXPECT_EQ(result.receivedFrameBytes, static_cast<std::int64_t>(framedJson(first.toJson()).size()) - 4);
    EXPECT_EQ(result.state, ClipboardClientPhase::offerReceived);
    EXPECT_EQ(ClipboardOfferTcpClient::defaultPort, 48225);
}

TEST(ClipboardOfferTcpClient, FailuresAreTheFramingOrOfferErrorsAndLeaveNoSocket) {
    const auto before = platform::openDescriptorCount();
    {
        ScriptedPeer peer(std::vector<Bytes>{});
        EXPECT_EQ(thrownError<FrameError>(
                      [&] { ClipboardOfferTcpClient{}.connect("127.0.0.1", peer.port(), 5); }),
                  FrameError::truncatedHeader());
    }
    {
        const Bytes notText{0xff, 0xfe, 0x41};
        ScriptedPeer peer({framedJson(offerFor(notText, "binary").toJson())});
        EXPECT_EQ(thrownError<ClipboardClientError>(
                      [&] { ClipboardOfferTcpClient{}.connect("127.0.0.1", peer.port(), 5); }),
                  ClipboardClientError::invalidPayloadText());
        EXPECT_STREQ(ClipboardClientError::invalidPayloadText().what(),
                     "payload_base64 must decode to UTF-8 text for text/plain.");
    }
    {
        const quandrel::testing::RefusingLoopbackPort closed;
        EXPECT_EQ(thrownError<FrameError>(
                      [&] { ClipboardOfferTcpClient{}.connect("127.0.0.1", closed.port(), 5); }),
                  FrameError::posix("connect", ECONNREFUSED));
    }
    EXPECT_TRUE(testing::descriptorCountReturnsTo(before));
}

} // namespace
} // namespace clipboard_offer_tcp_client_tests
} // namespace quandrel
