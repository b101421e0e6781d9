#pragma once

// The small frames that prove how far a bridge-session file transfer got: this
// device's files-channel acknowledgement (camelCase keys), the host's progress
// report and this device's checksum and completion evidence (snake_case keys).
// Every key is required; the records check no values, their readers do.

#include "Platform/Json/JsonFwd.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

namespace FileTransferEvidenceWords {
inline constexpr std::string_view filesChannel = "files";
inline constexpr std::string_view progressType = "file.transfer.progress";
inline constexpr std::string_view checksumType = "file.transfer.checksum";
inline constexpr std::string_view completeType = "file.transfer.complete";

// "<transfer>:chunk:<index>", "<transfer>:checksum", "<transfer>:complete".
std::string chunkMessageId(std::string_view transferId, std::int64_t chunkIndex);
std::string checksumMessageId(std::string_view transferId);
std::string completeMessageId(std::string_view transferId);
} // namespace FileTransferEvidenceWords

struct FileTransferFeatureAck {
    std::string type;
    std::string sessionId;
    std::string featureType; // "file.transfer.init" or "file.transfer.chunk"
    std::string channel;     // "files"
    std::string messageId;
    bool accepted = false;

    platform::Json toJson() const;
    static FileTransferFeatureAck fromJson(const platform::Json& json);
    bool operator==(const FileTransferFeatureAck&) const = default;
};

struct FileTransferProgressEvidence {
    std::string type;
    std::string sessionId;
    std::string transferId;
    std::int64_t bytesSent = 0;
    std::int64_t totalBytes = 0;
    double percent = 0; // a non-finite value cannot be written
    std::int64_t lastVerifiedOffset = 0;

    platform::Json toJson() const;
    static FileTransferProgressEvidence fromJson(const platform::Json& json);
    bool operator==(const FileTransferProgressEvidence&) const = default;
};

struct FileTransferChecksumEvidence {
    std::string type;
    std::string sessionId;
    std::string channel;
    std::string messageId;
    std::string transferId;
    std::string sha256;
    bool verified = false;
    std::int64_t lastVerifiedOffset = 0;

    platform::Json toJson() const;
    static FileTransferChecksumEvidence fromJson(const platform::Json& json);
    bool operator==(const FileTransferChecksumEvidence&) const = default;
};

struct FileTransferSavedItemEvidence {
    std::string fileName;
    std::string savedPath;
    std::int64_t byteLength = 0;
    std::string sha256;

    platform::Json toJson() const;
    static FileTransferSavedItemEvidence fromJson(const platform::Json& json);
    bool operator==(const FileTransferSavedItemEvidence&) const = default;
};

struct FileTransferCompleteEvidence {
    std::string type;
    std::string sessionId;
    std::string channel;
    std::string messageId;
    std::string transferId;
    std::vector<FileTransferSavedItemEvidence> savedItems; // order matters for equality
    std::string sha256;

    platform::Json toJson() const;
    static FileTransferCompleteEvidence fromJson(const platform::Json& json);
    bool operator==(const FileTransferCompleteEvidence&) const = default;
};

} // namespace quandrel
