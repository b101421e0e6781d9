#include "Core/Display/DisplayStreamPacketQueue.hpp"

#include "Platform/Clock/Clock.hpp"
#include "Platform/Text/Text.hpp"
#include "Core/Display/DisplayStreamBinaryTcpServer+Frames.hpp"
#include "Core/Display/DisplayStreamContractCore.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace quandrel {

namespace {

std::chrono::steady_clock::time_point deadlineAfter(double seconds) {
    // NaN and negative time-outs end at once; absurdly long ones wait a year.
    const double bounded = std::isfinite(seconds) ? std::clamp(seconds, 0.0, 86'400.0 * 365)
                                                  : (seconds > 0 ? 86'400.0 * 365 : 0.0);
    return std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                  std::chrono::duration<double>(bounded));
}

} // namespace

// MARK: error

DisplayStreamPacketQueueError::DisplayStreamPacketQueueError(Case kind, std::string description)
    : Error(std::move(description)), kind(kind) {}

DisplayStreamPacketQueueError DisplayStreamPacketQueueError::timedOut(double seconds) {
    DisplayStreamPacketQueueError e(Case::timedOut, "Timed out after " + platform::shortestDecimal(seconds) +
                                                        " seconds waiting for a display.stream packet.");
    e.seconds = seconds;
    return e;
}

DisplayStreamPacketQueueError DisplayStreamPacketQueueError::producerFailed(std::string text) {
    DisplayStreamPacketQueueError e(Case::producerFailed, "The display.stream producer failed: " + text);
    e.text = std::move(text);
    return e;
}

DisplayStreamPacketQueueError DisplayStreamPacketQueueError::closed() {
    return DisplayStreamPacketQueueError(Case::closed, "The display.stream packet queue is closed.");
}

// MARK: queue

DisplayStreamPacketQueue::DisplayStreamPacketQueue(std::string sessionID, std::string streamID,
                                                   std::int64_t timestampOffsetNs, std::int64_t capacity,
                                                   DisplayStreamPacketQueueOverflowPolicy overflowPolicy)
    : sessionID_(std::move(sessionID)), streamID_(std::move(streamID)), timestampOffsetNs_(timestampOffsetNs),
      capacity_(std::max<std::int64_t>(capacity, 1)), overflowPolicy_(overflowPolicy) {}

bool DisplayStreamPacketQueue::append(EncodedH264AnnexBFrame frame) {
    return append(std::move(frame), {});
}

bool DisplayStreamPacketQueue::append(EncodedH264AnnexBFrame frame, const std::function<void()>& onResync) {
    bool resynced = false;
    const bool queued = admit(std::move(frame), resynced);
    if (resynced && onResync) {
        onResync(); // outside the lock: it reaches the encoder
    }
    return queued;
}

bool DisplayStreamPacketQueue::admit(EncodedH264AnnexBFrame frame, bool& resynced) {
    std::lock_guard lock(mutex_);
    if (isTerminal()) {
        throw DisplayStreamPacketQueueError::closed();
    }
    const std::uint64_t now = platform::monotonicNanoseconds();
    lastProducerActivityAtNs_ = now;
    producerIsDeclaredIdle_ = false;
    if (const auto output = frame.encodedOutputTimestampNs) {
        const auto capture = frame.sourceCaptureTimestampNs;
        if (capture && *capture >= 0 && *output >= std::uint64_t(*capture)) {
            captureToEncodeOutputDuration_.record(*output - std::uint64_t(*capture));
        }
        const auto submitted = frame.sourceEncodeSubmittedTimestampNs;
        if (submitted && *output >= *submitted) {
            encodeSubmissionToOutputDuration_.record(*output - *submitted);
        }
        if (now >= *output) {
            encodeOutputToQueueDuration_.record(now - *output);
        }
    }
    if (frame.isKeyframe) {
        droppedFrameCount_ += static_cast<std::int64_t>(frames_.size());
        frames_.clear();
        replay_.clear(); // superseded: the new keyframe is the whole picture
        hasAcceptedKeyframe_ = true;
        chainSinceKeyframe_.clear();
        chainBytes_ = 0;
        chainWhole_ = true;
        latestKeyframe_ = PendingFrame{std::move(frame), now};
        frames_.push_back(*latestKeyframe_);
        condition_.notify_one();
        return true;
    }
    if (!hasAcceptedKeyframe_) {
        droppedFrameCount_ += 1;
        return false;
    }
    if (static_cast<std::int64_t>(frames_.size()) < capacity_) {
        frames_.push_back(PendingFrame{std::move(frame), now});
        keepInChain(frames_.back());
        condition_.notify_one();
        return true;
    }
    breakChain(); // the deltas after this one need the picture it made
    if (overflowPolicy_ == DisplayStreamPacketQueueOverflowPolicy::resyncAtNextKeyframe) {
        droppedFrameCount_ += static_cast<std::int64_t>(frames_.size()) + 1;
        frames_.clear();
        hasAcceptedKeyframe_ = false;
        congestionResyncCount_ += 1;
        resynced = true;
    } else {
        droppedFrameCount_ += 1;
    }
    return false;
}

void DisplayStreamPacketQueue::keepInChain(const PendingFrame& pending) {
    if (!chainWhole_) {
        return;
    }
    chainBytes_ += pending.frame.payload.size();
    if (chainBytes_ > replayByteLimit) {
        breakChain();
        return;
    }
    chainSinceKeyframe_.push_back(pending);
}

void DisplayStreamPacketQueue::breakChain() {
    chainWhole_ = false;
    chainSinceKeyframe_.clear();
    chainSinceKeyframe_.shrink_to_fit();
    chainBytes_ = 0;
}

DisplayStreamCursor DisplayStreamPacketQueue::cursorFrame(const DisplayStreamCursorSample& sample,
                                                          std::uint64_t sequence) const {
    DisplayStreamCursor cursor;
    cursor.type = std::string(ProtocolConstants::MessageTypes::displayStreamCursor);
    cursor.sessionId = sessionID_;
    cursor.streamId = streamID_;
    cursor.sequence = sequence;
    cursor.timestampNs = sample.timestampNs;
    cursor.visible = sample.visible;
    cursor.normalizedX = sample.normalizedX;
    cursor.normalizedY = sample.normalizedY;
    cursor.hotspotX = sample.hotspotX;
    cursor.hotspotY = sample.hotspotY;
    cursor.imageWidthPoints = sample.imageWidthPoints;
    cursor.imageHeightPoints = sample.imageHeightPoints;
    cursor.appearanceId = sample.appearanceId;
    cursor.kind = sample.kind;
    cursor.imagePngBase64 = sample.imagePngBase64;
    return cursor;
}

void DisplayStreamPacketQueue::publishCursor(const DisplayStreamCursorSample& sample) {
    // The session and stream never change, so the check needs no lock.
    DisplayStreamContractCore::validate(cursorFrame(sample, 1));
    std::lock_guard lock(mutex_);
    if (isTerminal()) {
        throw DisplayStreamPacketQueueError::closed();
    }
    pendingCursor_ = sample;
    condition_.notify_one();
}

void DisplayStreamPacketQueue::waitForWork(std::unique_lock<std::mutex>& lock, double timeout,
                                           bool cursorEnds) {
    const auto deadline = deadlineAfter(timeout);
    while (!hasFrames() && !(cursorEnds && pendingCursor_) && !isTerminal()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            throw DisplayStreamPacketQueueError::timedOut(timeout);
        }
        condition_.wait_until(lock, deadline);
    }
}

