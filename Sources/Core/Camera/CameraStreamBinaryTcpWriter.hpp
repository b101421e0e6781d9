#pragma once

// The sending end of one binary camera stream: one TCP connection to the
// receiver's media port, the start frame at once, one packet frame per encoded
// frame, heartbeats when asked, and a stop frame, after which it closes. The
// caller's thread writes every frame itself; nothing is queued.

#include "Platform/Sockets/Sockets.hpp"
#include "Core/Camera/CameraStreamBinaryFrameCodec.hpp"
#include "Core/Camera/CameraStreamMessages.hpp"
#include "Core/Display/X264AnnexBEncoder.hpp"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

struct CameraStreamBinaryTcpWriterSnapshot {
    bool active = false;
    std::uint64_t packetCount = 0;
    std::uint64_t keyframeCount = 0;
    std::uint64_t payloadBytes = 0;
    std::uint64_t framedBytes = 0; // every byte written, length prefixes included

    bool operator==(const CameraStreamBinaryTcpWriterSnapshot&) const = default;
};

class CameraStreamBinaryTcpWriter {
public:
    static constexpr std::uint16_t defaultPort = 48227;

    // Connects (IPv4 dotted quad or "localhost"; `timeout` seconds for the connect
    // and each send) and writes the start frame. Throws CameraProtocolError,
    // CameraStreamBinaryTcpSenderError or FrameError; no socket stays open.
    CameraStreamBinaryTcpWriter(std::string_view host, std::uint16_t port, CameraStreamStart start,
                                double timeout);
    ~CameraStreamBinaryTcpWriter(); // cancels
    CameraStreamBinaryTcpWriter(const CameraStreamBinaryTcpWriter&) = delete;
    CameraStreamBinaryTcpWriter& operator=(const CameraStreamBinaryTcpWriter&) = delete;

    // The next packet. A failure leaves the counters and the connection as they were.
    void send(const EncodedH264AnnexBFrame& frame);
    void sendHeartbeat(std::optional<std::int64_t> timestampNs = std::nullopt);
    // Writes the stop frame and closes; the writer is inactive afterwards either way.
    CameraStreamBinaryTcpWriterSnapshot stop(std::string_view reason,
                                             std::optional<std::int64_t> stoppedAtNs = std::nullopt);
    // Closes without writing anything; idempotent.
    void cancel();
    // True once the receiver closed its end or the connection failed; false while
    // a write is under way (never waits for it).
    bool receiverHasClosed();
    CameraStreamBinaryTcpWriterSnapshot snapshot() const;

    // Wall-clock nanoseconds since 1970, truncated.
    static std::int64_t unixEpochNanosecondsNow();

private:
    void writeFrame(ByteView frame);
    void closeLocked(int how);
    CameraStreamBinaryTcpWriterSnapshot snapshotLocked() const;

    mutable std::mutex lock_;
    CameraStreamBinaryFrameCodec codec_;
    const CameraStreamStart start_;
    platform::UniqueFd descriptor_;
    std::uint64_t packetCount_ = 0;
    std::uint64_t keyframeCount_ = 0;
    std::uint64_t payloadBytes_ = 0;
    std::uint64_t framedBytes_ = 0;
};

} // namespace quandrel
