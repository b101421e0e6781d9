#pragma once

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Video/H264EncoderSession.hpp"
#include "Platform/Video/PixelBuffer.hpp"
#include "Core/Protocol/CameraContentRect.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace quandrel {

// One encoded access unit in Annex-B form: every NAL unit behind 00 00 00 01,
// the parameter sets in front of every keyframe.
struct EncodedH264AnnexBFrame {
    std::optional<CameraContentRect> contentRect; // where the source picture lies, in encoder pixels
    Bytes payload;
    std::int64_t presentationTimestampNs = 0;
    std::int64_t durationNs = 1;
    bool isKeyframe = false;
    std::optional<std::uint64_t> sourceCaptureGeneration;
    std::optional<std::int64_t> sourceCaptureTimestampNs;
    std::optional<std::uint64_t> sourceEncodeSubmittedTimestampNs; // monotonic uptime
    std::optional<std::uint64_t> encodedOutputTimestampNs;         // monotonic uptime

    bool operator==(const EncodedH264AnnexBFrame&) const = default;
};

class X264AnnexBEncoderError : public Error {
public:
    enum class Case {
        invalidConfiguration,
        sessionCreateFailed,
        propertySetFailed,
        prepareFailed,
        encodeFailed,
        completeFailed,
        samplePayloadUnavailable,
        parameterSetUnavailable,
        invalidNalUnitHeaderLength,
        sampleDataNotReady,
        formatDescriptionUnavailable,
        blockBufferUnavailable,
    };

    Case kind;
    std::string text;        // invalidConfiguration; the property name of propertySetFailed
    std::int32_t status = 0; // the status cases
    std::int64_t length = 0; // invalidNalUnitHeaderLength

    static X264AnnexBEncoderError invalidConfiguration(std::string text);
    static X264AnnexBEncoderError sessionCreateFailed(std::int32_t status);
    static X264AnnexBEncoderError propertySetFailed(std::string name, std::int32_t status);
    static X264AnnexBEncoderError prepareFailed(std::int32_t status);
    static X264AnnexBEncoderError encodeFailed(std::int32_t status);
    static X264AnnexBEncoderError completeFailed(std::int32_t status);
    static X264AnnexBEncoderError samplePayloadUnavailable(std::int32_t status);
    static X264AnnexBEncoderError parameterSetUnavailable(std::int32_t status);
    static X264AnnexBEncoderError invalidNalUnitHeaderLength(std::int64_t length);
    static X264AnnexBEncoderError sampleDataNotReady();
    static X264AnnexBEncoderError formatDescriptionUnavailable();
    static X264AnnexBEncoderError blockBufferUnavailable();

    std::int64_t diagnosticCode() const noexcept override { return status; }
    bool operator==(const X264AnnexBEncoderError& other) const {
        return kind == other.kind && text == other.text && status == other.status && length == other.length;
    }

private:
    X264AnnexBEncoderError(Case kind, std::string description);
};

// Turns pictures into H.264 access units for live video: constrained baseline,
// no reordering, a bounded keyframe distance, the first frames forced to be
// keyframes, a run-time average bit rate and, with `preferHardwareEncoder`, a
// hard data-rate cap. A picture of another size or rotation is fitted inside the
// encoder size with black around it; every frame says where it lies.
//
// H.264 4:2:0 codes even sizes only: an odd size is coded as the next even one,
// with the picture fitted inside; the configured size stays as given.
class X264AnnexBEncoder {
public:
    using Result = std::variant<EncodedH264AnnexBFrame, X264AnnexBEncoderError>;
    // Called once per accepted frame, in submission order, from the thread that
    // submitted it; must be safe to call from any thread.
    using OutputHandler = std::function<void(Result)>;

    // What travels with each submitted frame to its output.
    struct SourceFrameContext {
        CameraContentRect contentRect;
        std::optional<std::uint64_t> captureGeneration;
        std::optional<std::int64_t> captureTimestampNs;
        std::uint64_t encodeSubmittedTimestampNs = 0;
    };

