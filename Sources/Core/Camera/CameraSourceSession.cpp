#include "Core/Camera/CameraSourceSession.hpp"

#include "Platform/Core/EnumWords.hpp"

namespace quandrel {

namespace {

constexpr platform::EnumWordTable<CameraSourcePhase, 5> phaseNames = {{
    {CameraSourcePhase::idle, "idle"},
    {CameraSourcePhase::ready, "ready"},
    {CameraSourcePhase::running, "running"},
    {CameraSourcePhase::paused, "paused"},
    {CameraSourcePhase::failed, "failed"},
}};

constexpr platform::EnumWordTable<CameraSourceError::Case, 5> errorNames = {{
    {CameraSourceError::Case::permissionRequired, "permissionRequired"},
    {CameraSourceError::Case::cameraUnavailable, "cameraUnavailable"},
    {CameraSourceError::Case::configurationFailed, "configurationFailed"},
    {CameraSourceError::Case::invalidOwner, "invalidOwner"},
    {CameraSourceError::Case::invalidTransition, "invalidTransition"},
}};

bool sameOperation(const CameraOperationOwner& a, const CameraOperationOwner& b) {
    return a.requestId == b.requestId && a.hostDeviceId == b.hostDeviceId &&
           a.clientDeviceId == b.clientDeviceId && a.sessionId == b.sessionId &&
           a.connectionInstanceId == b.connectionInstanceId && a.operationId == b.operationId;
}

} // namespace

std::string_view toString(CameraSourceError::Case kind) {
    return platform::enumWord(errorNames, kind);
}

CameraSourceError::CameraSourceError(Case c) : Error(std::string(toString(c))), kind(c) {}

std::string_view toString(CameraSourcePhase phase) {
    return platform::enumWord(phaseNames, phase);
}

std::optional<CameraSourcePhase> parseCameraSourcePhase(std::string_view rawValue) {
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
            throw CameraSourceError::invalidOwner();
        }
    }
    if (this->hostDeviceId == this->clientDeviceId) {
        throw CameraSourceError::invalidOwner();
    }
}

std::shared_ptr<CameraSourceSession>
CameraSourceSession::make(std::shared_ptr<platform::CameraCaptureBackend> backend) {
    return std::shared_ptr<CameraSourceSession>(new CameraSourceSession(std::move(backend)));
}

CameraSourceSession::CameraSourceSession(std::shared_ptr<platform::CameraCaptureBackend> backend)
    : backend_(backend ? std::move(backend) : std::make_shared<platform::V4L2CameraBackend>()),
      captureQueue_(std::make_unique<platform::DispatchQueue>(std::string(captureQueueLabel))) {}

CameraSourceSession::~CameraSourceSession() {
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

platform::CameraAuthorizationStatus CameraSourceSession::authorizationStatus() const {
    return backend_->authorizationStatus();
}

bool CameraSourceSession::requestPermission() const {
    return backend_->requestPermission() == platform::CameraAuthorizationStatus::authorized;
}

bool CameraSourceSession::hasCamera() const {
    return backend_->hasDefaultDevice();
}

void CameraSourceSession::prepare(std::int64_t width, std::int64_t height, FrameHandler frameHandler) {
    {
        std::lock_guard guard(core_->lock);
        if (core_->phase != CameraSourcePhase::idle) {
            throw CameraSourceError::invalidTransition();
        }
    }
    if (backend_->authorizationStatus() != platform::CameraAuthorizationStatus::authorized) {
        throw CameraSourceError::permissionRequired();
    }
    if (!((width == 1920 && height == 1080) || (width == 1280 && height == 720))) {
        throw CameraSourceError::configurationFailed();
    }
    if (!backend_->hasDefaultDevice()) {
        throw CameraSourceError::cameraUnavailable();
    }
    std::unique_ptr<platform::CameraCaptureDevice> device;
    try {
        device = backend_->open(
            int(width), int(height),
            [core = core_](const platform::CameraCaptureFrame& frame) { core->deliver(frame); });
    } catch (const platform::CameraError& error) {
        if (error.kind == platform::CameraError::Case::configurationFailed) {
            throw CameraSourceError::configurationFailed();
        }
        if (error.kind == platform::CameraError::Case::cameraUnavailable) {
            throw CameraSourceError::cameraUnavailable();
        }
        throw; // the device's own refusal, unchanged
    }
    {
        std::lock_guard guard(device_->lock);
        device_->device = std::move(device);
    }
    std::lock_guard guard(core_->lock);
    core_->frameHandler = std::move(frameHandler);
    core_->phase = CameraSourcePhase::ready;
}

void CameraSourceSession::startAfterHostAllow(const CameraOperationOwner& owner) {
    {
        std::lock_guard guard(core_->lock);
        if (core_->phase != CameraSourcePhase::ready || core_->owner) {
            throw CameraSourceError::invalidTransition();
        }
        ++core_->generation;
        core_->owner = owner;
        core_->phase = CameraSourcePhase::running;
    }
    scheduleCapture(true);
}

void CameraSourceSession::pause(const CameraOperationOwner& owner) {
    {
        std::lock_guard guard(core_->lock);
        if (core_->phase != CameraSourcePhase::running || !core_->owner || *core_->owner != owner) {
            throw CameraSourceError::invalidOwner();
        }
        core_->phase = CameraSourcePhase::paused;
    }
    scheduleCapture(false);
}

void CameraSourceSession::resume(const CameraOperationOwner& owner) {
    {
        std::lock_guard guard(core_->lock);
        if (core_->phase != CameraSourcePhase::paused || !core_->owner ||
            !sameOperation(*core_->owner, owner) || core_->owner->streamId == owner.streamId) {
            throw CameraSourceError::invalidOwner();
        }
        ++core_->generation;
        core_->owner = owner;
        core_->phase = CameraSourcePhase::running;
    }
    scheduleCapture(true);
}

void CameraSourceSession::stop() {
    {
        std::lock_guard guard(core_->lock);
        if (core_->phase == CameraSourcePhase::idle) {
            return;
        }
        ++core_->generation;
        core_->owner.reset();
        core_->phase = CameraSourcePhase::ready;
    }
    scheduleCapture(false);
}

CameraSourceSnapshot CameraSourceSession::snapshot() const {
    std::lock_guard guard(core_->lock);
    return {core_->phase, core_->generation, core_->owner};
}

void CameraSourceSession::captureOutput(const platform::CameraCaptureFrame& frame) {
    core_->deliver(frame);
}

void CameraSourceSession::Core::deliver(const platform::CameraCaptureFrame& frame) {
    FrameHandler handler;
    std::optional<CameraOperationOwner> taken;
    std::uint64_t takenGeneration = 0;
    {
        std::lock_guard guard(lock);
        if (phase == CameraSourcePhase::running && owner && frameHandler) {
            handler = frameHandler;
            taken = owner;
            takenGeneration = generation;
        }
    }
    if (handler) {
        handler(frame, *taken, takenGeneration);
    }
}

void CameraSourceSession::scheduleCapture(bool run) {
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
