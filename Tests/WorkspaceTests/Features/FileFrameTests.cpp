#include "WorkspaceTests/FeatureWireTestSupport.hpp"

#include "Platform/Crypto/Base64.hpp"
#include "Core/FileTransfer/FileTransferChunkValidator.hpp"
#include "Workspace/Features/FeatureWireContracts+ContentRules.hpp"
#include "Workspace/Features/FeatureWireContracts+Files.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace file_frame_tests {
namespace {

using namespace quandrel;
using platform::Json;
using quandrel::testing::ownerFor;
using quandrel::testing::throughWire;

namespace {

std::string digestOf(std::string_view text) {
    return FileTransferChunkValidator::sha256Hex(bytesOf(text));
}

FileTransferItem item(std::string name, std::int64_t size, std::optional<std::string> mime = std::nullopt) {
    return FileTransferItem{std::move(name), size, std::move(mime), digestOf("content"), std::nullopt};
}

const FileTransferItem abc{"a.txt", 3, std::nullopt, digestOf("abc"), std::nullopt};
const FileTransferItem hello{"b.png", 5, "image/png", digestOf("hello"), "2024-05-01T12:34:56Z"};

const auto overflow = WorkspaceWireError::malformed("File sizes overflow the transfer contract.");
const auto safetyLimit =
    WorkspaceWireError::malformed("File offer exceeds the transfer safety limit.");

} // namespace

TEST(FileOfferFrame, ManifestHashVectors) {
    EXPECT_EQ(FeatureWireValidator::manifestHash({abc}),
              "e35f0a3e30c7190c5ed243f6f546eba4f548341b13aa60b42aea3354c5dc8945");
    EXPECT_EQ(FeatureWireValidator::manifestHash({abc, hello}),
              "6ad804ebc3cda8db9b9805cc9d07ea0384ae31824f7c12f3e4facf628d892a1e");
    // The item digest enters in lower case; the modification time not at all.
    auto shouted = abc;
    for (auto& c : shouted.sha256) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    shouted.modifiedAtUTC = "2020-01-01T00:00:00Z";
    EXPECT_EQ(FeatureWireValidator::manifestHash({shouted}),
              FeatureWireValidator::manifestHash({abc}));
    EXPECT_NE(FeatureWireValidator::manifestHash({hello, abc}),
              FeatureWireValidator::manifestHash({abc, hello}));
    EXPECT_EQ(FeatureWireValidator::manifestHash({}), digestOf(""));
}

TEST(FileOfferFrame, KeepsItemsInOrderWithTotalAndManifest) {
    const FileOfferFrame offer(ownerFor("file-1"), "mac-host", {abc, hello});
    EXPECT_EQ(offer.items, (std::vector<FileTransferItem>{abc, hello}));
    EXPECT_EQ(offer.totalBytes, 8);
    EXPECT_EQ(offer.manifestSha256, "6ad804ebc3cda8db9b9805cc9d07ea0384ae31824f7c12f3e4facf628d892a1e");

    const Json json = throughWire(offer.toJson());
    EXPECT_FALSE(json.at("items").at(0).contains("mime_type"));
    EXPECT_FALSE(json.at("items").at(0).contains("modified_at_utc"));
    EXPECT_EQ(FileOfferFrame::fromJson(json), offer);
    Json nulls = json;
    nulls["items"][0]["mime_type"] = nullptr;
    nulls["items"][0]["modified_at_utc"] = nullptr;
    EXPECT_EQ(FileOfferFrame::fromJson(nulls), offer);
}

TEST(FileOfferFrame, Limits) {
    constexpr std::int64_t gib = 1'073'741'824;
    constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();
    struct Case {
        const char* name;
        std::vector<FileTransferItem> items;
        std::optional<WorkspaceWireError> error;
    };
    std::vector<FileTransferItem> twenty(20, item("f", 1));
    twenty[7].fileSize = -1;
    const Case cases[] = {
        {"16 items", std::vector<FileTransferItem>(16, item("f", 1)), std::nullopt},
        {"17 items", std::vector<FileTransferItem>(17, item("f", 1)), safetyLimit},
        {"no items", {}, safetyLimit},
        {"exactly 1 GiB", {item("a", gib - 1), item("b", 1)}, std::nullopt},
        {"1 GiB and a byte", {item("a", gib), item("b", 1)}, safetyLimit},
        {"negative size pulled back into range", {item("a", 10), item("b", -1)}, overflow},
        {"sum past 64 bits", {item("a", largest), item("b", largest)}, overflow},
        {"overflow is checked before the count", twenty, overflow},
    };
    for (const auto& c : cases) {
        try {
            const FileOfferFrame offer(ownerFor(), "mac-host", c.items);
            EXPECT_FALSE(c.error) << c.name;
        } catch (const WorkspaceWireError& error) {
            ASSERT_TRUE(c.error) << c.name << ": " << error.what();
            EXPECT_EQ(error, *c.error) << c.name;
        }
    }
}

TEST(FileChunkFrame, BuiltChunkHoldsRawBytesAndWritesThemAsBase64) {
    const Bytes bytes = {0x00, 0xFF, 0x10, 0x20};
    const FileChunkFrame chunk(ownerFor("file-1"), 1, 2, 131'072, 3, bytes);
    EXPECT_EQ(chunk.length, 4);
    EXPECT_EQ(chunk.sha256, FileTransferChunkValidator::sha256Hex(bytes));
    EXPECT_EQ(chunk.payloadBase64, "");
    EXPECT_EQ(chunk.rawPayload, bytes);

    const Json json = throughWire(chunk.toJson());
    EXPECT_EQ(json.at("payload_base64"), platform::base64Encode(bytes));
    EXPECT_EQ(json.size(), 15u); // the eight owner keys and seven of the chunk's own
    const auto decoded = FileChunkFrame::fromJson(json);
    EXPECT_FALSE(decoded.rawPayload);
    EXPECT_EQ(decoded.payload(), bytes);
    EXPECT_FALSE(decoded == chunk); // the raw bytes are part of equality
    EXPECT_NO_THROW(FeatureWireValidator::validateContent(decoded));

    const FileChunkFrame empty(ownerFor("file-1"), 0, 0, 0, 1, {});
    EXPECT_EQ(empty.length, 0);
    EXPECT_EQ(empty.sha256, digestOf(""));
    EXPECT_EQ(empty.toJson().at("payload_base64"), "");
    EXPECT_NO_THROW(FeatureWireValidator::validateContent(empty));
}

TEST(FileChunkFrame, ChunkWithInvalidBase64DecodesWithoutPayload) {
    Json json = FileChunkFrame(ownerFor(), 0, 0, 0, 1, bytesOf("abc")).toJson();
    for (const char* bad : {"YWJj\n", "YWJ", "YW=j", "!!!!"}) {
        json["payload_base64"] = bad;
        const auto chunk = FileChunkFrame::fromJson(json);
        EXPECT_FALSE(chunk.payload()) << bad;
    }
}

TEST(FileProgressFrame, PercentIsNeitherRoundedNorClamped) {
    EXPECT_EQ(FileProgressFrame(ownerFor(), 0, 0).percent, 100.0);
    EXPECT_DOUBLE_EQ(FileProgressFrame(ownerFor(), 1, 3).percent, 100.0 / 3.0);
    EXPECT_EQ(FileProgressFrame(ownerFor(), 6, 4).percent, 150.0);
    const FileProgressFrame progress(ownerFor(), 1, 4);
    EXPECT_EQ(FileProgressFrame::fromJson(throughWire(progress.toJson())), progress);
}

TEST(FileFrames, OtherFramesRoundTripAndKeepEmptyTexts) {
    const FileDecisionFrame decision(ownerFor(), true, "", std::nullopt);
    EXPECT_FALSE(decision.toJson().contains("reason_code"));
    EXPECT_EQ(FileDecisionFrame::fromJson(throughWire(decision.toJson())), decision);
    const FileCancelFrame cancel(ownerFor(), "");
    EXPECT_EQ(cancel.toJson().at("reason"), "");
    EXPECT_EQ(FileCancelFrame::fromJson(throughWire(cancel.toJson())), cancel);
    const FileChecksumFrame checksum(ownerFor(), digestOf("m"), false, 12,
                                               "Checksum or durable save failed.");
    EXPECT_EQ(FileChecksumFrame::fromJson(throughWire(checksum.toJson())), checksum);
    const FileCompleteFrame complete(ownerFor(), digestOf("m"), 2, 8, {"a.txt", "b (1).png"},
                                               "Saved.");
    EXPECT_EQ(FileCompleteFrame::fromJson(throughWire(complete.toJson())), complete);
}

} // namespace
} // namespace file_frame_tests