DisplayStreamCursor DisplayStreamPacketQueue::takeCursor() {
    DisplayStreamCursorSample sample = std::move(*pendingCursor_);
    pendingCursor_.reset();
    if (lastSentCursorAppearanceID_ == sample.appearanceId) {
        sample.imagePngBase64.reset(); // the receiver already has this image
    }
    DisplayStreamCursor cursor = cursorFrame(sample, nextCursorSequence_);
    DisplayStreamContractCore::validate(cursor);
    lastSentCursorAppearanceID_ = sample.appearanceId;
    nextCursorSequence_ += 1;
    consecutiveCursorOutputCount_ = std::min<std::int64_t>(consecutiveCursorOutputCount_ + 1, 2);
    return cursor;
}

std::optional<DisplayStreamPacket>
DisplayStreamPacketQueue::takePacketOrEnd(std::unique_lock<std::mutex>& lock) {
    if (!hasFrames()) {
        if (producerFailure_) {
            throw DisplayStreamPacketQueueError::producerFailed(*producerFailure_);
        }
        return std::nullopt;
    }
    auto& source = replay_.empty() ? frames_ : replay_;
    const PendingFrame pending = std::move(source.front());
    source.pop_front();
    const std::uint64_t sequence = nextSequence_; // only the holder of takeMutex_ moves it on
    lock.unlock();
    const std::uint64_t buildStart = platform::monotonicNanoseconds();
    // A frame that fails here is lost; its sequence number goes to the next packet.
    DisplayStreamPacket packet =
        DisplayStreamPacketFactory::make(sessionID_, streamID_, sequence, pending.frame, timestampOffsetNs_);
    const std::uint64_t buildEnd = platform::monotonicNanoseconds();
    lock.lock();
    if (buildStart >= pending.enqueuedAtNs) {
        queueWaitDuration_.record(buildStart - pending.enqueuedAtNs);
    }
    packetBuildDuration_.record(buildEnd - buildStart);
    if (const auto generation = pending.frame.sourceCaptureGeneration) {
        if (lastPacketCaptureGeneration_ == generation) {
            reusedCaptureGenerationPacketCount_ = saturatingAdd(reusedCaptureGenerationPacketCount_, 1);
        } else {
            distinctCaptureGenerationPacketCount_ = saturatingAdd(distinctCaptureGenerationPacketCount_, 1);
            lastPacketCaptureGeneration_ = generation;
        }
    } else {
        unclassifiedCaptureGenerationPacketCount_ =
            saturatingAdd(unclassifiedCaptureGenerationPacketCount_, 1);
    }
    nextSequence_ += 1;
    return packet;
}

