#pragma once

#include "Platform/Core/Error.hpp"
#include "Core/Display/X264AnnexBEncoder.hpp"
#include "Core/LiveReceiver/DisplayStreamFrameSequenceAccumulator.hpp"
#include "Core/Protocol/ProtocolModels.hpp"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quandrel {

enum class DisplayStreamPacketQueueOverflowPolicy {
    dropIncoming,         // a frame that finds the queue full is dropped by itself
    resyncAtNextKeyframe, // a full queue is emptied and takes nothing but the next keyframe
};

// One cursor observation; the hot spot is given as fractions of the image size.
struct DisplayStreamCursorSample {
    std::int64_t timestampNs = 0;
    bool visible = false;
    double normalizedX = 0;
    double normalizedY = 0;
    double hotspotX = 0;
    double hotspotY = 0;
    double imageWidthPoints = 0;
    double imageHeightPoints = 0;
    std::string appearanceId;
    std::string kind;
    std::optional<std::string> imagePngBase64;

    bool operator==(const DisplayStreamCursorSample&) const = default;
};

// What the queue hands the server: a packet or a cursor message.
using DisplayStreamQueueOutput = std::variant<DisplayStreamPacket, DisplayStreamCursor>;

class DisplayStreamPacketQueueError : public Error {
public:
    enum class Case { timedOut, producerFailed, closed };

    Case kind;
    double seconds = 0; // timedOut
    std::string text;   // producerFailed

    static DisplayStreamPacketQueueError timedOut(double seconds);
    static DisplayStreamPacketQueueError producerFailed(std::string text);
    static DisplayStreamPacketQueueError closed();

    bool operator==(const DisplayStreamPacketQueueError& other) const {
        return kind == other.kind && seconds == other.seconds && text == other.text;
    }

private:
    DisplayStreamPacketQueueError(Case kind, std::string description);
};

struct DisplayStreamPacketQueueTelemetry {
    std::int64_t queued = 0;
    std::int64_t dropped = 0;
    std::int64_t congestionResyncs = 0;
    std::uint64_t nextSequence = 1;
    std::uint64_t distinctCaptureGenerations = 0;
    std::uint64_t reusedCaptureGenerations = 0;
    std::uint64_t unclassifiedCaptureGenerations = 0;
    DisplayStreamDurationSnapshot captureToEncodeOutput;
    DisplayStreamDurationSnapshot encodeSubmissionToOutput;
    DisplayStreamDurationSnapshot encodeOutputToQueue;
    DisplayStreamDurationSnapshot queueWait;
    DisplayStreamDurationSnapshot packetBuild;

    bool operator==(const DisplayStreamPacketQueueTelemetry&) const = default;
};

// The bounded hand-off between one stream's producer (encoder output, cursor
// samples) and its single consumer (the server). The producer never blocks: a
// full queue drops. A receiver only ever starts on a keyframe. Packets and
// cursor frames are numbered in two gap-free sequences from 1.
class DisplayStreamPacketQueue {
public:
    // The most payload kept for a joining receiver's replay of the pictures since the
    // last keyframe (the keyframe interval bounds their count).
    static constexpr std::size_t replayByteLimit = 16 * 1024 * 1024;

    DisplayStreamPacketQueue(std::string sessionID, std::string streamID, std::int64_t timestampOffsetNs,
                             std::int64_t capacity, DisplayStreamPacketQueueOverflowPolicy overflowPolicy);
    DisplayStreamPacketQueue(const DisplayStreamPacketQueue&) = delete;
    DisplayStreamPacketQueue& operator=(const DisplayStreamPacketQueue&) = delete;

    // True when queued, false when dropped; throws closed on a terminal queue.
    bool append(EncodedH264AnnexBFrame frame);
    // The same; when this frame overflows the queue into a resync, `onResync` is called
    // (once, on the caller's thread, after the queue let go of its lock) to ask the
    // encoder for the keyframe that is all the queue takes from then on.
    bool append(EncodedH264AnnexBFrame frame, const std::function<void()>& onResync);
    // Throws the contract error of an invalid sample, or closed.
    void publishCursor(const DisplayStreamCursorSample& sample);
    // Absent at the end of a finished stream. Throws timedOut, producerFailed, or
    // the contract error of a frame or sample that cannot be sent.
    std::optional<DisplayStreamQueueOutput> nextOutput(double timeout);
    // Packets only; cursor samples stay where they are.
    std::optional<DisplayStreamPacket> next(double timeout);
    // Where a receiver joins: on the newest keyframe, which leaves the queue with this
    // call, so whatever is appended afterwards reaches the receiver after it. Deltas
    // queued behind that keyframe follow it. When the keyframe was already handed out,
    // it goes again followed by every delta since it (those handed to an earlier
    // receiver, perhaps on a link that stalled, then those waiting): the receiver's
    // picture is the newest one at once, not only after the next change. Where that
    // chain is broken (a delta dropped) or over `replayByteLimit`, only the keyframe
    // goes again and deltas are dropped until the next keyframe. Absent before any
    // keyframe and on an ended queue. The next cursor carries its image again.
    std::optional<DisplayStreamPacket> joinReceiver();
    void finish(const std::string& reason);
    void fail(const std::exception& error);
    std::string stopReason(const std::string& defaultReason) const;

