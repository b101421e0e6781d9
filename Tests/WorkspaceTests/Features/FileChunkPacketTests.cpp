#include "WorkspaceTests/FeatureWireTestSupport.hpp"

#include "Platform/Json/Json.hpp"
#include "Core/FileTransfer/WorkspaceFileBinaryCodec.hpp"
#include "Core/SecureChannelV1/SecureChannelV1ControlTransport.hpp"
#include "Workspace/Features/FeatureWireContracts+ContentRules.hpp"
#include "Workspace/Features/FeatureWireContracts+Files.hpp"
#include "Workspace/Features/FileProgressEncoder.hpp"

#include <gtest/gtest.h>

namespace file_chunk_packet_tests {
namespace {

using namespace quandrel;
using platform::Json;
using quandrel::testing::ownerFor;

namespace {

// The metadata object exactly as the packet carries it.
Json metadataOf(const Bytes& packet) {
    const std::size_t length = (std::size_t{packet.at(4)} << 24) | (std::size_t{packet.at(5)} << 16) |
                               (std::size_t{packet.at(6)} << 8) | packet.at(7);
    return platform::parseJsonObject(stringOf(ByteView(packet).subspan(8, length)));
}

void expectInvalidFrame(const FileChunkFrame& chunk, const char* why) {
    try {
        (void)chunk.binaryPacket();
        ADD_FAILURE() << why << ": packed";
    } catch (const SecureChannelV1TransportFailure& failure) {
        EXPECT_EQ(failure, SecureChannelV1TransportFailure::invalidFrame()) << why;
    }
}

} // namespace

TEST(FileChunkPacket, CarriesTheFourteenMetadataKeysSortedThenTheRawBytes) {
    const Bytes bytes = {0x00, 0x01, 0xFE, 0xFF};
    const FileChunkFrame chunk(ownerFor("file-1"), 2, 3, 196'608, 9, bytes);
    const Bytes packet = chunk.binaryPacket();
    ASSERT_TRUE(WorkspaceFileBinaryCodec::isBinary(packet));
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), packet.end() - 4));

    const Json metadata = metadataOf(packet);
    std::vector<std::string> keys;
    for (const auto& [key, value] : metadata.items()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"chunk_index", "client_device_id", "connection_instance_id",
                                              "host_device_id", "item_index", "length", "offset",
                                              "operation_id", "protocol_version", "request_id", "session_id",
                                              "sha256", "total_chunks", "type"}));
    EXPECT_EQ(metadata.at("offset"), 196'608);
    EXPECT_EQ(metadata.at("length"), 4);

    // Received, the packet becomes the same chunk: raw bytes, empty base64 text.
    const auto received = FileChunkFrame::fromBinaryPacket(packet);
    EXPECT_EQ(received, chunk);
    EXPECT_EQ(received.payloadBase64, "");
    EXPECT_NO_THROW(FeatureWireValidator::validateContent(received));
}

TEST(FileProgressEncoder, WritesTheBytesOfTheFramesWireJson) {
    // total, then the byte counts sent of it: whole, fractional, tiny (an exponent) and empty percents
    const std::vector<std::pair<std::int64_t, std::vector<std::int64_t>>> cases = {
        {3'000, {0, 1, 1'000, 1'500, 2'999, 3'000}},
        {std::int64_t{1} << 40, {1, 65'536, std::int64_t{1} << 39, (std::int64_t{1} << 40) - 7}},
        {0, {0}},
    };
    for (const auto& [total, sents] : cases) {
        const auto owner = ownerFor("file-1");
        FileProgressEncoder encoder(owner, total);
        for (const auto sent : sents) {
            const auto text = platform::writeJson(FileProgressFrame(owner, sent, total).toJson(),
                                                  platform::JsonWriteOptions::wire());
            EXPECT_EQ(stringOf(encoder.encode(sent)), text) << total << " " << sent;
        }
    }
}

TEST(FileProgressEncoder, ReadsBackOnlyTheExactTextItWritesForACountWithinTheTotal) {
    const auto owner = ownerFor("file-1");
    FileProgressEncoder encoder(owner, 3'000);
    const auto written = [&](std::int64_t sent) { return stringOf(encoder.encode(sent)); };
    const auto read = [&](const std::string& text) { return encoder.read(bytesOf(text)); };
    for (const std::int64_t sent : {0, 1, 1'500, 3'000}) {
        EXPECT_EQ(read(written(sent)), sent);
    }
    const auto text = written(1'500);
    const auto at = text.find("1500");
    ASSERT_NE(at, std::string::npos);
    const auto with = [&](std::string_view count) {
        return text.substr(0, at) + std::string(count) + text.substr(at + 4);
    };
    const std::vector<std::pair<std::string, std::string>> others = {
        {"more than the total", written(3'001)},
        {"negative", written(-1)},
        {"a leading zero", with("01500")},
        {"a percent that is not this count's", with("1499")},
        {"a space at the end", text + " "},
        {"cut short", text.substr(0, text.size() - 1)},
        {"the same frame written otherwise",
         platform::writeJson(FileProgressFrame(owner, 1'500, 3'000).toJson(),
                             platform::JsonWriteOptions::manifest())},
        {"another owner's", stringOf(FileProgressEncoder(ownerFor("file-2"), 3'000).encode(1'500))},
        {"empty", ""},
    };
    for (const auto& [name, other] : others) {
        EXPECT_EQ(read(other), std::nullopt) << name;
    }
}

TEST(FileChunkPacket, SizeLimitsOfThePacket) {
    const FileChunkFrame empty(ownerFor(), 0, 0, 0, 1, {});
    EXPECT_EQ(FileChunkFrame::fromBinaryPacket(empty.binaryPacket()), empty);
    const FileChunkFrame full(ownerFor(), 0, 0, 0, 1, Bytes(65'536, 0xAB));
    EXPECT_EQ(FileChunkFrame::fromBinaryPacket(full.binaryPacket()), full);
    // Built without complaint, refused when packed.
    expectInvalidFrame(FileChunkFrame(ownerFor(), 0, 0, 0, 1, Bytes(65'537, 0xAB)),
                       "64 KiB and a byte");
    auto lying = full;
    lying.length = 1;
    expectInvalidFrame(lying, "length differs");
    auto blank = full;
    blank.sessionID = " \n";
    expectInvalidFrame(blank, "blank session");
}

TEST(FileChunkPacket, ChunkReadFromJsonPacksItsDecodedText) {
    const FileChunkFrame built(ownerFor(), 0, 0, 0, 1, bytesOf("abc"));
    const auto fromJson = FileChunkFrame::fromJson(built.toJson());
    EXPECT_EQ(FileChunkFrame::fromBinaryPacket(fromJson.binaryPacket()), built);

    auto bad = fromJson;
    bad.payloadBase64 = "YWJj\n";
    try {
        (void)bad.binaryPacket();
        ADD_FAILURE() << "packed";
    } catch (const WorkspaceWireError& error) {
        EXPECT_EQ(error, WorkspaceWireError::malformed("File payload is invalid."));
    }
}

} // namespace
} // namespace file_chunk_packet_tests
