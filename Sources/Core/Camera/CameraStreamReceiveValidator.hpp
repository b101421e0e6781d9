#pragma once

// Accepts exactly one camera stream: the start agreed before the source
// connected, packets numbered 1, 2, 3 ... without gaps, heartbeats that repeat
// the last accepted number, one stop, and nothing after it. A refused frame
// changes nothing.

#include "Core/Camera/CameraStreamBinaryFrameCodec.hpp"
#include "Core/Camera/CameraStreamMessages.hpp"

#include <cstdint>
#include <mutex>

namespace quandrel {

struct CameraStreamReceiveSnapshot {
    bool started = false;
    bool terminal = false;
    std::uint64_t packetCount = 0;
    std::uint64_t keyframeCount = 0;
    std::uint64_t payloadBytes = 0; // stops at 2^64 - 1

    bool operator==(const CameraStreamReceiveSnapshot&) const = default;
};

class CameraStreamReceiveValidator {
public:
    // Throws the start validation's CameraProtocolError for an unacceptable start.
    explicit CameraStreamReceiveValidator(CameraStreamStart expected);
    CameraStreamReceiveValidator(const CameraStreamReceiveValidator&) = delete;
    CameraStreamReceiveValidator& operator=(const CameraStreamReceiveValidator&) = delete;

    // The state after the frame; throws CameraStreamBinaryReceiverError.
    CameraStreamReceiveSnapshot accept(const CameraStreamBinaryDecodedFrame& frame);
    CameraStreamReceiveSnapshot snapshot() const;

private:
    CameraStreamReceiveSnapshot snapshotLocked() const;
    template <class Message> void requireOwner(const Message& message) const;

    mutable std::mutex lock_;
    const CameraStreamStart expected_;
    bool startAccepted_ = false;
    bool isTerminal_ = false;
    std::uint64_t packetCount_ = 0;
    std::uint64_t keyframeCount_ = 0;
    std::uint64_t payloadBytes_ = 0;
};

} // namespace quandrel
