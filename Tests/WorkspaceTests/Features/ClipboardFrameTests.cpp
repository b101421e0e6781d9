#include "WorkspaceTests/FeatureWireTestSupport.hpp"

#include "Platform/Crypto/Base64.hpp"
#include "Core/FileTransfer/FileTransferChunkValidator.hpp"
#include "Workspace/Features/FeatureWireContracts+Clipboard.hpp"

#include <gtest/gtest.h>

namespace clipboard_frame_tests {
namespace {

using namespace quandrel;
using platform::Json;
using quandrel::testing::ownerFor;
using quandrel::testing::throughWire;

namespace {

std::string repeated(std::string_view unit, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        out += unit;
    }
    return out;
}

const std::string eAcute = "\xC3\xA9";           // 2 bytes
const std::string grinning = "\xF0\x9F\x98\x80"; // 4 bytes
const std::string ellipsis = "\xE2\x80\xA6";

} // namespace

TEST(ClipboardOfferFrame, DescribesTheUtf8BytesOfTheText) {
    const std::string text = "Gr" + eAcute + "ße";
    const ClipboardOfferFrame offer(ownerFor(), "mac-host", text);
    EXPECT_EQ(offer.senderDeviceID, "mac-host");
    EXPECT_EQ(offer.format, "text/plain");
    EXPECT_EQ(offer.byteLength, static_cast<std::int64_t>(text.size()));
    EXPECT_EQ(offer.sha256, FileTransferChunkValidator::sha256Hex(bytesOf(text)));
    EXPECT_EQ(platform::base64Decode(offer.payloadBase64), bytesOf(text));
    EXPECT_EQ(offer.previewText, text);
    EXPECT_EQ(ClipboardOfferFrame::fromJson(throughWire(offer.toJson())), offer);

    const ClipboardOfferFrame empty(ownerFor(), "mac-host", "");
    EXPECT_EQ(empty.byteLength, 0);
    EXPECT_EQ(empty.payloadBase64, "");
    EXPECT_EQ(empty.previewText, "");
    EXPECT_EQ(empty.sha256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(ClipboardOfferFrame, LimitsTheTextTo64KiBOfUtf8) {
    const std::pair<std::string, bool> cases[] = {
        {std::string(65'536, 'a'), true},
        {std::string(65'537, 'a'), false},
        {repeated(eAcute, 32'768), true},    // 65,536 bytes
        {repeated(grinning, 32'768), false}, // 131,072 bytes, although as many characters
    };
    for (const auto& [text, fits] : cases) {
        if (fits) {
            EXPECT_EQ(ClipboardOfferFrame(ownerFor(), "mac-host", text).byteLength,
                      static_cast<std::int64_t>(text.size()));
            continue;
        }
        try {
            ClipboardOfferFrame(ownerFor(), "mac-host", text);
            ADD_FAILURE() << text.size() << " bytes were offered";
        } catch (const WorkspaceWireError& error) {
            EXPECT_EQ(error, WorkspaceWireError::malformed("Clipboard text is larger than 64 KB."));
        }
    }
}

TEST(ClipboardOfferFrame, PreviewCountsUnicodeScalars) {
    const std::string combining = "e\xCC\x81"; // "é" as two scalars
    const std::pair<std::string, std::string> cases[] = {
        {std::string(160, 'x'), std::string(160, 'x')},
        {std::string(161, 'x'), std::string(159, 'x') + ellipsis},
        {repeated(grinning, 161), repeated(grinning, 159) + ellipsis},
        // 80 characters of two scalars each: the cut falls inside the last one kept.
        {repeated(combining, 81), repeated(combining, 79) + "e" + ellipsis},
    };
    for (const auto& [text, preview] : cases) {
        EXPECT_EQ(ClipboardOfferFrame(ownerFor(), "mac-host", text).previewText, preview)
            << text.size();
    }
}

TEST(ClipboardOfferFrame, DigestFollowsTheExactBytesNotTheNormalisedText) {
    const ClipboardOfferFrame composed(ownerFor(), "mac-host", eAcute);
    const ClipboardOfferFrame decomposed(ownerFor(), "mac-host", "e\xCC\x81");
    EXPECT_NE(composed.sha256, decomposed.sha256);
    EXPECT_NE(composed.byteLength, decomposed.byteLength);
}

TEST(ClipboardFrames, AbsentReasonCodeIsLeftOutAndNullReadsAsAbsent) {
    const ClipboardDecisionFrame decision(ownerFor(), false, "", std::nullopt);
    Json json = decision.toJson();
    EXPECT_FALSE(json.contains("reason_code"));
    EXPECT_EQ(json.at("message"), "");
    json["reason_code"] = nullptr;
    EXPECT_EQ(ClipboardDecisionFrame::fromJson(json), decision);

    const ClipboardStateFrame state(ownerFor(), "anything", "Copied.", "user_copy");
    const Json stateJson = throughWire(state.toJson());
    EXPECT_EQ(stateJson.at("state"), "anything"); // only the receiver's rule restricts the word
    EXPECT_EQ(stateJson.at("reason_code"), "user_copy");
    EXPECT_EQ(ClipboardStateFrame::fromJson(stateJson), state);
}

TEST(ClipboardOfferFrame, DecodingChecksPresenceAndJsonTypes) {
    const Json good = ClipboardOfferFrame(ownerFor(), "mac-host", "hi").toJson();
    auto wrongType = good;
    wrongType["byte_length"] = "2";
    EXPECT_THROW(ClipboardOfferFrame::fromJson(wrongType), platform::JsonReadError);
    auto missing = good;
    missing.erase("preview_text");
    EXPECT_THROW(ClipboardOfferFrame::fromJson(missing), platform::JsonReadError);
    auto extra = good;
    extra["note"] = "ignored";
    EXPECT_EQ(ClipboardOfferFrame::fromJson(extra), ClipboardOfferFrame::fromJson(good));
}

} // namespace
} // namespace clipboard_frame_tests
