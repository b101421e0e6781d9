#include "HarnessKit/LiveReceiver/DisplayStreamFmp4LocalResource.hpp"

#include "Platform/Clock/Clock.hpp"
#include "Platform/Text/Text.hpp"
#include "Core/Diagnostics/DiagnosticEventLog.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quandrel {

namespace {

using LocalError = DisplayStreamFmp4LocalResourceError;

std::string dec(std::int64_t value) {
    return platform::decimal(value);
}

} // namespace

// ---- errors ----

LocalError::DisplayStreamFmp4LocalResourceError(Case kind, std::string description)
    : Error(std::move(description)), kind(kind) {}

LocalError LocalError::socket(std::string message) {
    LocalError e(Case::socket, "Display stream fMP4 local resource socket failed: " + message + ".");
    e.message = std::move(message);
    return e;
}
LocalError LocalError::retainedWindowExceedsBound(std::int64_t bytes, std::int64_t maxBytes) {
    LocalError e(Case::retainedWindowExceedsBound, "Display stream fMP4 local resource retained window " +
                                                       dec(bytes) + " exceeds bound " + dec(maxBytes) + ".");
    e.bytes = bytes;
    e.maxBytes = maxBytes;
    return e;
}
LocalError LocalError::alreadyRunning() {
    return LocalError(Case::alreadyRunning, "Display stream fMP4 local resource is already running.");
}
LocalError LocalError::notRunning() {
    return LocalError(Case::notRunning, "Display stream fMP4 local resource is not running.");
}
LocalError LocalError::initializationSegmentUnavailable() {
    return LocalError(Case::initializationSegmentUnavailable,
                      "Display stream fMP4 local resource has no initialization segment.");
}

// ---- store ----

DisplayStreamFmp4LocalResource::DisplayStreamFmp4LocalResource(
    std::string bindAddress, double maxRetainedSeconds, std::int64_t maxRetainedSegments,
    std::int64_t maxRetainedBytes, std::int64_t maxFragmentPayloadBytes, bool experimentalLowLatency,
    std::shared_ptr<const DiagnosticEventLogger> logger)
    : experimentalLowLatency_(experimentalLowLatency), bindAddress_(std::move(bindAddress)),
      maxRetainedSeconds_(std::isnan(maxRetainedSeconds) ? 1.0 : std::max(maxRetainedSeconds, 1.0)),
      maxRetainedSegments_(std::max<std::int64_t>(maxRetainedSegments, 1)),
      maxRetainedBytes_(std::max<std::int64_t>(maxRetainedBytes, 1)), logger_(std::move(logger)),
      revision_(platform::Uuid::random().uppercaseString()),
      remuxer_(maxFragmentPayloadBytes, DisplayStreamFmp4Remuxer::defaultMaxInitializationSegmentBytes),
      listenerID_(platform::Uuid::random()) {}

DisplayStreamFmp4LocalResource::~DisplayStreamFmp4LocalResource() {
    stop();
    std::vector<AcceptLoop> loops;
    {
        std::lock_guard threads(threadsMutex_);
        loops = std::move(acceptLoops_);
    }
    for (AcceptLoop& loop : loops) {
        loop.thread.join();
    }
    // The accept loops have ended, so no connection is handed on now.
    std::vector<std::thread> slots;
    {
        std::lock_guard guard(clientSlots_.mutex);
        clientSlots_.closing = true;
        slots = std::move(clientSlots_.threads);
    }
    clientSlots_.wake.notify_all();
    for (std::thread& thread : slots) {
        thread.join();
    }
}

void DisplayStreamFmp4LocalResource::setArrivalClockForTesting(std::function<std::int64_t()> clock) {
    std::lock_guard guard(lock_);
    arrivalClock_ = std::move(clock);
}

void DisplayStreamFmp4LocalResource::setRemuxerCountersForTesting(std::uint64_t nextPacketSequence,
                                                                  std::uint64_t nextFragmentSequence,
                                                                  std::int64_t mediaTimelineNs) {
    std::lock_guard guard(lock_);
    remuxer_.setCountersForTesting(nextPacketSequence, nextFragmentSequence, mediaTimelineNs);
}

