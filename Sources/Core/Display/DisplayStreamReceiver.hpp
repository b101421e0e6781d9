#pragma once

// The receiving side of a display stream: the binary receiver that the viewer
// and the signature pad use, and the records it shares with the legacy JSON
// receiver (HarnessKit/Display/DisplayStreamTcpClient.hpp).

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Json/JsonFwd.hpp"
#include "Core/Display/DirectScreenHandshake.hpp"
#include "Core/Display/DisplayStreamContractCore.hpp"
#include "Core/Protocol/FrameTransport.hpp"
#include "Core/Protocol/ProtocolModels.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

// Only "type", read to learn what a JSON message is before decoding it in full.
struct DisplayStreamMessageTypeProbe {
    std::string type;

    static DisplayStreamMessageTypeProbe fromJson(const platform::Json& json);
};

// One binary envelope taken apart: kind, JSON metadata, raw bytes.
struct BinaryDisplayStreamFrame {
    std::uint8_t kind = 0;
    Bytes metadataPayload;
    Bytes rawPayload;

    bool operator==(const BinaryDisplayStreamFrame&) const = default;
};

// A packet's metadata: the JSON packet without "payload_base64"; every key required.
struct DisplayStreamBinaryPacketMetadata {
    std::string type;
    std::string sessionId;
    std::string streamId;
    std::uint64_t sequence = 0;
    std::int64_t timestampNs = 0;
    std::int64_t durationNs = 0;
    bool isKeyframe = false;
    std::int64_t byteLength = 0;
    std::string sha256;

    platform::Json toJson() const;
    static DisplayStreamBinaryPacketMetadata fromJson(const platform::Json& json);
    bool operator==(const DisplayStreamBinaryPacketMetadata&) const = default;
};

class DisplayStreamBinaryTcpClientError : public Error {
public:
    enum class Case { cancelled };

    Case kind = Case::cancelled;

    static DisplayStreamBinaryTcpClientError cancelled();
    bool operator==(const DisplayStreamBinaryTcpClientError& other) const { return kind == other.kind; }

private:
    DisplayStreamBinaryTcpClientError();
};

// Shared between the receiving thread and whoever may cancel it. cancel() shuts
// the registered socket down (on Linux close() would not wake the blocked recv);
// registering and unregistering happen under the same lock, so a descriptor
// number is never shut down after its owner closed it.
class DisplayStreamBinaryTcpCancellation {
public:
    DisplayStreamBinaryTcpCancellation() = default;
    DisplayStreamBinaryTcpCancellation(const DisplayStreamBinaryTcpCancellation&) = delete;
    DisplayStreamBinaryTcpCancellation& operator=(const DisplayStreamBinaryTcpCancellation&) = delete;

    void cancel();
    bool isCancelled() const;

    // For the receiver: false (and nothing registered) once cancelled.
    bool registerSocket(int socket);
    // Only removes the socket if it is the registered one.
    void unregisterSocket(int socket);

private:
    mutable std::mutex lock_;
    std::optional<int> socketDescriptor_;
    bool cancelled_ = false;
};

// The summary of one received display stream (binary or JSON).
struct DisplayStreamTcpClientResult {
    std::string host;
    std::uint16_t port = 0;
    DisplayStreamStart start;
    std::vector<DisplayStreamPacket> packets;
    DisplayStreamStop stop;
    std::int64_t framesReceived = 0;
    std::int64_t receivedFrameBytes = 0;
    std::int64_t packetCount = 0;
    std::int64_t keyframeCount = 0;
    std::int64_t totalPacketBytes = 0;
    std::string firstPacketSha256;

    bool operator==(const DisplayStreamTcpClientResult&) const = default;
};

struct DisplayStreamBinaryTcpReceiveProgress {
    std::string host;
    std::uint16_t port = 0;
    DisplayStreamStart start;
    std::vector<DisplayStreamPacket> packets; // retained so far, oldest first
    DisplayStreamPacket latestPacket;
    std::int64_t framesReceived = 0;
    std::int64_t receivedFrameBytes = 0;
    std::int64_t packetCount = 0;
    std::int64_t keyframeCount = 0;
    std::int64_t totalPacketBytes = 0;
    std::uint64_t packetReceiveFirstByteAtNs = 0;
    std::uint64_t packetReceiveCompletedAtNs = 0;
    std::uint64_t packetReceiveDurationNs = 0;
    std::int64_t packetReceiveCallCount = 0;

