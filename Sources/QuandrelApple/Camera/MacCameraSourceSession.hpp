#pragma once

// This machine's own camera as a source for the peer. Until camera capture
// exists the sessions stay idle: no operation ever has an owner, so a stop names
// an owner that does not match and is refused.

#include "Platform/Core/Error.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quandrel {

// The exact workspace, camera operation and stream that a camera source works for.
struct CameraOperationOwner {
    std::string requestId;
    std::string hostDeviceId;
    std::string clientDeviceId;
    std::string sessionId;
    std::string connectionInstanceId;
    std::string operationId;
    std::string streamId;

    bool operator==(const CameraOperationOwner&) const = default;
};

class MacCameraSourceError : public Error {
public:
    enum class Case {
        permissionRequired,
        cameraUnavailable,
        configurationFailed,
        invalidOwner,
        invalidTransition
    };

    Case kind;

    static MacCameraSourceError invalidOwner() {
        return MacCameraSourceError(Case::invalidOwner, "invalidOwner");
    }

    bool operator==(const MacCameraSourceError& other) const { return kind == other.kind; }

private:
    MacCameraSourceError(Case c, std::string description) : Error(std::move(description)), kind(c) {}
};

// What the network source session reports about its operation.
struct MacCameraNetworkSourceSnapshot {
    std::optional<CameraOperationOwner> owner; // none while no stream runs

    bool operator==(const MacCameraNetworkSourceSnapshot&) const = default;
};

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

    MacCameraNetworkSourceSnapshot snapshot() const {
        std::lock_guard guard(lock_);
        return {owner_};
    }
    // Ends the stream of exactly that owner; throws MacCameraSourceError::invalidOwner otherwise.
    void stop(const CameraOperationOwner& expectedOwner, std::string_view) {
        std::lock_guard guard(lock_);
        if (!owner_ || *owner_ != expectedOwner) {
            throw MacCameraSourceError::invalidOwner();
        }
        owner_.reset();
    }

private:
    std::shared_ptr<MacCameraSourceSession> source_;
    mutable std::mutex lock_;
    std::optional<CameraOperationOwner> owner_;
};

} // namespace quandrel