DisplayStreamFmp4LocalResourceAppendResult
DisplayStreamFmp4LocalResource::append(const DisplayStreamStart& start, const DisplayStreamPacket& packet,
                                       const std::string& generationID) {
    std::lock_guard guard(lock_);
    if (!running_) {
        throw LocalError::notRunning();
    }
    const std::string generation = platform::trimWhitespaceAndNewlines(generationID);
    if (!activeGenerationID_ || *activeGenerationID_ != generation || !activeStreamID_ ||
        *activeStreamID_ != start.streamId) {
        clearResourceStateLocked();
    }
    appendCallCount_ += 1;
    lastAppendedPacketSequence_ = packet.sequence;

    const std::int64_t arrivalNs =
        arrivalClock_ ? arrivalClock_()
                      : static_cast<std::int64_t>(std::min<std::uint64_t>(
                            platform::monotonicNanoseconds(), std::numeric_limits<std::int64_t>::max()));
    DisplayStreamFmp4RemuxResult result = remuxer_.append(start, packet, generation, arrivalNs);

    activeGenerationID_ = generation;
    activeStreamID_ = start.streamId;
    activeTimescale_ = start.timescale;

    DisplayStreamFmp4LocalResourceAppendResult appended;
    if (result.initializationSegment) {
        appended.emittedInitializationSegment = !initializationSegment_.has_value();
        initializationSegment_ = std::move(result.initializationSegment->data);
        retainedBytes_ = static_cast<std::int64_t>(initializationSegment_->size());
        for (const Segment& segment : segments_) {
            retainedBytes_ += static_cast<std::int64_t>(segment.data.size());
        }
    }
    if (result.mediaFragment) {
        DisplayStreamFmp4MediaFragment& fragment = *result.mediaFragment;
        const double durationSeconds = static_cast<double>(fragment.duration) /
                                       static_cast<double>(std::max<std::int64_t>(start.timescale, 1));
        const auto size = static_cast<std::int64_t>(fragment.data.size());
        segments_.push_back(Segment{fragment.sequenceNumber, fragment.packetSequence, durationSeconds,
                                    fragment.isKeyframe, std::move(fragment.data)});
        if (durationSeconds > 0.25) {
            lowLatencyAvailable_ = false;
        }
        condition_.notify_all();
        totalAppendedMediaSeconds_ += durationSeconds;
        totalAppendedFragmentCount_ += 1;
        retainedBytes_ += size;
        try {
            trimLocked();
        } catch (...) {
            clearResourceStateLocked();
            remuxer_.reset();
            throw;
        }
        appended.emittedFragmentSequence = fragment.sequenceNumber;
    }
    appended.retainedSegmentCount = static_cast<std::int64_t>(segments_.size());
    appended.retainedBytes = retainedBytes_;
    return appended;
}

void DisplayStreamFmp4LocalResource::reset() {
    std::lock_guard guard(lock_);
    clearResourceStateLocked();
    remuxer_.reset();
}

void DisplayStreamFmp4LocalResource::clearResourceStateLocked() {
    revision_ = platform::Uuid::random().uppercaseString();
    lowLatencyAvailable_ = true;
    blockingReloadCount_ = 0;
    partRequestCount_ = 0;
    condition_.notify_all();
    totalAppendedMediaSeconds_ = 0;
    totalAppendedFragmentCount_ = 0;
    appendCallCount_ = 0;
    lastAppendedPacketSequence_ = 0;
    activeGenerationID_.reset();
    activeStreamID_.reset();
    activeTimescale_.reset();
    initializationSegment_.reset();
    segments_.clear();
    retainedBytes_ = 0;
}

void DisplayStreamFmp4LocalResource::trimLocked() {
    // Oldest first, so erasing a prefix once is enough per rule.
    std::size_t drop = 0;
    const auto removeOldest = [&] {
        retainedBytes_ -= static_cast<std::int64_t>(segments_[drop].data.size());
        ++drop;
    };
    double total = 0;
    for (const Segment& segment : segments_) {
        total += segment.durationSeconds;
    }
    while (total > maxRetainedSeconds_ && segments_.size() - drop >= 2) {
        total -= segments_[drop].durationSeconds;
        removeOldest();
    }
    while (static_cast<std::int64_t>(segments_.size() - drop) > maxRetainedSegments_) {
        removeOldest();
    }
    while (retainedBytes_ > maxRetainedBytes_ && segments_.size() - drop >= 2) {
        removeOldest();
    }
    segments_.erase(segments_.begin(), segments_.begin() + static_cast<std::ptrdiff_t>(drop));
    if (retainedBytes_ > maxRetainedBytes_) {
        throw LocalError::retainedWindowExceedsBound(retainedBytes_, maxRetainedBytes_);
    }
}

std::vector<const DisplayStreamFmp4LocalResource::Segment*>
DisplayStreamFmp4LocalResource::advertisedSegmentsLocked() const {
    double sum = 0;
    std::size_t count = 0;
    for (auto it = segments_.rbegin(); it != segments_.rend(); ++it) {
        sum += it->durationSeconds;
        ++count;
        if (sum >= defaultAdvertisedWindowSeconds &&
            count >= static_cast<std::size_t>(minimumAdvertisedSegments)) {
            break;
        }
    }
    std::vector<const Segment*> window;
    window.reserve(count);
    for (std::size_t i = segments_.size() - count; i < segments_.size(); ++i) {
        window.push_back(&segments_[i]);
    }
    return window;
}

