#pragma once

// The receiving side of a peer's camera stream (its listener, connection and
// decoder). Until camera streaming is built it never listens: there is nothing to
// cancel or invalidate.

namespace quandrel {

class MacUnifiedCameraReceiverRuntime {
public:
    MacUnifiedCameraReceiverRuntime() = default;
    MacUnifiedCameraReceiverRuntime(const MacUnifiedCameraReceiverRuntime&) = delete;
    MacUnifiedCameraReceiverRuntime& operator=(const MacUnifiedCameraReceiverRuntime&) = delete;

    // Stops its listener and connection.
    void cancel() {}
};

class MacUnifiedCameraVideoDecoder {
public:
    MacUnifiedCameraVideoDecoder() = default;
    MacUnifiedCameraVideoDecoder(const MacUnifiedCameraVideoDecoder&) = delete;
    MacUnifiedCameraVideoDecoder& operator=(const MacUnifiedCameraVideoDecoder&) = delete;

    // Releases the decoder session and its parameter sets.
    void invalidate() {}
};

} // namespace quandrel
