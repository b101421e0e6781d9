#pragma once

// This machine's own camera as a source for the peer. Until camera capture
// exists the sessions stay idle.

#include <memory>
#include <utility>

namespace quandrel {

class MacCameraSourceSession {
public:
    MacCameraSourceSession() = default; // touches no device
    MacCameraSourceSession(const MacCameraSourceSession&) = delete;
    MacCameraSourceSession& operator=(const MacCameraSourceSession&) = delete;
};

// Sends the camera of a capture session to the peer.
class MacCameraNetworkSourceSession {
public:
    explicit MacCameraNetworkSourceSession(std::shared_ptr<MacCameraSourceSession> source)
        : source_(std::move(source)) {}
    MacCameraNetworkSourceSession(const MacCameraNetworkSourceSession&) = delete;
    MacCameraNetworkSourceSession& operator=(const MacCameraNetworkSourceSession&) = delete;

    const std::shared_ptr<MacCameraSourceSession>& source() const { return source_; }

private:
    std::shared_ptr<MacCameraSourceSession> source_;
};

} // namespace quandrel
