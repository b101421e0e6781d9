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

namespace AppleFileTransferEvidenceWords {
inline constexpr std::string_view filesChannel = "files";
inline constexpr std::string_view progressType = "file.transfer.progress";
inline constexpr std::string_view checksumType = "file.transfer.checksum";
inline constexpr std::string_view completeType = "file.transfer.complete";

// "<transfer>:chunk:<index>", "<transfer>:checksum", "<transfer>:complete".
std::string chunkMessageId(std::string_view transferId, std::int64_t chunkIndex);
std::string checksumMessageId(std::string_view transferId);
std::string completeMessageId(std::string_view transferId);
} // namespace AppleFileTransferEvidenceWords

struct AppleBridgeSessionFeatureAck {
    std::string type;
    std::string sessionId;
    std::string featureType; // "file.transfer.init" or "file.transfer.chunk"
    std::string channel;     // "files"
    std::string messageId;
    bool accepted = false;

    platform::Json toJson() const;
    static AppleBridgeSessionFeatureAck fromJson(const platform::Json& json);
    bool operator==(const AppleBridgeSessionFeatureAck&) const = default;
};

struct AppleFileTransferProgressEvidence {
    std::string type;
    std::string sessionId;
    std::string transferId;
    std::int64_t bytesSent = 0;
    std::int64_t totalBytes = 0;
    double percent = 0; // a non-finite value cannot be written
    std::int64_t lastVerifiedOffset = 0;

    platform::Json toJson() const;
    static AppleFileTransferProgressEvidence fromJson(const platform::Json& json);
    bool operator==(const AppleFileTransferProgressEvidence&) const = default;
};

struct AppleFileTransferChecksumEvidence {
    std::string type;
    std::string sessionId;
    std::string channel;
    std::string messageId;
    std::string transferId;
    std::string sha256;
    bool verified = false;
    std::int64_t lastVerifiedOffset = 0;

    platform::Json toJson() const;
    static AppleFileTransferChecksumEvidence fromJson(const platform::Json& json);
    bool operator==(const AppleFileTransferChecksumEvidence&) const = default;
};

struct AppleFileTransferSavedItemEvidence {
    std::string fileName;
    std::string savedPath;
    std::int64_t byteLength = 0;
    std::string sha256;

    platform::Json toJson() const;
    static AppleFileTransferSavedItemEvidence fromJson(const platform::Json& json);
    bool operator==(const AppleFileTransferSavedItemEvidence&) const = default;
};

struct AppleFileTransferCompleteEvidence {
    std::string type;
    std::string sessionId;
    std::string channel;
    std::string messageId;
    std::string transferId;
    std::vector<AppleFileTransferSavedItemEvidence> savedItems; // order matters for equality
    std::string sha256;

    platform::Json toJson() const;
    static AppleFileTransferCompleteEvidence fromJson(const platform::Json& json);
    bool operator==(const AppleFileTransferCompleteEvidence&) const = default;
};

} // namespace quandrel
