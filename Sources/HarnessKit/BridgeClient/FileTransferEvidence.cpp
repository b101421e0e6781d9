#include "QuandrelHarnessKit/BridgeClient/AppleFileTransferEvidence.hpp"

#include "Platform/Text/Text.hpp"
#include "QuandrelApple/Protocol/ProtocolModels+Fields.hpp"

#include <cmath>
#include <tuple>

namespace quandrel {

namespace AppleFileTransferEvidenceWords {
std::string chunkMessageId(std::string_view transferId, std::int64_t chunkIndex) {
    return std::string(transferId) + ":chunk:" + platform::decimal(chunkIndex);
}
std::string checksumMessageId(std::string_view transferId) {
    return std::string(transferId) + ":checksum";
}
std::string completeMessageId(std::string_view transferId) {
    return std::string(transferId) + ":complete";
}
} // namespace AppleFileTransferEvidenceWords

namespace {

using wirefields::field;

const auto ackFields = std::make_tuple(                               //
    field("type", &AppleBridgeSessionFeatureAck::type),               //
    field("sessionId", &AppleBridgeSessionFeatureAck::sessionId),     //
    field("featureType", &AppleBridgeSessionFeatureAck::featureType), //
    field("channel", &AppleBridgeSessionFeatureAck::channel),         //
    field("messageId", &AppleBridgeSessionFeatureAck::messageId),     //
    field("accepted", &AppleBridgeSessionFeatureAck::accepted));

const auto progressFields = std::make_tuple(                              //
    field("type", &AppleFileTransferProgressEvidence::type),              //
    field("session_id", &AppleFileTransferProgressEvidence::sessionId),   //
    field("transfer_id", &AppleFileTransferProgressEvidence::transferId), //
    field("bytes_sent", &AppleFileTransferProgressEvidence::bytesSent),   //
    field("total_bytes", &AppleFileTransferProgressEvidence::totalBytes), //
    field("percent", &AppleFileTransferProgressEvidence::percent),        //
    field("last_verified_offset", &AppleFileTransferProgressEvidence::lastVerifiedOffset));

const auto checksumFields = std::make_tuple(                              //
    field("type", &AppleFileTransferChecksumEvidence::type),              //
    field("session_id", &AppleFileTransferChecksumEvidence::sessionId),   //
    field("channel", &AppleFileTransferChecksumEvidence::channel),        //
    field("message_id", &AppleFileTransferChecksumEvidence::messageId),   //
    field("transfer_id", &AppleFileTransferChecksumEvidence::transferId), //
    field("sha256", &AppleFileTransferChecksumEvidence::sha256),          //
    field("verified", &AppleFileTransferChecksumEvidence::verified),      //
    field("last_verified_offset", &AppleFileTransferChecksumEvidence::lastVerifiedOffset));

const auto savedItemFields = std::make_tuple(                              //
    field("file_name", &AppleFileTransferSavedItemEvidence::fileName),     //
    field("saved_path", &AppleFileTransferSavedItemEvidence::savedPath),   //
    field("byte_length", &AppleFileTransferSavedItemEvidence::byteLength), //
    field("sha256", &AppleFileTransferSavedItemEvidence::sha256));

const auto completeFields = std::make_tuple(                              //
    field("type", &AppleFileTransferCompleteEvidence::type),              //
    field("session_id", &AppleFileTransferCompleteEvidence::sessionId),   //
    field("channel", &AppleFileTransferCompleteEvidence::channel),        //
    field("message_id", &AppleFileTransferCompleteEvidence::messageId),   //
    field("transfer_id", &AppleFileTransferCompleteEvidence::transferId), //
    field("saved_items", &AppleFileTransferCompleteEvidence::savedItems), //
    field("sha256", &AppleFileTransferCompleteEvidence::sha256));

} // namespace

#define QUANDREL_EVIDENCE_RECORD(Record, fields)                                                             \
    platform::Json Record::toJson() const {                                                                  \
        return wirefields::encodeRecord(*this, fields);                                                      \
    }                                                                                                        \
    Record Record::fromJson(const platform::Json& json) {                                                    \
        return wirefields::decodeRecord<Record>(json, fields);                                               \
    }

QUANDREL_EVIDENCE_RECORD(AppleBridgeSessionFeatureAck, ackFields)
QUANDREL_EVIDENCE_RECORD(AppleFileTransferChecksumEvidence, checksumFields)
QUANDREL_EVIDENCE_RECORD(AppleFileTransferSavedItemEvidence, savedItemFields)
QUANDREL_EVIDENCE_RECORD(AppleFileTransferCompleteEvidence, completeFields)

#undef QUANDREL_EVIDENCE_RECORD

platform::Json AppleFileTransferProgressEvidence::toJson() const {
    return wirefields::encodeRecord(*this, progressFields);
}

// A number too large for a double reads as infinity: refused here, since it
// could never be written back.
AppleFileTransferProgressEvidence AppleFileTransferProgressEvidence::fromJson(const platform::Json& json) {
    auto record = wirefields::decodeRecord<AppleFileTransferProgressEvidence>(json, progressFields);
    if (!std::isfinite(record.percent)) {
        throw platform::JsonReadError::outOfRange("percent");
    }
    return record;
}

} // namespace quandrel
