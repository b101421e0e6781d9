#pragma once

// One live bridge session with a desktop host: a connected TCP socket, the
// session's identifiers, the heartbeat sequence, the size of the hello it sent
// and the frames that arrived while it waited for a state answer. Every
// exchange runs on its caller's thread under the connection's lock, so
// exchanges never interleave; disconnect() wakes a waiting one through a
// second, small lock that no blocking call holds.

#include "Core/Protocol/ClientIdentity.hpp"
#include "Core/Protocol/FrameTransport.hpp"
#include "Core/Protocol/ProtocolModels.hpp"
#include "HarnessKit/BridgeClient/BridgeSessionEndpoint.hpp"
#include "HarnessKit/BridgeClient/BridgeSessionFrames.hpp"
#include "HarnessKit/BridgeClient/BridgeSessionResults.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

// Runs a whole session in one call: connect, heartbeats, disconnect.
struct BridgeSessionClient {
    static constexpr std::uint16_t defaultPort = 48225;
    static constexpr std::string_view defaultSessionId = "bridge-session-001";
    static constexpr std::string_view clipboardPolicy =
        "clipboard.offer requires explicit user action and paired_online session";

    FrameCodec codec;
    ClientIdentity identity;
    std::string sessionId;

    BridgeSessionClient(ClientIdentity identity, std::string sessionId = std::string(defaultSessionId));

    // The welcome's result for 0 heartbeats, else the last heartbeat's; always
    // disconnected on return. A negative count fails before connecting.
    BridgeSessionClientResult connect(std::string_view host, std::uint16_t port, double timeout,
                                      std::int64_t heartbeatCount) const;
};

class BridgeSessionConnection {
public:
    // Bounds of the frames kept while waiting for a state answer: whichever comes first.
    static constexpr std::size_t defaultPendingPayloadLimit = 1'024;
    static constexpr std::size_t defaultPendingByteLimit = 64 * 1'048'576;

    BridgeSessionConnection(ClientIdentity identity, BridgeSessionEndpoint endpoint,
                            std::string sessionId,
                            std::optional<BridgeSessionPairingProof> pairingProof = std::nullopt);
    ~BridgeSessionConnection(); // disconnects
    BridgeSessionConnection(const BridgeSessionConnection&) = delete;
    BridgeSessionConnection& operator=(const BridgeSessionConnection&) = delete;

    // Opens the socket and runs the hello exchange. The time-out bounds the
    // connect and every later send and receive on the socket; 0 or less: no limit.
    BridgeSessionClientResult connect(double timeout);
    // One heartbeat and its state answer; any failure after the connectivity
    // check closes the connection (the queue is kept).
    BridgeSessionClientResult sendHeartbeat();
    // Ends the connection and any exchange waiting on it (which then fails with
    // notConnected), and empties the queue. Never fails.
    void disconnect();

    bool isConnected() const;
    const std::string& target() const { return target_; }
    const std::string& sessionIdentifier() const { return sessionId_; }
    const std::string& clientDeviceId() const { return identity_.deviceId; }
    const BridgeSessionEndpoint& endpoint() const { return endpoint_; }
    std::size_t pendingPayloadCount() const;

    // Feature frames. Each receive waits for the next frame of its type: queued
    // ones first (oldest first), then the socket, where state and welcome frames
    // are dropped and frames of other types queued. The queue-only operations
    // never read the socket and give nothing when no frame of the type is queued.
    // A failure after part of a frame was read leaves the stream out of step and
    // closes the connection; other failures lose only the frame.
    BridgeSessionClipboardOfferResult receiveClipboardOffer();
    BridgeSessionDisplaySessionStartResult receiveDisplaySessionStart();
    BridgeSessionFileTransferInitResult receiveFileTransferInit();
    BridgeSessionFileTransferChunkResult receiveFileTransferChunk();
    BridgeSessionFileTransferProgressResult receiveFileTransferProgress();
    BridgeSessionDisplayFrameResult receiveDisplayFrame();
    std::optional<BridgeSessionClipboardOfferResult> receivePendingClipboardOffer();
    std::optional<BridgeSessionDisplaySessionStartResult> receivePendingDisplaySessionStart();
    std::optional<BridgeSessionFileTransferInitResult> receivePendingFileTransferInit();
    std::optional<BridgeSessionDisplayFrameResult> receivePendingDisplayFrame();
    // The newest queued display frame; the older ones are discarded.
    std::optional<BridgeSessionDisplayFrameResult> receiveLatestPendingDisplayFrame();

