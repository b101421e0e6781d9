#pragma once

// What a bridge-session connection hands its caller: the outcome of a connect
// or heartbeat, one record per kind of received feature frame (each with the
// session context it arrived in), and the feature acknowledgement frame. The
// result records live in memory only; the acknowledgement is a wire record.

#include "Platform/Core/Bytes.hpp"
#include "Platform/Json/JsonFwd.hpp"
#include "Core/Display/DisplayFramePreviewCore.hpp"
#include "Core/Protocol/BridgeSessionState.hpp"
#include "Core/Protocol/ProtocolModels.hpp"
#include "HarnessKit/BridgeClient/FileTransferEvidence.hpp"
#include "HarnessKit/BridgeClient/BridgeSessionEndpoint.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quandrel {

struct BridgeSessionClientResult {
    BridgeSessionEndpoint endpoint;
    std::string sessionId; // from the host's state frame
    BridgeSessionState onlineState = BridgeSessionState::pairedOnline;
    BridgeSessionState offlineState = BridgeSessionState::pairedOffline;
    std::int64_t heartbeatCount = 0;
    std::vector<std::string> capabilities;
    std::string clipboardPolicy;
    std::int64_t encodedHelloBytes = 0;
    std::int64_t receivedStateFrameBytes = 0;
    std::optional<std::string> controlState;
    std::optional<std::string> controlRequestId;
    std::optional<std::string> controlRequesterDeviceId;
    std::optional<std::string> controlApprovedBy;

    bool operator==(const BridgeSessionClientResult&) const = default;
};

// receivedFrameBytes below: the JSON payload's size, the 4-byte header not counted.

struct BridgeSessionClipboardOfferResult {
    BridgeSessionEndpoint endpoint;
    std::string sessionId;
    std::string sourceDeviceName;
    ClipboardOffer offer;
    std::string payloadText;
    std::int64_t receivedFrameBytes = 0;

    bool operator==(const BridgeSessionClipboardOfferResult&) const = default;
};

struct BridgeSessionDisplaySessionStartResult {
    BridgeSessionEndpoint endpoint;
    std::string sessionId;
    DisplaySessionStart start;
    std::int64_t receivedFrameBytes = 0;

    bool operator==(const BridgeSessionDisplaySessionStartResult&) const = default;
};

struct BridgeSessionFileTransferInitResult {
    BridgeSessionEndpoint endpoint;
    std::string sessionId;
    std::string sourceDeviceName;
    FileTransferInit initMessage;
    std::int64_t receivedFrameBytes = 0;

    bool operator==(const BridgeSessionFileTransferInitResult&) const = default;
};

struct BridgeSessionFileTransferChunkResult {
    BridgeSessionEndpoint endpoint;
    std::string sessionId;
    FileTransferChunk chunk;
    Bytes payload; // decoded and checked against the chunk's length and digest
    std::int64_t receivedFrameBytes = 0;

    bool operator==(const BridgeSessionFileTransferChunkResult&) const = default;
};

struct BridgeSessionFileTransferProgressResult {
    BridgeSessionEndpoint endpoint;
    std::string sessionId;
    FileTransferProgressEvidence progress;
    std::int64_t receivedFrameBytes = 0;

    bool operator==(const BridgeSessionFileTransferProgressResult&) const = default;
};

struct BridgeSessionDisplayFrameResult {
    BridgeSessionEndpoint endpoint;
    std::string sessionId;
    std::string sourceDeviceName;
    DisplayFrame frame;
    DisplayFramePreview preview;
    std::int64_t receivedFrameBytes = 0;

    bool operator==(const BridgeSessionDisplayFrameResult&) const = default;
};

// "bridge.session.feature.ack" without a channel; every member is required.
struct BridgeSessionFeatureAck {
    std::string type;
    std::string sessionId;
    std::string featureType;
    std::string messageId;
    bool accepted = false;

    platform::Json toJson() const;
    static BridgeSessionFeatureAck fromJson(const platform::Json& json);
    bool operator==(const BridgeSessionFeatureAck&) const = default;
};

} // namespace quandrel
