#include "Platform/Json/Json.hpp"
#include "HarnessKit/BridgeClient/FileTransferEvidence.hpp"

#include <gtest/gtest.h>

namespace quandrel {
namespace file_transfer_evidence_tests {
namespace {

platform::Json parse(std::string_view text) {
    return platform::parseJsonObject(text);
}

const std::string checksumText =
    R"({"type":"file.transfer.checksum","session_id":"s","channel":"files","message_id":"transfer-001:checksum",)"
    R"("transfer_id":"transfer-001","sha256":"ab","verified":true,"last_verified_offset":27})";
const std::string progressText =
    R"({"type":"file.transfer.progress","session_id":"s","transfer_id":"t","bytes_sent":9,"total_bytes":27,)"
    R"("percent":100,"last_verified_offset":9})";
const std::string completeText =
    R"({"type":"file.transfer.complete","session_id":"s","channel":"files","message_id":"t:complete",)"
    R"("transfer_id":"t","saved_items":[],"sha256":"ab"})";
const std::string ackText =
    R"({"type":"bridge.session.feature.ack","sessionId":"s","featureType":"file.transfer.chunk","channel":"files",)"
    R"("messageId":"t:chunk:0","accepted":true})";

std::string replaced(std::string text, std::string_view from, std::string_view to) {
    text.replace(text.find(from), from.size(), to);
    return text;
}

TEST(FileTransferEvidence, EdgeCases) {
    struct Case {
        std::string name;
        std::function<void()> check;
    };
    const std::vector<Case> cases = {
        {"checksum with camelCase messageId",
         [] {
             EXPECT_THROW(FileTransferChecksumEvidence::fromJson(
                              parse(replaced(checksumText, "message_id", "messageId"))),
                          platform::JsonReadError);
         }},
        {"acknowledgement with snake_case message_id",
         [] {
             EXPECT_THROW(
                 FileTransferFeatureAck::fromJson(parse(replaced(ackText, "messageId", "message_id"))),
                 platform::JsonReadError);
         }},
        {"empty saved items",
         [] {
             EXPECT_TRUE(FileTransferCompleteEvidence::fromJson(parse(completeText)).savedItems.empty());
         }},
        {"percent 100 is 100.0, bytes_sent 1.5 fails",
         [] {
             EXPECT_EQ(FileTransferProgressEvidence::fromJson(parse(progressText)).percent, 100.0);
             EXPECT_THROW(FileTransferProgressEvidence::fromJson(
                              parse(replaced(progressText, R"("bytes_sent":9)", R"("bytes_sent":1.5)"))),
                          platform::JsonReadError);
         }},
        {"a percent too large for a double is refused both ways",
         [] {
             EXPECT_THROW(FileTransferProgressEvidence::fromJson(
                              parse(replaced(progressText, R"("percent":100)", R"("percent":1e999)"))),
                          platform::JsonReadError);
             auto record = FileTransferProgressEvidence::fromJson(parse(progressText));
             record.percent = std::numeric_limits<double>::infinity();
             EXPECT_THROW(platform::writeJson(record.toJson()), platform::JsonWriteError);
         }},
        {"null or missing keys fail",
         [] {
             EXPECT_THROW(FileTransferChecksumEvidence::fromJson(
                              parse(replaced(checksumText, R"("verified":true)", R"("verified":null)"))),
                          platform::JsonReadError);
             EXPECT_THROW(FileTransferCompleteEvidence::fromJson(
                              parse(replaced(completeText, R"("saved_items":[],)", ""))),
                          platform::JsonReadError);
         }},
        {"an extra key is ignored and not written back",
         [] {
             const auto record = FileTransferChecksumEvidence::fromJson(
                 parse(replaced(checksumText, R"("verified":true)", R"("verified":true,"extra":{"a":1})")));
             EXPECT_EQ(record, FileTransferChecksumEvidence::fromJson(parse(checksumText)));
             EXPECT_FALSE(record.toJson().contains("extra"));
             EXPECT_EQ(platform::writeJson(record.toJson()), checksumText);
         }},
        {"another key order decodes equal",
         [] {
             EXPECT_EQ(FileTransferProgressEvidence::fromJson(
                           parse(R"({"last_verified_offset":9,"percent":100,"total_bytes":27,"bytes_sent":9,)"
                                 R"("transfer_id":"t","session_id":"s","type":"file.transfer.progress"})")),
                       FileTransferProgressEvidence::fromJson(parse(progressText)));
         }},
        {"saved item order matters, a slash reads back",
         [] {
             const FileTransferSavedItemEvidence a{"a.txt", "/tmp/in/a.txt", 1, "aa"};
             const FileTransferSavedItemEvidence b{"b.txt", "/tmp/in/b.txt", 2, "bb"};
             const FileTransferCompleteEvidence ab{
                 "file.transfer.complete", "s", "files", "t:complete", "t", {a, b}, "aa"};
             auto ba = ab;
             ba.savedItems = {b, a};
             EXPECT_NE(ab, ba);
             const std::string written = platform::writeJson(ab.toJson());
             EXPECT_NE(written.find(R"(\/tmp\/in\/a.txt)"), std::string::npos);
             EXPECT_EQ(FileTransferCompleteEvidence::fromJson(parse(written)), ab);
         }},
        {"message identifiers",
         [] {
             using namespace FileTransferEvidenceWords;
             EXPECT_EQ(chunkMessageId("transfer-001", 0), "transfer-001:chunk:0");
             EXPECT_EQ(checksumMessageId("transfer-001"), "transfer-001:checksum");
             EXPECT_EQ(completeMessageId("transfer-001"), "transfer-001:complete");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.check();
    }
}

} // namespace
} // namespace file_transfer_evidence_tests
} // namespace quandrel
