#pragma once

// Between decoding and showing a live preview: at most one frame being shown and
// at most one waiting, the newest arrival replacing the waiting one.

#include "Core/Display/DisplayStreamH264LivePreview.hpp"
#include "Core/Display/DisplayStreamReceiver.hpp"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace quandrel {

// The receive progress that belongs to one update.
struct DisplayStreamLivePreviewProgressSnapshot {
    std::string host;
    std::uint16_t port = 0;
    std::string streamId;
    std::string codec;
    std::string transport;
    std::int64_t fpsTarget = 0;
    std::int64_t framesReceived = 0;
    std::int64_t receivedFrameBytes = 0;
    std::int64_t packetCount = 0;
    std::int64_t keyframeCount = 0;
    std::int64_t totalPacketBytes = 0;

    static DisplayStreamLivePreviewProgressSnapshot
    from(const DisplayStreamBinaryTcpReceiveProgress& progress);
    bool operator==(const DisplayStreamLivePreviewProgressSnapshot&) const = default;
};

// One frame ready to be shown.
struct DisplayStreamLivePreviewUpdate {
    DisplayStreamDecodedPreviewFrame decoded;
    DisplayStreamLivePreviewProgressSnapshot progress;
    std::uint64_t decodeElapsedNanoseconds = 0;

    bool operator==(const DisplayStreamLivePreviewUpdate&) const = default;
};

struct DisplayStreamLivePreviewBackpressureSnapshot {
    std::int64_t receivedUpdateCount = 0;
    std::int64_t scheduledUpdateCount = 0;
    std::int64_t renderedUpdateCount = 0;
    std::int64_t coalescedUpdateCount = 0;
    bool hasPendingUpdate = false;
    bool isUpdateInFlight = false;
    std::int64_t latestFrameIndex = 0;
    std::int64_t latestPacketCount = 0;

    // "UI {rendered}/{scheduled}, coalesced {coalesced}"
    std::string compactSummary() const;
    bool operator==(const DisplayStreamLivePreviewBackpressureSnapshot&) const = default;
};

struct DisplayStreamLivePreviewScheduledUpdate {
    DisplayStreamLivePreviewUpdate update;
    DisplayStreamLivePreviewBackpressureSnapshot telemetry;

    bool operator==(const DisplayStreamLivePreviewScheduledUpdate&) const = default;
};

// The answer to enqueue: show this update now, or it was parked behind the one in flight.
struct DisplayStreamLivePreviewBackpressureDecision {
    struct Schedule {
        DisplayStreamLivePreviewScheduledUpdate scheduled;
        bool operator==(const Schedule&) const = default;
    };
    struct Coalesced {
        DisplayStreamLivePreviewBackpressureSnapshot telemetry;
        bool operator==(const Coalesced&) const = default;
    };
    std::variant<Schedule, Coalesced> value;

    static DisplayStreamLivePreviewBackpressureDecision schedule(DisplayStreamLivePreviewScheduledUpdate s) {
        return {Schedule{std::move(s)}};
    }
    static DisplayStreamLivePreviewBackpressureDecision
    coalesced(DisplayStreamLivePreviewBackpressureSnapshot t) {
        return {Coalesced{t}};
    }
    bool operator==(const DisplayStreamLivePreviewBackpressureDecision&) const = default;
};

// After a schedule decision, or an update from completeScheduledUpdate, the
// caller shows it and then calls completeScheduledUpdate exactly once.
class DisplayStreamLivePreviewBackpressureQueue {
public:
    DisplayStreamLivePreviewBackpressureQueue() = default;
    DisplayStreamLivePreviewBackpressureQueue(const DisplayStreamLivePreviewBackpressureQueue&) = delete;
    DisplayStreamLivePreviewBackpressureQueue&
    operator=(const DisplayStreamLivePreviewBackpressureQueue&) = delete;

    DisplayStreamLivePreviewBackpressureDecision enqueue(DisplayStreamLivePreviewUpdate update);
    // The next update to show, or none when nothing waits.
    std::optional<DisplayStreamLivePreviewScheduledUpdate> completeScheduledUpdate();
    // Drops the waiting update and clears the in-flight state.
    DisplayStreamLivePreviewBackpressureSnapshot cancelPendingUpdates();
    DisplayStreamLivePreviewBackpressureSnapshot snapshot() const;

private:
    DisplayStreamLivePreviewBackpressureSnapshot snapshotLocked() const;

    mutable std::mutex lock_;
    std::optional<DisplayStreamLivePreviewUpdate> pendingUpdate_;
    bool updateInFlight_ = false;
    std::int64_t receivedUpdateCount_ = 0;
    std::int64_t scheduledUpdateCount_ = 0;
    std::int64_t renderedUpdateCount_ = 0;
    std::int64_t coalescedUpdateCount_ = 0;
    std::int64_t latestFrameIndex_ = 0;
    std::int64_t latestPacketCount_ = 0;
};

} // namespace quandrel
