#include "HarnessKit/BridgeClient/FileTransferEvidence.hpp"

#include "Platform/Text/Text.hpp"
#include "Core/Protocol/ProtocolModels+Fields.hpp"

#include <cmath>
#include <tuple>

namespace quandrel {

namespace FileTransferEvidenceWords {
std::string chunkMessageId(std::string_view transferId, std::int64_t chunkIndex) {
    return std::string(transferId) + ":chunk:" + platform::decimal(chunkIndex);
}
std::string checksumMessageId(std::string_view transferId) {
    return std::string(transferId) + ":checksum";
}
std::string completeMessageId(std::string_view transferId) {
    return std::string(transferId) + ":complete";
}
} // namespace FileTransferEvidenceWords

namespace {

using wirefields::field;

const auto ackFields = std::make_tuple(                               //
    field("type", &FileTransferFeatureAck::type),               //
    field("sessionId", &FileTransferFeatureAck::sessionId),     //
    field("featureType", &FileTransferFeatureAck::featureType), //
    field("channel", &FileTransferFeatureAck::channel),         //
    field("messageId", &FileTransferFeatureAck::messageId),     //
    field("accepted", &FileTransferFeatureAck::accepted));

const auto progressFields = std::make_tuple(                              //
    field("type", &FileTransferProgressEvidence::type),              //
    field("session_id", &FileTransferProgressEvidence::sessionId),   //
    field("transfer_id", &FileTransferProgressEvidence::transferId), //
    field("bytes_sent", &FileTransferProgressEvidence::bytesSent),   //
    field("total_bytes", &FileTransferProgressEvidence::totalBytes), //
    field("percent", &FileTransferProgressEvidence::percent),        //
    field("last_verified_offset", &FileTransferProgressEvidence::lastVerifiedOffset));

const auto checksumFields = std::make_tuple(                              //
    field("type", &FileTransferChecksumEvidence::type),              //
    field("session_id", &FileTransferChecksumEvidence::sessionId),   //
    field("channel", &FileTransferChecksumEvidence::channel),        //
    field("message_id", &FileTransferChecksumEvidence::messageId),   //
    field("transfer_id", &FileTransferChecksumEvidence::transferId), //
    field("sha256", &FileTransferChecksumEvidence::sha256),          //
    field("verified", &FileTransferChecksumEvidence::verified),      //
    field("last_verified_offset", &FileTransferChecksumEvidence::lastVerifiedOffset));

const auto savedItemFields = std::make_tuple(                              //
    field("file_name", &FileTransferSavedItemEvidence::fileName),     //
    field("saved_path", &FileTransferSavedItemEvidence::savedPath),   //
    field("byte_length", &FileTransferSavedItemEvidence::byteLength), //
    field("sha256", &FileTransferSavedItemEvidence::sha256));

const auto completeFields = std::make_tuple(                              //
    field("type", &FileTransferCompleteEvidence::type),              //
    field("session_id", &FileTransferCompleteEvidence::sessionId),   //
    field("channel", &FileTransferCompleteEvidence::channel),        //
    field("message_id", &FileTransferCompleteEvidence::messageId),   //
    field("transfer_id", &FileTransferCompleteEvidence::transferId), //
    field("saved_items", &FileTransferCompleteEvidence::savedItems), //
    field("sha256", &FileTransferCompleteEvidence::sha256));

} // namespace

#define QUANDREL_EVIDENCE_RECORD(Record, fields)                                                             \
    platform::Json Record::toJson() const {                                                                  \
        return wirefields::encodeRecord(*this, fields);                                                      \
    }                                                                                                        \
    Record Record::fromJson(const platform::Json& json) {                                                    \
        return wirefields::decodeRecord<Record>(json, fields);                                               \
    }

QUANDREL_EVIDENCE_RECORD(FileTransferFeatureAck, ackFields)
QUANDREL_EVIDENCE_RECORD(FileTransferChecksumEvidence, checksumFields)
QUANDREL_EVIDENCE_RECORD(FileTransferSavedItemEvidence, savedItemFields)
QUANDREL_EVIDENCE_RECORD(FileTransferCompleteEvidence, completeFields)

#undef QUANDREL_EVIDENCE_RECORD

platform::Json FileTransferProgressEvidence::toJson() const {
    return wirefields::encodeRecord(*this, progressFields);
}

// A number too large for a double reads as infinity: refused here, since it
// could never be written back.
FileTransferProgressEvidence FileTransferProgressEvidence::fromJson(const platform::Json& json) {
    auto record = wirefields::decodeRecord<FileTransferProgressEvidence>(json, progressFields);
    if (!std::isfinite(record.percent)) {
        throw platform::JsonReadError::outOfRange("percent");
    }
    return record;
}

} // namespace quandrel