    void markProducerAlive(std::uint64_t atNs, bool isIdle);
    void clearProducerIdle();
    bool isProducerDeclaredIdle() const;
    std::optional<double> producerActivityAge(std::uint64_t atNs) const;

    DisplayStreamPacketQueueTelemetry telemetry() const;

private:
    struct PendingFrame {
        EncodedH264AnnexBFrame frame;
        std::uint64_t enqueuedAtNs = 0;
    };

    // `append` under the lock; `resynced` when the frame started a resync.
    bool admit(EncodedH264AnnexBFrame frame, bool& resynced);
    bool isTerminal() const { return terminalReason_.has_value() || producerFailure_.has_value(); }
    bool hasFrames() const { return !replay_.empty() || !frames_.empty(); }
    // Keeps an accepted delta for a later receiver's replay, while the chain holds.
    void keepInChain(const PendingFrame& pending);
    void breakChain();
    DisplayStreamCursor cursorFrame(const DisplayStreamCursorSample& sample, std::uint64_t sequence) const;
    // Waits until a frame is queued, a sample is pending (when `cursorEnds`), or the queue ended.
    void waitForWork(std::unique_lock<std::mutex>& lock, double timeout, bool cursorEnds);
    DisplayStreamCursor takeCursor();
    // Builds the packet with `lock` released, so the producer never waits for it.
    std::optional<DisplayStreamPacket> takePacketOrEnd(std::unique_lock<std::mutex>& lock);

    // Taken before `mutex_` by a consumer: packets leave in sequence while one is
    // built outside `mutex_`.
    std::mutex takeMutex_;
    mutable std::mutex mutex_;
    std::condition_variable condition_;
    const std::string sessionID_;
    const std::string streamID_;
    const std::int64_t timestampOffsetNs_;
    const std::int64_t capacity_;
    const DisplayStreamPacketQueueOverflowPolicy overflowPolicy_;
    std::deque<PendingFrame> frames_;
    // What a joining receiver is sent again before `frames_`: the newest keyframe and
    // the deltas since it that an earlier receiver was handed.
    std::deque<PendingFrame> replay_;
    // Every delta accepted since `latestKeyframe_`, in order, while none was dropped
    // and they fit `replayByteLimit`; `frames_` holds their newest ones.
    std::vector<PendingFrame> chainSinceKeyframe_;
    std::size_t chainBytes_ = 0;
    bool chainWhole_ = false;
    std::optional<DisplayStreamCursorSample> pendingCursor_;
    std::uint64_t nextSequence_ = 1;
    std::uint64_t nextCursorSequence_ = 1;
    std::optional<std::string> lastSentCursorAppearanceID_;
    std::int64_t consecutiveCursorOutputCount_ = 0;
    bool hasAcceptedKeyframe_ = false;
    std::optional<PendingFrame> latestKeyframe_;
    std::optional<std::string> terminalReason_;
    std::optional<std::string> producerFailure_;
    std::int64_t droppedFrameCount_ = 0;
    std::int64_t congestionResyncCount_ = 0;
    std::optional<std::uint64_t> lastPacketCaptureGeneration_;
    std::uint64_t distinctCaptureGenerationPacketCount_ = 0;
    std::uint64_t reusedCaptureGenerationPacketCount_ = 0;
    std::uint64_t unclassifiedCaptureGenerationPacketCount_ = 0;
    std::optional<std::uint64_t> lastProducerActivityAtNs_;
    bool producerIsDeclaredIdle_ = false;
    DisplayStreamDurationAccumulator captureToEncodeOutputDuration_;
    DisplayStreamDurationAccumulator encodeSubmissionToOutputDuration_;
    DisplayStreamDurationAccumulator encodeOutputToQueueDuration_;
    DisplayStreamDurationAccumulator queueWaitDuration_;
    DisplayStreamDurationAccumulator packetBuildDuration_;
};

} // namespace quandrel
