#include "Core/Camera/CameraNetworkSourceSession.hpp"

#include "Platform/Core/EnumWords.hpp"
#include "Core/Camera/CameraProtocolContract.hpp"

#include <cmath>
#include <limits>
#include <utility>

namespace quandrel {

namespace {

constexpr platform::EnumWordTable<CameraNetworkSourcePhase, 8> phaseNames = {{
    {CameraNetworkSourcePhase::idle, "idle"},
    {CameraNetworkSourcePhase::preparing, "preparing"},
    {CameraNetworkSourcePhase::ready, "ready"},
    {CameraNetworkSourcePhase::starting, "starting"},
    {CameraNetworkSourcePhase::running, "running"},
    {CameraNetworkSourcePhase::paused, "paused"},
    {CameraNetworkSourcePhase::stopping, "stopping"},
    {CameraNetworkSourcePhase::failed, "failed"},
}};

bool sameOperation(const CameraOperationOwner& a, const CameraOperationOwner& b) {
    return a.requestId == b.requestId && a.hostDeviceId == b.hostDeviceId &&
           a.clientDeviceId == b.clientDeviceId && a.sessionId == b.sessionId &&
           a.connectionInstanceId == b.connectionInstanceId && a.operationId == b.operationId;
}

} // namespace

std::string_view toString(CameraNetworkSourcePhase phase) {
    return platform::enumWord(phaseNames, phase);
}

std::optional<CameraNetworkSourcePhase> parseCameraNetworkSourcePhase(std::string_view rawValue) {
    return platform::parseEnumWord(phaseNames, rawValue);
}

CameraNetworkSourceError CameraNetworkSourceError::invalidTransition() {
    return {Case::invalidTransition, "This computer's camera network source transition is not allowed."};
}
CameraNetworkSourceError CameraNetworkSourceError::invalidOwner() {
    return {Case::invalidOwner, "This computer's camera network source owner is stale or mismatched."};
}
CameraNetworkSourceError CameraNetworkSourceError::missingPixelBuffer() {
    return {Case::missingPixelBuffer, "The video4linux camera did not provide a picture."};
}

std::shared_ptr<CameraNetworkSourceSession>
CameraNetworkSourceSession::make(std::shared_ptr<CameraSourceSession> source) {
    return std::shared_ptr<CameraNetworkSourceSession>(
        new CameraNetworkSourceSession(std::move(source)));
}

CameraNetworkSourceSession::CameraNetworkSourceSession(std::shared_ptr<CameraSourceSession> source)
    : source_(std::move(source)) {}

CameraNetworkSourceSession::~CameraNetworkSourceSession() {
    Stream stream{std::move(writer_), std::move(encoder_)};
    if (stream.writer || stream.encoder) {
        source_->stop();
        windDown(stream, std::nullopt);
    }
}

CameraOperationOwner CameraNetworkSourceSession::makeOwner(const CameraStreamStart& start) {
    return CameraOperationOwner(start.requestId, start.hostDeviceId, start.clientDeviceId, start.sessionId,
                                start.connectionInstanceId, start.cameraOperationId, start.cameraStreamId);
}

std::int64_t CameraNetworkSourceSession::nanoseconds(const platform::CameraMediaTime& time) {
    if (!time.valid || !std::isfinite(time.seconds)) {
        return 0;
    }
    const double value = std::round(time.seconds * 1e9); // halves away from zero
    // 2^63 is exactly representable; anything from there up does not fit.
    if (!std::isfinite(value) || value >= 9223372036854775808.0 || value < -9223372036854775808.0) {
        return 0;
    }
    return static_cast<std::int64_t>(value);
}

void CameraNetworkSourceSession::openStream(std::string_view host, const CameraStreamStart& start,
                                               double timeout, const CameraOperationOwner& owner,
                                               Stream& made) {
    made.writer = std::make_shared<CameraStreamBinaryTcpWriter>(
        host, static_cast<std::uint16_t>(start.mediaPort), start, timeout);
    std::weak_ptr<CameraNetworkSourceSession> weak = weak_from_this();
    made.encoder = std::make_shared<X264AnnexBEncoder>(
        start.width, start.height, start.fpsTarget, std::nullopt, std::nullopt, 1, true, true,
        [weak, owner](X264AnnexBEncoder::Result result) {
            if (auto session = weak.lock()) {
                session->handleEncoded(std::move(result), owner);
            }
        });
}

void CameraNetworkSourceSession::windDown(Stream& stream, std::optional<std::string_view> stopReason) {
    if (stream.encoder) {
        stream.encoder->invalidate();
    }
    if (stream.writer) {
        if (stopReason) {
            try {
                stream.writer->stop(*stopReason);
            } catch (...) {
                // Best effort while winding down: the connection closes anyway.
            }
        }
        stream.writer->cancel();
    }
}

void CameraNetworkSourceSession::adoptRunningStream(const CameraOperationOwner& owner,
                                                       const Stream& made) {
    const std::uint64_t captureGeneration = source_->snapshot().generation;
    std::lock_guard guard(lock_);
    if (phase_ != CameraNetworkSourcePhase::starting) {
        throw CameraNetworkSourceError::invalidTransition();
    }
    owner_ = owner;
    generation_ = captureGeneration;
    writer_ = made.writer;
    encoder_ = made.encoder;
    phase_ = CameraNetworkSourcePhase::running;
}

void CameraNetworkSourceSession::abandonStream(Stream& made, const std::exception& error,
                                                  const std::function<void()>& phaseBackLocked) {
    windDown(made, "error");
    source_->stop();
    std::lock_guard guard(lock_);
    owner_.reset();
    writer_.reset();
    encoder_.reset();
    phaseBackLocked();
    lastError_ = error.what();
}

void CameraNetworkSourceSession::startAfterHostAllow(std::string_view windowsHost,
                                                        const CameraStreamStart& start, double timeout) {
    CameraProtocolContract::validate(start);
    const CameraOperationOwner owner = makeOwner(start);
    bool prepared = false;
    {
        std::lock_guard guard(lock_);
        if (phase_ != CameraNetworkSourcePhase::idle && phase_ != CameraNetworkSourcePhase::ready) {
            throw CameraNetworkSourceError::invalidTransition();
        }
        prepared = prepared_;
        phase_ = prepared ? CameraNetworkSourcePhase::starting : CameraNetworkSourcePhase::preparing;
        lastError_.reset();
    }
    Stream made;
    try {
        if (!prepared) {
            std::weak_ptr<CameraNetworkSourceSession> weak = weak_from_this();
            source_->prepare(start.width, start.height,
                             [weak](const platform::CameraCaptureFrame& frame,
                                    const CameraOperationOwner& from, std::uint64_t generation) {
                                 if (auto session = weak.lock()) {
                                     session->encode(frame, from, generation);
                                 }
                             });
            std::lock_guard guard(lock_);
            phase_ = CameraNetworkSourcePhase::starting;
            prepared_ = true;
        }
        openStream(windowsHost, start, timeout, owner, made);
        source_->startAfterHostAllow(owner);
        adoptRunningStream(owner, made);
    } catch (const std::exception& error) {
        abandonStream(made, error, [this] {
            phase_ = prepared_ ? CameraNetworkSourcePhase::ready : CameraNetworkSourcePhase::idle;
        });
        throw;
    }
}

void CameraNetworkSourceSession::encode(const platform::CameraCaptureFrame& frame,
                                           const CameraOperationOwner& callbackOwner,
                                           std::uint64_t callbackGeneration) {
    std::shared_ptr<X264AnnexBEncoder> encoder;
    {
        std::lock_guard guard(lock_);
        if (phase_ != CameraNetworkSourcePhase::running || !owner_ || *owner_ != callbackOwner ||
            generation_ != callbackGeneration) {
            return;
        }
        encoder = encoder_;
    }
    if (!frame.pixelBuffer) {
        recordFailure(CameraNetworkSourceError::missingPixelBuffer());
        return;
    }
    try {
        encoder->encode(frame.pixelBuffer, nanoseconds(frame.presentationTime),
                        frame.duration.valid ? std::optional(nanoseconds(frame.duration)) : std::nullopt,
                        callbackGeneration, nanoseconds(frame.presentationTime), 0, std::nullopt);
    } catch (const std::exception& error) {
        // A picture already under way when a pause or stop took the encoder away
        // meets an invalidated encoder: that is no failure of the running stream.
        {
            std::lock_guard guard(lock_);
            if (encoder_ != encoder) {
                return;
            }
        }
        recordFailure(error);
    }
}

void CameraNetworkSourceSession::handleEncoded(X264AnnexBEncoder::Result result,
                                                  const CameraOperationOwner& expectedOwner) {
    if (const auto* failure = std::get_if<X264AnnexBEncoderError>(&result)) {
        recordFailure(*failure);
        return;
    }
    const auto& frame = std::get<EncodedH264AnnexBFrame>(result);
    std::shared_ptr<CameraStreamBinaryTcpWriter> writer;
    {
        std::lock_guard guard(lock_);
        if (phase_ != CameraNetworkSourcePhase::running || !owner_ || *owner_ != expectedOwner ||
            !frame.sourceCaptureGeneration || *frame.sourceCaptureGeneration != generation_) {
            return;
        }
        writer = writer_;
    }
    try {
        writer->send(frame);
    } catch (const std::exception& error) {
        recordFailure(error);
    }
}

void CameraNetworkSourceSession::recordFailure(const std::exception& error) {
    recordFailure(std::string(error.what()));
}

void CameraNetworkSourceSession::recordFailure(const std::string& description) {
    Stream taken;
    {
        std::lock_guard guard(lock_);
        lastError_ = description;
        if (phase_ == CameraNetworkSourcePhase::starting ||
            phase_ == CameraNetworkSourcePhase::running) {
            phase_ = CameraNetworkSourcePhase::failed;
            owner_.reset();
            ++generation_;
            taken.writer = std::move(writer_);
            taken.encoder = std::move(encoder_);
        }
    }
    source_->stop();
    windDown(taken, "error");
}

void CameraNetworkSourceSession::pause(const CameraOperationOwner& expectedOwner) {
    Stream taken;
    {
        std::lock_guard guard(lock_);
        if (phase_ != CameraNetworkSourcePhase::running || !owner_ || *owner_ != expectedOwner ||
            !writer_ || !encoder_) {
            throw CameraNetworkSourceError::invalidOwner();
        }
        taken.writer = std::move(writer_);
        taken.encoder = std::move(encoder_);
        phase_ = CameraNetworkSourcePhase::paused;
    }
    try {
        source_->pause(expectedOwner);
        taken.encoder->complete();
        taken.encoder->invalidate();
        taken.writer->stop("paused");
    } catch (const std::exception& error) {
        windDown(taken, std::nullopt);
        recordFailure(error);
        throw;
    }
}

void CameraNetworkSourceSession::resume(std::string_view windowsHost, const CameraStreamStart& start,
                                           double timeout) {
    CameraProtocolContract::validate(start);
    const CameraOperationOwner owner = makeOwner(start);
    {
        std::lock_guard guard(lock_);
        if (phase_ != CameraNetworkSourcePhase::paused || !owner_ || !sameOperation(*owner_, owner) ||
            owner_->streamId == owner.streamId) {
            throw CameraNetworkSourceError::invalidOwner();
        }
        phase_ = CameraNetworkSourcePhase::starting;
        lastError_.reset();
    }
    Stream made;
    try {
        openStream(windowsHost, start, timeout, owner, made);
        source_->resume(owner);
        adoptRunningStream(owner, made);
    } catch (const std::exception& error) {
        abandonStream(made, error, [this] {
            ++generation_;
            phase_ = CameraNetworkSourcePhase::ready;
        });
        throw;
    }
}

void CameraNetworkSourceSession::stop(const CameraOperationOwner& expectedOwner, std::string_view reason) {
    Stream taken;
    {
        std::lock_guard guard(lock_);
        if ((phase_ != CameraNetworkSourcePhase::running &&
             phase_ != CameraNetworkSourcePhase::paused) ||
            !owner_ || *owner_ != expectedOwner) {
            throw CameraNetworkSourceError::invalidOwner();
        }
        phase_ = CameraNetworkSourcePhase::stopping;
        taken.writer = std::move(writer_);
        taken.encoder = std::move(encoder_);
        owner_.reset();
        ++generation_;
    }
    source_->stop();
    try {
        if (taken.encoder) {
            taken.encoder->complete();
            taken.encoder->invalidate();
        }
        if (taken.writer) {
            taken.writer->stop(reason);
        }
    } catch (const std::exception& error) {
        windDown(taken, std::nullopt);
        // Nothing is held any more: the session ends failed rather than stuck in
        // `stopping`, so resetAfterFailure can bring it back.
        {
            std::lock_guard guard(lock_);
            phase_ = CameraNetworkSourcePhase::failed;
            lastError_ = error.what();
        }
        source_->stop();
        throw;
    }
    std::lock_guard guard(lock_);
    phase_ = CameraNetworkSourcePhase::ready;
    lastError_.reset();
}

CameraNetworkSourceSnapshot CameraNetworkSourceSession::snapshot() const {
    std::lock_guard guard(lock_);
    CameraNetworkSourceSnapshot snapshot;
    snapshot.phase = phase_;
    snapshot.owner = owner_;
    snapshot.generation = generation_;
    snapshot.lastError = lastError_;
    if (writer_) {
        snapshot.writer = writer_->snapshot();
    }
    return snapshot;
}

void CameraNetworkSourceSession::resetAfterFailure() {
    std::lock_guard guard(lock_);
    if (phase_ != CameraNetworkSourcePhase::failed || owner_ || writer_ || encoder_) {
        throw CameraNetworkSourceError::invalidTransition();
    }
    phase_ = prepared_ ? CameraNetworkSourcePhase::ready : CameraNetworkSourcePhase::idle;
    lastError_.reset();
}

} // namespace quandrel