    bool operator==(const DisplayStreamBinaryTcpReceiveProgress&) const = default;
};

struct DisplayStreamBinaryTcpReceiveCursorProgress {
    std::string host;
    std::uint16_t port = 0;
    DisplayStreamStart start;
    DisplayStreamCursor cursor;

    bool operator==(const DisplayStreamBinaryTcpReceiveCursorProgress&) const = default;
};

// What a receive that keeps every packet may hold before it gives up, so a peer
// that streams without end cannot make it hold unbounded memory. Receives with a
// retained-packet limit are not capped.
struct DisplayStreamRetentionCap {
    std::int64_t maxPackets = 65'536;
    std::int64_t maxPayloadTextBytes = 256LL * 1024 * 1024;

    // Throws DisplayStreamTcpTransportError::invalidFrameOrder naming the cap
    // once the kept packets (after appending one) pass it.
    void check(std::int64_t keptPackets, std::int64_t keptPayloadTextBytes) const;
};

// How a receive rides out a short loss of its link. While the link is gone the
// host's retransmissions back off, so the next may come many seconds after the
// link is back; once no frame has come for `stallAfter` (the host sends one at
// least every 2 s), a fresh connection is tried every `retryInterval` beside the
// stalled one, and the first that stands takes the stream over: the host starts
// it anew on a keyframe, its packets numbered from 1 again. The receive fails
// once the host's side has not been heard for the whole timeout (neither a frame
// nor the answer to a keep-alive probe, sent every second while nothing comes),
// or has sent no frame for twice the timeout although it answers.
struct DisplayStreamLinkDropRideOut {
    double stallAfter = 3.0;
    double retryInterval = 0.25;
};

using DisplayStreamPacketCallback = std::function<void(const DisplayStreamBinaryTcpReceiveProgress&)>;
using DisplayStreamCursorCallback = std::function<void(const DisplayStreamBinaryTcpReceiveCursorProgress&)>;

struct DisplayStreamBinaryTcpClient {
    static constexpr std::uint16_t defaultPort = 48224;

    // Callbacks run synchronously on the calling thread. Without a retained-packet
    // limit every packet is kept (up to the retention cap); a limit of n keeps the
    // latest n, 0 or less keeps none. `rideOut` (only without a direct-screen
    // request, which a second connection could not repeat) keeps the stream
    // through a short loss of the link; the result is then the last connection's.
    DisplayStreamTcpClientResult
    receiveStream(std::string_view host, std::uint16_t port, double timeout,
                  const std::shared_ptr<DisplayStreamBinaryTcpCancellation>& cancellation,
                  const std::optional<DirectScreenRequest>& directScreenRequest,
                  const std::function<void()>& onConnected, std::optional<std::int64_t> retainedPacketLimit,
                  const DisplayStreamCursorCallback& onCursor, const DisplayStreamPacketCallback& onPacket,
                  const std::optional<DisplayStreamLinkDropRideOut>& rideOut = std::nullopt) const;

    // Keeps every packet (up to the retention cap); no cancellation, no callbacks.
    DisplayStreamTcpClientResult
    connect(std::string_view host, std::uint16_t port, double timeout,
            const std::optional<DirectScreenRequest>& directScreenRequest = std::nullopt) const;
};

// The steps of the binary receive, on their own for the tests and the fuzzer.
namespace DisplayStreamBinaryReceive {

BinaryDisplayStreamFrame decodeBinaryDisplayStreamFrame(ByteView payload);
DisplayStreamPacket parseBinaryDisplayStreamPacket(ByteView metadataPayload, ByteView rawPayload);

// The receive loop on a socket the caller opened and will close; host and port
// only go into the progress values and the result.
DisplayStreamTcpClientResult receiveBinaryDisplayStream(int socket, std::string_view host, std::uint16_t port,
                                                        std::optional<std::int64_t> retainedPacketLimit,
                                                        const DisplayStreamCursorCallback& onCursor,
                                                        const DisplayStreamPacketCallback& onPacket,
                                                        const DisplayStreamRetentionCap& cap = {});

// The start must match the grant the host gave; fails with mismatchedDecision.
void validateDirectScreenResult(const DisplayStreamStart& start, const DirectScreenRequest& request,
                                const DirectScreenDecision& decision);

} // namespace DisplayStreamBinaryReceive

} // namespace quandrel
