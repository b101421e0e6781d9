#include "QuandrelApple/Camera/MacCameraSourceSession.hpp"

#include "Platform/Core/EnumWords.hpp"

namespace quandrel {

namespace {

constexpr platform::EnumWordTable<MacCameraSourcePhase, 5> phaseNames = {{
    {MacCameraSourcePhase::idle, "idle"},
    {MacCameraSourcePhase::ready, "ready"},
    {MacCameraSourcePhase::running, "running"},
    {MacCameraSourcePhase::paused, "paused"},
    {MacCameraSourcePhase::failed, "failed"},
}};

constexpr platform::EnumWordTable<MacCameraSourceError::Case, 5> errorNames = {{
    {MacCameraSourceError::Case::permissionRequired, "permissionRequired"},
    {MacCameraSourceError::Case::cameraUnavailable, "cameraUnavailable"},
    {MacCameraSourceError::Case::configurationFailed, "configurationFailed"},
    {MacCameraSourceError::Case::invalidOwner, "invalidOwner"},
    {MacCameraSourceError::Case::invalidTransition, "invalidTransition"},
}};

bool sameOperation(const CameraOperationOwner& a, const CameraOperationOwner& b) {
    return a.requestId == b.requestId && a.hostDeviceId == b.hostDeviceId &&
           a.clientDeviceId == b.clientDeviceId && a.sessionId == b.sessionId &&
           a.connectionInstanceId == b.connectionInstanceId && a.operationId == b.operationId;
}

} // namespace

std::string_view toString(MacCameraSourceError::Case kind) {
    return platform::enumWord(errorNames, kind);
}

MacCameraSourceError::MacCameraSourceError(Case c) : Error(std::string(toString(c))), kind(c) {}

std::string_view toString(MacCameraSourcePhase phase) {
    return platform::enumWord(phaseNames, phase);
}

std::optional<MacCameraSourcePhase> parseMacCameraSourcePhase(std::string_view rawValue) {
    return platform::parseEnumWord(phaseNames, rawValue);
}

CameraOperationOwner::CameraOperationOwner(std::string requestId, std::string hostDeviceId,
                                           std::string clientDeviceId, std::string sessionId,
                                           std::string connectionInstanceId, std::string operationId,
                                           std::string streamId)
    : requestId(std::move(requestId)), hostDeviceId(std::move(hostDeviceId)),
      clientDeviceId(std::move(clientDeviceId)), sessionId(std::move(sessionId)),
      connectionInstanceId(std::move(connectionInstanceId)), operationId(std::move(operationId)),
      streamId(std::move(streamId)) {
    for (const auto* field : {&this->requestId, &this->hostDeviceId, &this->clientDeviceId, &this->sessionId,
                              &this->connectionInstanceId, &this->operationId, &this->streamId}) {
        if (field->empty()) {
            throw MacCameraSourceError::invalidOwner();
        }
    }
    if (this->hostDeviceId == this->clientDeviceId) {
        throw MacCameraSourceError::invalidOwner();
    }
}

std::shared_ptr<MacCameraSourceSession>
MacCameraSourceSession::make(std::shared_ptr<platform::CameraCaptureBackend> backend) {
    return std::shared_ptr<MacCameraSourceSession>(new MacCameraSourceSession(std::move(backend)));
}

MacCameraSourceSession::MacCameraSourceSession(std::shared_ptr<platform::CameraCaptureBackend> backend)
    : backend_(backend ? std::move(backend) : std::make_shared<platform::V4L2CameraBackend>()),
      captureQueue_(std::make_unique<platform::DispatchQueue>(std::string(captureQueueLabel))) {}

MacCameraSourceSession::~MacCameraSourceSession() {
    captureQueue_.reset(); // runs the start and stop jobs already accepted
    std::unique_ptr<platform::CameraCaptureDevice> device;
    {
        std::lock_guard guard(device_->lock);
        device = std::move(device_->device);
    }
    if (device) {
        device->stop();
    }
}

platform::CameraAuthorizationStatus MacCameraSourceSession::authorizationStatus() const {
    return backend_->authorizationStatus();
}

bool MacCameraSourceSession::requestPermission() const {
    return backend_->requestPermission() == platform::CameraAuthorizationStatus::authorized;
}

bool MacCameraSourceSession::hasCamera() const {
    return backend_->hasDefaultDevice();
}

void MacCameraSourceSession::prepare(std::int64_t width, std::int64_t height, FrameHandler frameHandler) {
    {
        std::lock_guard guard(core_->lock);
        if (core_->phase != MacCameraSourcePhase::idle) {
            throw MacCameraSourceError::invalidTransition();
        }
    }
    if (backend_->authorizationStatus() != platform::CameraAuthorizationStatus::authorized) {
        throw MacCameraSourceError::permissionRequired();
    }
    if (!((width == 1920 && height == 1080) || (width == 1280 && height == 720))) {
        throw MacCameraSourceError::configurationFailed();
    }
    if (!backend_->hasDefaultDevice()) {
        throw MacCameraSourceError::cameraUnavailable();
    }
    std::unique_ptr<platform::CameraCaptureDevice> device;
    try {
        device = backend_->open(
            int(width), int(height),
            [core = core_](const platform::CameraCaptureFrame& frame) { core->deliver(frame); });
    } catch (const platform::CameraError& error) {
        if (error.kind == platform::CameraError::Case::configurationFailed) {
            throw MacCameraSourceError::configurationFailed();
        }
        if (error.kind == platform::CameraError::Case::cameraUnavailable) {
            throw MacCameraSourceError::cameraUnavailable();
        }
        throw; // the device's own refusal, unchanged
    }
    {
        std::lock_guard guard(device_->lock);
        device_->device = std::move(device);
    }
    std::lock_guard guard(core_->lock);
    core_->frameHandler = std::move(frameHandler);
    core_->phase = MacCameraSourcePhase::ready;
}

void MacCameraSourceSession::startAfterHostAllow(const CameraOperationOwner& owner) {
    {
        std::lock_guard guard(core_->lock);
        if (core_->phase != MacCameraSourcePhase::ready || core_->owner) {
            throw MacCameraSourceError::invalidTransition();
        }
        ++core_->generation;
        core_->owner = owner;
        core_->phase = MacCameraSourcePhase::running;
    }
    scheduleCapture(true);
}

void MacCameraSourceSession::pause(const CameraOperationOwner& owner) {
    {
        std::lock_guard guard(core_->lock);
        if (core_->phase != MacCameraSourcePhase::running || !core_->owner || *core_->owner != owner) {
            throw MacCameraSourceError::invalidOwner();
        }
        core_->phase = MacCameraSourcePhase::paused;
    }
    scheduleCapture(false);
}

void MacCameraSourceSession::resume(const CameraOperationOwner& owner) {
    {
        std::lock_guard guard(core_->lock);
        if (core_->phase != MacCameraSourcePhase::paused || !core_->owner ||
            !sameOperation(*core_->owner, owner) || core_->owner->streamId == owner.streamId) {
            throw MacCameraSourceError::invalidOwner();
        }
        ++core_->generation;
        core_->owner = owner;
        core_->phase = MacCameraSourcePhase::running;
    }
    scheduleCapture(true);
}

void MacCameraSourceSession::stop() {
    {
        std::lock_guard guard(core_->lock);
        if (core_->phase == MacCameraSourcePhase::idle) {
            return;
        }
        ++core_->generation;
        core_->owner.reset();
        core_->phase = MacCameraSourcePhase::ready;
    }
    scheduleCapture(false);
}

MacCameraSourceSnapshot MacCameraSourceSession::snapshot() const {
    std::lock_guard guard(core_->lock);
    return {core_->phase, core_->generation, core_->owner};
}

void MacCameraSourceSession::captureOutput(const platform::CameraCaptureFrame& frame) {
    core_->deliver(frame);
}

void MacCameraSourceSession::Core::deliver(const platform::CameraCaptureFrame& frame) {
    FrameHandler handler;
    std::optional<CameraOperationOwner> taken;
    std::uint64_t takenGeneration = 0;
    {
        std::lock_guard guard(lock);
        if (phase == MacCameraSourcePhase::running && owner && frameHandler) {
            handler = frameHandler;
            taken = owner;
            takenGeneration = generation;
        }
    }
    if (handler) {
        handler(frame, *taken, takenGeneration);
    }
}

void MacCameraSourceSession::scheduleCapture(bool run) {
    captureQueue_->async([weak = std::weak_ptr<Device>(device_), run] {
        const auto holder = weak.lock();
        if (!holder) {
            return;
        }
        std::lock_guard guard(holder->lock);
        if (!holder->device) {
            return;
        }
        if (run && !holder->device->isRunning()) {
            holder->device->start();
        } else if (!run && holder->device->isRunning()) {
            holder->device->stop();
        }
    });
}

} // namespace quandrel
