#include "Core/Display/X264AnnexBEncoder.hpp"

#include "Platform/Clock/Clock.hpp"
#include "Platform/Video/PixelConversion.hpp"
#include "Core/Display/DisplayStreamH264RateControlPolicy.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

namespace quandrel {

namespace {

using E = X264AnnexBEncoderError;
using platform::PixelBuffer;

constexpr std::uint8_t startCode[] = {0, 0, 0, 1};

std::string number(std::int64_t value) {
    return std::to_string(value);
}

CameraContentRect contentRectFor(std::int64_t sourceWidth, std::int64_t sourceHeight,
                                 std::int64_t targetWidth, std::int64_t targetHeight,
                                 std::optional<std::int64_t> hardwareRotationDegrees) {
    const platform::PixelRect r =
        platform::aspectFitRect(int(sourceWidth), int(sourceHeight), int(targetWidth), int(targetHeight));
    return CameraContentRect{r.x, r.y, r.width, r.height, hardwareRotationDegrees};
}

// The cap of any window: 1.5 x the average over it.
platform::H264DataRateLimit dataRateLimitFor(std::int64_t averageBitRate) {
    return {DisplayStreamH264RateControlPolicy::dataRateLimitBytes(averageBitRate),
            DisplayStreamH264RateControlPolicy::dataRateLimitWindowSeconds};
}

} // namespace

// MARK: error

X264AnnexBEncoderError::X264AnnexBEncoderError(Case kind, std::string description)
    : Error(std::move(description)), kind(kind) {}

E E::invalidConfiguration(std::string text) {
    E e(Case::invalidConfiguration, "Invalid H.264 encoder configuration: " + text);
    e.text = std::move(text);
    return e;
}

#define QUANDREL_STATUS_CASE(name, prefix, suffix)                                                           \
    E E::name(std::int32_t s) {                                                                              \
        E e(Case::name, prefix + number(s) + suffix);                                                        \
        e.status = s;                                                                                        \
        return e;                                                                                            \
    }
QUANDREL_STATUS_CASE(sessionCreateFailed, "VTCompressionSessionCreate failed with status ", ".")
QUANDREL_STATUS_CASE(prepareFailed, "VTCompressionSessionPrepareToEncodeFrames failed with status ", ".")
QUANDREL_STATUS_CASE(encodeFailed, "VTCompressionSessionEncodeFrame failed with status ", ".")
QUANDREL_STATUS_CASE(completeFailed, "VTCompressionSessionCompleteFrames failed with status ", ".")
QUANDREL_STATUS_CASE(samplePayloadUnavailable, "Could not read the encoded H.264 payload: ", ".")
QUANDREL_STATUS_CASE(parameterSetUnavailable, "Could not read H.264 parameter sets: ", ".")
#undef QUANDREL_STATUS_CASE

E E::propertySetFailed(std::string name, std::int32_t s) {
    E e(Case::propertySetFailed, "Could not set " + name + " on the H.264 encoder: " + number(s) + ".");
    e.text = std::move(name);
    e.status = s;
    return e;
}

E E::invalidNalUnitHeaderLength(std::int64_t length) {
    E e(Case::invalidNalUnitHeaderLength, "Unsupported H.264 NAL length header: " + number(length) + ".");
    e.length = length;
    return e;
}

E E::sampleDataNotReady() {
    return E(Case::sampleDataNotReady, "The encoded H.264 sample was not ready.");
}

E E::formatDescriptionUnavailable() {
    return E(Case::formatDescriptionUnavailable, "The encoded H.264 format description was unavailable.");
}

E E::blockBufferUnavailable() {
    return E(Case::blockBufferUnavailable, "The encoded H.264 block buffer was unavailable.");
}

// MARK: creation

X264AnnexBEncoder::X264AnnexBEncoder(
    std::int64_t width, std::int64_t height, std::int64_t fps, std::optional<std::int64_t> averageBitRate,
    std::optional<std::int64_t> keyframeInterval, std::int64_t initialKeyframeCount,
    bool preferHardwareEncoder,
    bool /*cacheIntermediateImages: every conversion already reuses its working pictures*/,
    OutputHandler outputHandler) {
    if (width < 1 || height < 1) {
        throw E::invalidConfiguration("width and height must be positive");
    }
    if (fps < 1 || fps > 120) {
        throw E::invalidConfiguration("fps must be between 1 and 120");
    }
    const std::int64_t rate =
        averageBitRate.value_or(DisplayStreamH264RateControlPolicy::targetBitRate(width, height, fps));
    if (rate < 1) {
        throw E::invalidConfiguration("average bit rate must be positive");
    }
    const std::int64_t interval = keyframeInterval.value_or(2 * fps);
    if (interval < 1) {
        throw E::invalidConfiguration("keyframe interval must be positive");
    }
    if (initialKeyframeCount < 1) {
        throw E::invalidConfiguration("initial keyframe count must be positive");
    }
    if (rate > INT32_MAX) {
        throw E::invalidConfiguration("could not create average_bit_rate");
    }
    if (interval > INT32_MAX) {
        throw E::invalidConfiguration("could not create max_keyframe_interval");
    }
    if (width > INT32_MAX || height > INT32_MAX) {
        throw E::sessionCreateFailed(-EINVAL);
    }
    frameDurationNs_ = 1'000'000'000 / fps;
    initialKeyframeCount_ = initialKeyframeCount;
    targetWidth_ = width;
    targetHeight_ = height;
    keyframeInterval_ = interval;
    averageBitRate_ = rate;
    dataRateLimits_ = preferHardwareEncoder;

    platform::H264EncoderSettings settings;
    settings.width = int(width);
    settings.height = int(height);
    settings.fps = int(fps);
    settings.averageBitRate = rate;
    settings.keyframeInterval = interval;
    if (preferHardwareEncoder) {
        settings.dataRateLimit = dataRateLimitFor(rate);
    }
    const std::int64_t frameDuration = frameDurationNs_;
    auto handler = std::make_shared<OutputHandler>(std::move(outputHandler));
    try {
        session_ = std::make_unique<platform::H264EncoderSession>(
            settings,
            [handler, frameDuration](std::int32_t s, std::optional<platform::H264EncodedSample> sample,
                                     std::shared_ptr<void> context) {
                const auto* source = static_cast<const SourceFrameContext*>(context.get());
                (*handler)(frameFromSessionOutput(s, sample, source, frameDuration));
            });
    } catch (const platform::VideoError& error) {
        throw E::sessionCreateFailed(error.status);
    }
}

X264AnnexBEncoder::~X264AnnexBEncoder() {
    invalidate();
}

// MARK: frames

void X264AnnexBEncoder::encode(const PixelBuffer& pixelBuffer, std::int64_t presentationTimeStampNs,
                               std::optional<std::int64_t> durationNs,
                               std::optional<std::uint64_t> sourceCaptureGeneration,
                               std::optional<std::int64_t> sourceCaptureTimestampNs,
                               std::int64_t sourceRotationDegrees,
                               std::optional<std::int64_t> hardwareRotationDegrees) {
    std::int64_t n = 0;
    {
        std::lock_guard lock(stateLock_);
        if (invalidated_) {
            throw E::invalidConfiguration("encoder is already invalidated");
        }
        n = submittedFrameCount_++; // spent even when this frame fails below
    }
    const bool forceKeyframe = n < initialKeyframeCount_;
    const std::int64_t duration = durationNs.value_or(frameDurationNs_);
    const bool turned = sourceRotationDegrees % 180 != 0;
    const std::int64_t sourceWidth = turned ? pixelBuffer.height() : pixelBuffer.width();
    const std::int64_t sourceHeight = turned ? pixelBuffer.width() : pixelBuffer.height();

    auto context = std::make_shared<SourceFrameContext>();
    context->contentRect =
        contentRectFor(sourceWidth, sourceHeight, targetWidth_, targetHeight_, hardwareRotationDegrees);
    context->captureGeneration = sourceCaptureGeneration;
    context->captureTimestampNs = sourceCaptureTimestampNs;
    context->encodeSubmittedTimestampNs = platform::monotonicNanoseconds();
    {
        std::lock_guard lock(stateLock_);
        lastContentRect_ = context->contentRect;
    }

    const PixelBuffer converted = aspectFitPixelBufferIfNeeded(pixelBuffer, sourceRotationDegrees);
    const std::int32_t s =
        session_->encode(converted, presentationTimeStampNs, duration, forceKeyframe, std::move(context));
    if (s != 0) {
        throw E::encodeFailed(s);
    }
}

bool X264AnnexBEncoder::encodeOwedPicture(std::int64_t presentationTimeStampNs,
                                          std::optional<std::int64_t> durationNs,
                                          std::optional<std::uint64_t> sourceCaptureGeneration,
                                          std::optional<std::int64_t> sourceCaptureTimestampNs) {
    auto context = std::make_shared<SourceFrameContext>();
    {
        std::lock_guard lock(stateLock_);
        if (invalidated_) {
            return false;
        }
        context->contentRect = lastContentRect_;
    }
    if (!session_->owesPicture()) {
        return false;
    }
    context->captureGeneration = sourceCaptureGeneration;
    context->captureTimestampNs = sourceCaptureTimestampNs;
    context->encodeSubmittedTimestampNs = platform::monotonicNanoseconds();
    // An asked keyframe too soon after the last one is coded on a later tick.
    bool submitted = false;
    const std::int32_t s = session_->encodeOwed(
        presentationTimeStampNs, durationNs.value_or(frameDurationNs_), std::move(context), &submitted);
    if (s != 0) {
        throw E::encodeFailed(s);
    }
    return submitted;
}

void X264AnnexBEncoder::requestKeyframe() {
    session_->requestKeyframe();
}

PixelBuffer X264AnnexBEncoder::aspectFitPixelBufferIfNeeded(const PixelBuffer& buffer,
                                                            std::int64_t rotationDegrees) const {
    const int turns = platform::quarterTurns(rotationDegrees);
    if (turns < 0) {
        throw E::invalidConfiguration("invalid source rotation");
    }
    if (turns == 0 && buffer.width() == targetWidth_ && buffer.height() == targetHeight_) {
        return buffer;
    }
    // The coded size: the next even size for an odd configured one.
    try {
        PixelBuffer fitted =
            PixelBuffer::make(platform::PixelFormat::nv12, session_->codedWidth(), session_->codedHeight());
        platform::letterbox(buffer, turns * 90, fitted);
        return fitted;
    } catch (const platform::VideoError& error) {
        throw E::invalidConfiguration("could not allocate an aspect-fit pixel buffer: " +
                                      number(error.status));
    }
}

// MARK: rate

void X264AnnexBEncoder::applyRateControl(std::int64_t averageBitRate, bool includeDataRateLimits) {
    if (averageBitRate > INT32_MAX) {
        throw E::invalidConfiguration("could not create average_bit_rate");
    }
    session_->setAverageBitRate(averageBitRate, includeDataRateLimits
                                                    ? std::optional(dataRateLimitFor(averageBitRate))
                                                    : std::nullopt);
    averageBitRate_ = averageBitRate;
    dataRateLimits_ = dataRateLimits_ || includeDataRateLimits;
}

bool X264AnnexBEncoder::hasDataRateLimits() const {
    std::lock_guard lock(stateLock_);
    return dataRateLimits_;
}

void X264AnnexBEncoder::updateAverageBitRate(std::int64_t averageBitRate) {
    if (averageBitRate < 1) {
        throw E::invalidConfiguration("average bit rate must be positive");
    }
    std::lock_guard lock(stateLock_);
    if (invalidated_) {
        throw E::invalidConfiguration("encoder is already invalidated");
    }
    applyRateControl(averageBitRate, true);
}

std::int64_t X264AnnexBEncoder::averageBitRate() const {
    std::lock_guard lock(stateLock_);
    return averageBitRate_;
}

void X264AnnexBEncoder::complete() {
    const std::int32_t s = session_->completeFrames();
    if (s != 0) {
        throw E::completeFailed(s);
    }
}

void X264AnnexBEncoder::invalidate() {
    {
        std::lock_guard lock(stateLock_);
        if (invalidated_) {
            return;
        }
        invalidated_ = true;
    }
    session_->invalidate();
}

// MARK: samples

bool X264AnnexBEncoder::isKeyframe(const platform::H264EncodedSample& sample) {
    return sample.isSync;
}

Bytes X264AnnexBEncoder::h264ParameterSets(const platform::H264FormatDescription& format) {
    Bytes out;
    for (const Bytes& set : format.parameterSets) {
        if (set.empty()) {
            throw E::parameterSetUnavailable(0);
        }
        out.insert(out.end(), std::begin(startCode), std::end(startCode));
        out.insert(out.end(), set.begin(), set.end());
    }
    return out;
}

std::uint64_t X264AnnexBEncoder::readNalUnitLength(const std::uint8_t* dataPointer, std::size_t offset,
                                                   int headerLength) {
    if (headerLength != 1 && headerLength != 2 && headerLength != 4) {
        throw E::invalidNalUnitHeaderLength(headerLength);
    }
    std::uint64_t length = 0;
    for (int i = 0; i < headerLength; ++i) {
        length = (length << 8) | dataPointer[offset + std::size_t(i)];
    }
    return length;
}

Bytes X264AnnexBEncoder::makeAnnexBPayload(const platform::H264EncodedSample& sample,
                                           bool includeParameterSets) {
    if (!sample.dataReady) {
        throw E::sampleDataNotReady();
    }
    if (!sample.formatDescription) {
        throw E::formatDescriptionUnavailable();
    }
    Bytes payload;
    if (includeParameterSets) {
        payload = h264ParameterSets(*sample.formatDescription);
    }
    if (!sample.data) {
        throw E::blockBufferUnavailable();
    }
    const Bytes& data = *sample.data;
    const int header = sample.formatDescription->nalUnitHeaderLength;
    payload.reserve(payload.size() + data.size());
    std::size_t offset = 0;
    while (offset + std::size_t(std::max(header, 0)) <= data.size()) {
        const std::uint64_t length = readNalUnitLength(data.data(), offset, header);
        if (length < 1) {
            break;
        }
        const std::size_t begin = offset + std::size_t(header);
        if (length > data.size() - begin) {
            break; // runs past the sample: dropped with everything after it
        }
        payload.insert(payload.end(), std::begin(startCode), std::end(startCode));
        payload.insert(payload.end(), data.begin() + std::ptrdiff_t(begin),
                       data.begin() + std::ptrdiff_t(begin + length));
        offset = begin + length;
    }
    return payload;
}

X264AnnexBEncoder::Result
X264AnnexBEncoder::frameFromSessionOutput(std::int32_t s,
                                          const std::optional<platform::H264EncodedSample>& sample,
                                          const SourceFrameContext* source, std::int64_t frameDurationNs) {
    if (s != 0) {
        return E::encodeFailed(s);
    }
    if (!sample) {
        return E::sampleDataNotReady();
    }
    EncodedH264AnnexBFrame frame;
    frame.isKeyframe = isKeyframe(*sample);
    try {
        frame.payload = makeAnnexBPayload(*sample, frame.isKeyframe);
    } catch (const E& error) {
        return error;
    } catch (const std::exception& error) {
        return E::invalidConfiguration(error.what());
    }
    frame.presentationTimestampNs = std::max<std::int64_t>(sample->presentationTimeNs, 0);
    frame.durationNs = std::max<std::int64_t>(sample->durationNs.value_or(frameDurationNs), 1);
    frame.encodedOutputTimestampNs = platform::monotonicNanoseconds();
    if (source != nullptr) {
        frame.contentRect = source->contentRect;
        frame.sourceCaptureGeneration = source->captureGeneration;
        frame.sourceCaptureTimestampNs = source->captureTimestampNs;
        frame.sourceEncodeSubmittedTimestampNs = source->encodeSubmittedTimestampNs;
    }
    return frame;
}

} // namespace quandrel
