#pragma once

// Serves one display stream to one receiver over plain TCP in the binary
// frames: listen, admit one receiver (by its expected address, or through the
// direct-screen handshake), send the start, drain the packet queue with
// heartbeats while it is idle, and end with a stop. Blocking: one call owns
// its thread for the life of the stream.

#include "Core/Display/DirectScreenHandshake.hpp"
#include "Core/Display/DisplayStreamBinaryTcpServer+Frames.hpp"
#include "Core/Display/DisplayStreamPacketQueue.hpp"
#include "Core/Display/DisplayStreamTcpWriteTelemetry.hpp"
#include "Core/Protocol/ProtocolModels.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

struct DisplayStreamBinaryTcpServeResult {
    std::uint16_t port = 0;         // the bound port (the system's choice for port 0)
    std::int64_t packetCount = 0;   // packet frames sent
    std::int64_t keyframeCount = 0; // of which keyframes
    std::int64_t payloadBytes = 0;  // sum of their byte_length
    std::int64_t framedBytes = 0;   // every frame sent, 4-byte length fields included

    bool operator==(const DisplayStreamBinaryTcpServeResult&) const = default;
};

// A stream that outlives its receivers. With `readmitAfterReceiverLoss` a receiver
// that goes (closes, resets, or takes no bytes within the send timeout) is dropped
// and the listener admits the next one by the same rules; it starts on the newest
// keyframe, followed by every picture since it (so it shows the newest one at once),
// and gets its own packet and cursor numbering from 1. Without a handshake the same
// receiver connecting again while its stream still stands (its link stalled) takes
// the stream over at once. `onReceiverChange` hears each admission (true, also for
// a take-over) and each loss or end (false), on the serving thread.
struct DisplayStreamReceiverLifecycle {
    bool readmitAfterReceiverLoss = false;
    std::function<void(bool connected)> onReceiverChange;
};

struct DisplayStreamBinaryTcpServer {
    static constexpr int listenBacklog = 4;
    static constexpr int sendBufferBytes = 262'144;
    static constexpr double queueWaitSlice = 0.1;

    using IsCancelled = std::function<bool()>;
    using OnReady = std::function<void(std::uint16_t port)>;
    using OnConnectionInfo = std::function<void(const DisplayStreamTcpWriteTelemetrySnapshot&)>;

    using ReceiverLifecycle = DisplayStreamReceiverLifecycle;

    // The live path. `bindAddress` is a dotted IPv4 address. Without an accept
    // time-out the server waits for a receiver until cancelled; `isCancelled`
    // is asked while admitting only.
    //
    // Admission: with a handshake every receiver must pass it. Without one,
    // only a connection from `expectedReceiverAddress` (dotted IPv4; the
    // workspace peer's address) is admitted: any other is closed at once and
    // the server keeps listening; an empty or unparsable address admits nobody.
    DisplayStreamBinaryTcpServeResult
    serveStreaming(std::uint16_t port, const std::string& bindAddress, const DisplayStreamStart& start,
                   DisplayStreamPacketQueue& queue, std::optional<double> acceptTimeout, double packetTimeout,
                   double heartbeatInterval, const IsCancelled& isCancelled,
                   const std::optional<DirectScreenServerHandshake>& directScreenHandshake,
                   std::string_view expectedReceiverAddress, DisplayStreamTcpWriteTelemetry* writeTelemetry,
                   const OnConnectionInfo& onConnectionInfo, const OnReady& onReady,
                   const ReceiverLifecycle& receiverLifecycle = {}) const;

    // True when the receiver closed its sending side or the socket failed. Never
    // blocks; bytes the receiver sent stay unread and do not count as gone.
    static bool receiverHasDisconnected(int descriptor);
    // No-delay on and a 256 KiB send buffer.
    static void configureLowLatencyStreamingSocket(int descriptor);

    // Serves a stream known in full to the first receiver that connects;
    // `timeout` bounds the wait for it and each send.
    DisplayStreamBinaryTcpServeResult serveOnce(std::uint16_t port, const std::string& bindAddress,
                                                const DisplayStreamStart& start,
                                                const std::vector<DisplayStreamPacket>& packets,
                                                const DisplayStreamStop& stop, double timeout,
                                                const OnReady& onReady) const;
};

} // namespace quandrel