    X264AnnexBEncoder(std::int64_t width, std::int64_t height, std::int64_t fps,
                      std::optional<std::int64_t> averageBitRate,
                      std::optional<std::int64_t> keyframeInterval, std::int64_t initialKeyframeCount,
                      bool preferHardwareEncoder, bool cacheIntermediateImages, OutputHandler outputHandler);
    ~X264AnnexBEncoder();
    X264AnnexBEncoder(const X264AnnexBEncoder&) = delete;
    X264AnnexBEncoder& operator=(const X264AnnexBEncoder&) = delete;

    // `sourceRotationDegrees` turns the buffer upright (a multiple of 90);
    // `hardwareRotationDegrees` only travels into the content rectangle.
    void encode(const platform::PixelBuffer& pixelBuffer, std::int64_t presentationTimeStampNs,
                std::optional<std::int64_t> durationNs, std::optional<std::uint64_t> sourceCaptureGeneration,
                std::optional<std::int64_t> sourceCaptureTimestampNs, std::int64_t sourceRotationDegrees,
                std::optional<std::int64_t> hardwareRotationDegrees);
    // Whether the last picture was left out by the rate control, or a keyframe was asked
    // for since it was coded; cheap, takes no lock.
    bool owesPicture() const { return session_ != nullptr && session_->owesPicture(); }
    // On a still screen: codes again the last picture if the rate control left it out,
    // so that its change still reaches the receiver, or as the keyframe asked for. False
    // when nothing was submitted (nothing owed, or an asked keyframe not yet due).
    bool encodeOwedPicture(std::int64_t presentationTimeStampNs, std::optional<std::int64_t> durationNs,
                           std::optional<std::uint64_t> sourceCaptureGeneration,
                           std::optional<std::int64_t> sourceCaptureTimestampNs);
    void updateAverageBitRate(std::int64_t averageBitRate);
    // The next frame encoded is a keyframe (a receiver joined a running stream, or its
    // queue dropped frames); on a still screen the last picture is owed as one.
    void requestKeyframe();
    void complete();
    void invalidate();

    // The same buffer when it is upright and of the encoder size, else a new
    // letterboxed one.
    platform::PixelBuffer aspectFitPixelBufferIfNeeded(const platform::PixelBuffer& buffer,
                                                       std::int64_t rotationDegrees) const;

    std::int64_t targetWidth() const { return targetWidth_; }
    std::int64_t targetHeight() const { return targetHeight_; }
    std::int64_t averageBitRate() const;
    std::int64_t keyframeInterval() const { return keyframeInterval_; }
    bool hasDataRateLimits() const;
    // The rate control in force in the session (bits per second and bits).
    platform::H264RateControl rateControl() const { return session_->rateControl(); }

    // The Annex-B conversion of one encoded sample, unchanged from what a hardware
    // session would hand over (exposed for tests).
    static bool isKeyframe(const platform::H264EncodedSample& sample);
    static Bytes h264ParameterSets(const platform::H264FormatDescription& format);
    static std::uint64_t readNalUnitLength(const std::uint8_t* dataPointer, std::size_t offset,
                                           int headerLength);
    static Bytes makeAnnexBPayload(const platform::H264EncodedSample& sample, bool includeParameterSets);
    // What the output callback yields: one result per session callback.
    static Result frameFromSessionOutput(std::int32_t status,
                                         const std::optional<platform::H264EncodedSample>& sample,
                                         const SourceFrameContext* sourceContext,
                                         std::int64_t frameDurationNs);

private:
    void applyRateControl(std::int64_t averageBitRate, bool includeDataRateLimits);

    std::unique_ptr<platform::H264EncoderSession> session_;
    mutable std::mutex stateLock_;
    std::int64_t frameDurationNs_ = 0;
    std::int64_t initialKeyframeCount_ = 1;
    std::int64_t targetWidth_ = 0;
    std::int64_t targetHeight_ = 0;
    std::int64_t keyframeInterval_ = 0;
    std::int64_t averageBitRate_ = 0;
    bool dataRateLimits_ = false;
    std::int64_t submittedFrameCount_ = 0;
    CameraContentRect lastContentRect_{};
    bool invalidated_ = false;
};

} // namespace quandrel