std::optional<DisplayStreamQueueOutput> DisplayStreamPacketQueue::nextOutput(double timeout) {
    std::lock_guard take(takeMutex_);
    std::unique_lock lock(mutex_);
    waitForWork(lock, timeout, true);
    if (pendingCursor_ && (!hasFrames() || consecutiveCursorOutputCount_ <= 1)) {
        return takeCursor();
    }
    std::optional<DisplayStreamPacket> packet = takePacketOrEnd(lock);
    if (!packet) {
        return std::nullopt;
    }
    consecutiveCursorOutputCount_ = 0;
    return std::move(*packet);
}

std::optional<DisplayStreamPacket> DisplayStreamPacketQueue::next(double timeout) {
    std::lock_guard take(takeMutex_);
    std::unique_lock lock(mutex_);
    waitForWork(lock, timeout, false);
    return takePacketOrEnd(lock);
}

std::optional<DisplayStreamPacket> DisplayStreamPacketQueue::joinReceiver() {
    std::lock_guard take(takeMutex_);
    std::unique_lock lock(mutex_);
    lastSentCursorAppearanceID_.reset();
    if (isTerminal()) {
        return std::nullopt; // what is left drains as it is
    }
    const bool keyframeWaits = replay_.empty() && !frames_.empty() && frames_.front().frame.isKeyframe;
    if (keyframeWaits) {
        return takePacketOrEnd(lock);
    }
    replay_.clear();
    if (latestKeyframe_ && chainWhole_ && chainSinceKeyframe_.size() >= frames_.size()) {
        // The keyframe and the deltas already handed out go again; those waiting in
        // `frames_` (the chain's newest) follow as they are.
        replay_.push_back(*latestKeyframe_);
        const auto handedOut = static_cast<std::ptrdiff_t>(chainSinceKeyframe_.size() - frames_.size());
        replay_.insert(replay_.end(), chainSinceKeyframe_.begin(), chainSinceKeyframe_.begin() + handedOut);
        return takePacketOrEnd(lock);
    }
    droppedFrameCount_ += static_cast<std::int64_t>(frames_.size());
    frames_.clear();
    hasAcceptedKeyframe_ = false;
    breakChain();
    if (!latestKeyframe_) {
        return std::nullopt;
    }
    frames_.push_back(*latestKeyframe_);
    return takePacketOrEnd(lock);
}

void DisplayStreamPacketQueue::finish(const std::string& reason) {
    {
        std::lock_guard lock(mutex_);
        if (!isTerminal()) {
            terminalReason_ = reason;
        }
        pendingCursor_.reset();
    }
    condition_.notify_all();
}

void DisplayStreamPacketQueue::fail(const std::exception& error) {
    {
        std::lock_guard lock(mutex_);
        if (!isTerminal()) {
            producerFailure_ = error.what();
        }
        pendingCursor_.reset();
    }
    condition_.notify_all();
}

std::string DisplayStreamPacketQueue::stopReason(const std::string& defaultReason) const {
    std::lock_guard lock(mutex_);
    if (terminalReason_) {
        return *terminalReason_;
    }
    return producerFailure_ ? "error" : defaultReason;
}

void DisplayStreamPacketQueue::markProducerAlive(std::uint64_t atNs, bool isIdle) {
    {
        std::lock_guard lock(mutex_);
        if (isTerminal()) {
            return;
        }
        lastProducerActivityAtNs_ = atNs;
        producerIsDeclaredIdle_ = isIdle;
    }
    condition_.notify_all();
}

void DisplayStreamPacketQueue::clearProducerIdle() {
    {
        std::lock_guard lock(mutex_);
        producerIsDeclaredIdle_ = false;
    }
    condition_.notify_all();
}

bool DisplayStreamPacketQueue::isProducerDeclaredIdle() const {
    std::lock_guard lock(mutex_);
    return producerIsDeclaredIdle_;
}

std::optional<double> DisplayStreamPacketQueue::producerActivityAge(std::uint64_t atNs) const {
    std::lock_guard lock(mutex_);
    if (!lastProducerActivityAtNs_) {
        return std::nullopt;
    }
    if (atNs < *lastProducerActivityAtNs_) {
        return 0.0;
    }
    return double(atNs - *lastProducerActivityAtNs_) / 1'000'000'000.0;
}

DisplayStreamPacketQueueTelemetry DisplayStreamPacketQueue::telemetry() const {
    std::lock_guard lock(mutex_);
    return {static_cast<std::int64_t>(frames_.size() + replay_.size()),
            droppedFrameCount_,
            congestionResyncCount_,
            nextSequence_,
            distinctCaptureGenerationPacketCount_,
            reusedCaptureGenerationPacketCount_,
            unclassifiedCaptureGenerationPacketCount_,
            captureToEncodeOutputDuration_.snapshot(),
            encodeSubmissionToOutputDuration_.snapshot(),
            encodeOutputToQueueDuration_.snapshot(),
            queueWaitDuration_.snapshot(),
            packetBuildDuration_.snapshot()};
}

} // namespace quandrel