    // Replies: each writes one frame under the lock and changes nothing else. A
    // failure before the first byte keeps the connection; a frame sent in part
    // leaves the stream out of step, so the connection closes.
    BridgeSessionFeatureAck sendClipboardFeatureAck(std::string_view messageId);
    FileTransferFeatureAck sendFileTransferFeatureAck(std::string_view messageId);
    FileTransferFeatureAck sendFileTransferDecision(std::string_view transferId, bool accepted);
    // Evidence for another session fails with sessionMismatch and writes nothing.
    void sendFileTransferChecksum(const FileTransferChecksumEvidence& evidence);
    void sendFileTransferComplete(const FileTransferCompleteEvidence& evidence);
    // A fresh encoder each time: the event's own checks apply, not the order of ids.
    void sendInputEvent(const InputEvent& event);
    // Validated and encoded by the session-health reporter core.
    void sendSessionHealth(const SessionHealth& message);

    // For tests: lower bounds of the pending queue.
    void setPendingLimits(std::size_t payloads, std::size_t bytes);

private:
    struct PendingPayload {
        std::string type; // read once on arrival
        Bytes payload;
    };

    BridgeSessionClientResult makeResult(const BridgeSessionStateFrame& frame,
                                         std::int64_t payloadBytes) const;
    Bytes readNextStatePayload(int socket);
    void queuePayload(std::string type, Bytes payload, std::string_view awaitedType);
    // Registers the socket that disconnect() may shut down; false when a
    // disconnect came since `generation`.
    bool registerWakeableSocket(int socket, std::uint64_t generation);
    // False once a disconnect shut the socket down (or it was never registered).
    bool isWakeable(int socket) const;
    void clearWakeableSocket(int socket);
    std::uint64_t currentGeneration() const;
    void closeLocked();
    int requireSocketLocked() const;
    std::optional<Bytes> takePendingFeaturePayload(std::string_view type);
    Bytes readNextFeaturePayload(std::string_view type);
    template <class Result>
    Result receive(std::string_view type, Result (BridgeSessionConnection::*make)(ByteView) const);
    template <class Result>
    std::optional<Result> receivePending(std::string_view type,
                                         Result (BridgeSessionConnection::*make)(ByteView) const);
    void requireSession(const std::string& sessionId) const;
    BridgeSessionClipboardOfferResult makeClipboardOfferResult(ByteView payload) const;
    BridgeSessionDisplaySessionStartResult makeDisplaySessionStartResult(ByteView payload) const;
    BridgeSessionFileTransferInitResult makeFileTransferInitResult(ByteView payload) const;
    BridgeSessionFileTransferChunkResult makeFileTransferChunkResult(ByteView payload) const;
    BridgeSessionFileTransferProgressResult makeFileTransferProgressResult(ByteView payload) const;
    BridgeSessionDisplayFrameResult makeDisplayFrameResult(ByteView payload) const;
    // Requires a connection, encodes under the lock and writes one frame.
    void sendReply(const std::function<Bytes()>& encodePayload);

    const FrameCodec codec_{};
    const ClientIdentity identity_;
    const BridgeSessionEndpoint endpoint_;
    const std::string sessionId_;
    const std::optional<BridgeSessionPairingProof> pairingProof_;
    const std::string target_;

    mutable std::mutex lock_; // every exchange, and the fields below
    platform::UniqueFd socket_;
    std::int64_t heartbeatSequence_ = 0;
    std::int64_t encodedHelloBytes_ = 0;
    std::deque<PendingPayload> pending_;
    std::size_t pendingBytes_ = 0;
    std::size_t pendingPayloadLimit_ = defaultPendingPayloadLimit;
    std::size_t pendingByteLimit_ = defaultPendingByteLimit;

    mutable std::mutex wakeLock_; // held only for a moment, never across a blocking call
    int wakeableSocket_ = -1;
    std::uint64_t disconnectGeneration_ = 0;
};

} // namespace quandrel