Bytes DisplayStreamFmp4LocalResource::playlistDataLocked() const {
    const std::vector<const Segment*> window = advertisedSegmentsLocked();
    const bool lowLatency = lowLatencyActiveLocked();
    const std::string query = experimentalLowLatency_ ? "?revision=" + revision_ : "";

    double largest = 0;
    for (const Segment* segment : window) {
        largest = std::max(largest, segment->durationSeconds);
    }
    const std::int64_t targetDuration =
        window.empty() ? 1 : std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(largest)));
    const std::uint32_t mediaSequence = window.empty() ? 0 : window.front()->sequenceNumber;
    const bool allKeyframes =
        std::all_of(window.begin(), window.end(), [](const Segment* segment) { return segment->isKeyframe; });

    std::string text;
    text.reserve(256 + window.size() * 160);
    const auto line = [&text](std::string_view piece) {
        text += piece;
        text += '\n';
    };
    line("#EXTM3U");
    line(std::string("#EXT-X-VERSION:") + (lowLatency ? "9" : "7"));
    line("#EXT-X-TARGETDURATION:" + dec(targetDuration));
    line("#EXT-X-MEDIA-SEQUENCE:" + dec(mediaSequence));
    line("#EXT-X-MAP:URI=\"init.mp4" + query + "\"");
    if (!experimentalLowLatency_ || allKeyframes) {
        line("#EXT-X-INDEPENDENT-SEGMENTS");
    }
    if (lowLatency) {
        line("#EXT-X-PART-INF:PART-TARGET=0.250");
        line("#EXT-X-SERVER-CONTROL:CAN-BLOCK-RELOAD=YES,PART-HOLD-BACK=0.750");
    }
    // Seconds from each segment to the end of the window, for the part lines.
    std::vector<double> remaining(window.size() + 1, 0.0);
    for (std::size_t i = window.size(); i-- > 0;) {
        remaining[i] = window[i]->durationSeconds + remaining[i + 1];
    }
    for (std::size_t i = 0; i < window.size(); ++i) {
        const Segment* segment = window[i];
        const std::string number = dec(segment->sequenceNumber);
        if (lowLatency && remaining[i] <= 3.0 * static_cast<double>(targetDuration)) {
            line("#EXT-X-PART:DURATION=" + platform::fixedDecimal(segment->durationSeconds, 6) +
                 ",URI=\"part-" + number + ".m4s" + query + "\"" +
                 (segment->isKeyframe ? ",INDEPENDENT=YES" : ""));
        }
        line("#EXTINF:" + platform::fixedDecimal(segment->durationSeconds, 6) + ",");
        line("segment-" + number + ".m4s" + query);
    }
    if (lowLatency && !window.empty() &&
        window.back()->sequenceNumber != std::numeric_limits<std::uint32_t>::max()) {
        line("#EXT-X-PRELOAD-HINT:TYPE=PART,URI=\"part-" +
             dec(std::int64_t(window.back()->sequenceNumber) + 1) + ".m4s" + query + "\"");
    }
    return Bytes(text.begin(), text.end());
}

Bytes DisplayStreamFmp4LocalResource::playlistData() const {
    std::lock_guard guard(lock_);
    if (!initializationSegment_) {
        throw LocalError::initializationSegmentUnavailable();
    }
    return playlistDataLocked();
}

bool DisplayStreamFmp4LocalResource::isLowLatencyEnabled() const {
    std::lock_guard guard(lock_);
    return lowLatencyActiveLocked();
}

DisplayStreamFmp4LocalResourceSnapshot DisplayStreamFmp4LocalResource::snapshot() const {
    std::lock_guard guard(lock_);
    DisplayStreamFmp4LocalResourceSnapshot s;
    s.isRunning = running_;
    s.playlistURL = playlistURLValue_;
    s.generationID = activeGenerationID_;
    s.streamID = activeStreamID_;
    s.retainedSegmentCount = static_cast<std::int64_t>(segments_.size());
    s.retainedBytes = retainedBytes_;
    if (!segments_.empty()) {
        s.mediaSequence = segments_.front().sequenceNumber;
    }
    for (const Segment& segment : segments_) {
        s.segmentSequenceNumbers.push_back(segment.sequenceNumber);
    }
    s.hasInitializationSegment = initializationSegment_.has_value();
    s.totalAppendedMediaSeconds = totalAppendedMediaSeconds_;
    for (const Segment* segment : advertisedSegmentsLocked()) {
        s.advertisedWindowSeconds += segment->durationSeconds;
    }
    s.totalAppendedFragmentCount = totalAppendedFragmentCount_;
    s.appendCallCount = appendCallCount_;
    s.lastAppendedPacketSequence = lastAppendedPacketSequence_;
    return s;
}

} // namespace quandrel
