#include "HarnessKit/LiveReceiver/DisplayStreamFmp4PlayerPipeline.hpp"

#include "Platform/Clock/Clock.hpp"

#include <algorithm>
#include <cmath>

namespace quandrel {

namespace {

using State = DisplayStreamFmp4PlayerPipelineState;
using platform::MediaPlayerItemStatus;
using platform::MediaPlayerTimeControlStatus;

// Parts arrive a playlist reload at a time: the rate follows each arrival.
constexpr double rateAdjustmentInterval = 0.1;
constexpr double resumeInterval = 0.5;
constexpr double liveEdgeSeekInterval = 2.0;
constexpr double firstSeekLag = 0.3;
// A part's length when none is published yet: the playlist's part target.
constexpr double defaultPartSeconds = 0.25;
// Media times are seeked to in 1/600 s, as the player's time scale for video.
constexpr double seekTimescale = 600;

double defaultMonotonicSeconds() {
    return static_cast<double>(platform::monotonicNanoseconds()) / 1e9;
}

} // namespace

std::shared_ptr<DisplayStreamFmp4PlayerPipeline> DisplayStreamFmp4PlayerPipeline::make(
    std::shared_ptr<DisplayStreamFmp4LocalResource> resource,
    std::shared_ptr<platform::SerialExecutor> mainExecutor, SnapshotHandler onSnapshot,
    std::shared_ptr<platform::MediaPlayerFactory> factory, MonotonicClock clock) {
    return std::shared_ptr<DisplayStreamFmp4PlayerPipeline>(
        new DisplayStreamFmp4PlayerPipeline(std::move(resource), std::move(mainExecutor),
                                            std::move(onSnapshot), std::move(factory), std::move(clock)));
}

DisplayStreamFmp4PlayerPipeline::DisplayStreamFmp4PlayerPipeline(
    std::shared_ptr<DisplayStreamFmp4LocalResource> resource,
    std::shared_ptr<platform::SerialExecutor> mainExecutor, SnapshotHandler onSnapshot,
    std::shared_ptr<platform::MediaPlayerFactory> factory, MonotonicClock clock)
    : resource_(std::move(resource)), mainExecutor_(std::move(mainExecutor)),
      onSnapshot_(std::move(onSnapshot)), factory_(std::move(factory)),
      clock_(clock ? std::move(clock) : MonotonicClock(defaultMonotonicSeconds)) {}

DisplayStreamFmp4PlayerPipeline::~DisplayStreamFmp4PlayerPipeline() {
    auto teardown = [observations =
                         std::vector{itemStatusObservation_, playerRateObservation_, timeControlObservation_},
                     layer = playerLayer_, player = player_]() mutable {
        for (const auto& observation : observations) {
            if (observation) {
                observation->invalidate();
            }
        }
        if (layer) {
            layer->setPlayer(nullptr);
        }
        if (player) {
            player->pause();
            player->replaceCurrentItem(nullptr);
        }
        // Dropped here, on the main thread.
        observations.clear();
        layer.reset();
        player.reset();
    };
    if (mainExecutor_->isCurrent()) {
        teardown();
    } else {
        mainExecutor_->async(std::move(teardown));
    }
}

double DisplayStreamFmp4PlayerPipeline::targetLatencySeconds() const {
    return resource_->isLowLatencyEnabled() ? lowLatencyTargetSeconds : targetSeconds;
}

bool DisplayStreamFmp4PlayerPipeline::elapsed(const std::optional<double>& since, double seconds) const {
    return !since || clock_() - *since >= seconds;
}

std::shared_ptr<platform::MediaPlayerLayer>
DisplayStreamFmp4PlayerPipeline::prepare(const std::string& generationID, const std::string& streamID,
                                         bool automaticallyPlay) {
    stop(State::preparing());
    generationID_ = generationID;
    streamID_ = streamID;
    automaticallyPlay_ = automaticallyPlay;
    didSeekToLiveEdge_ = false;

    std::shared_ptr<platform::MediaPlayerItem> item = resource_->makePlayerItem(*factory_);
    item->setPreferredForwardBufferDuration(targetLatencySeconds());
    item->setCanUseNetworkResourcesForLiveStreamingWhilePaused(true);
    std::shared_ptr<platform::MediaPlayer> player = factory_->makePlayer(item);
    player->setActionAtItemEnd(platform::MediaPlayerActionAtItemEnd::none);
    player->setAutomaticallyWaitsToMinimizeStalling(true);
    std::shared_ptr<platform::MediaPlayerLayer> layer = factory_->makeLayer(player);
    layer->setVideoGravity(platform::MediaVideoGravity::resizeAspect);

    playerItem_ = item;
    player_ = player;
    playerLayer_ = layer;
    installObservers(item, player);
    publish();
    if (automaticallyPlay_) {
        player_->play();
        updateStateFromPlayer();
    }
    return layer;
}

void DisplayStreamFmp4PlayerPipeline::play() {
    automaticallyPlay_ = true;
    appliedRate_ = 1.0f;
    if (player_) {
        player_->play();
    }
    updateStateFromPlayer();
}

void DisplayStreamFmp4PlayerPipeline::pause() {
    automaticallyPlay_ = false;
    if (player_) {
        player_->pause();
    }
    updateStateFromPlayer();
}

void DisplayStreamFmp4PlayerPipeline::stop() {
    stop(State::stopped());
}

void DisplayStreamFmp4PlayerPipeline::stop(State resetStateTo) {
    for (auto* observation : {&itemStatusObservation_, &playerRateObservation_, &timeControlObservation_}) {
        if (*observation) {
            (*observation)->invalidate();
            observation->reset();
        }
    }
    if (playerLayer_) {
        playerLayer_->setPlayer(nullptr);
        playerLayer_.reset();
    }
    if (player_) {
        player_->pause();
        player_->replaceCurrentItem(nullptr);
        player_.reset();
    }
    playerItem_.reset();
    const bool stopped = resetStateTo.kind == State::Kind::stopped;
    state_ = std::move(resetStateTo);
    lastLiveEdgeSeekTime_.reset();
    lastPlaybackResumeTime_.reset();
    lastRateAdjustmentTime_.reset();
    didSeekToLiveEdge_ = false;
    liveEdgeSeekCount_ = 0;
    appliedRate_ = 1.0f;
    if (stopped) {
        generationID_.reset();
        streamID_.reset();
        automaticallyPlay_ = false;
    }
    publish();
}

void DisplayStreamFmp4PlayerPipeline::updateStateFromPlayer() {
    if (state_.kind != State::Kind::stopped && playerItem_ && player_) {
        switch (playerItem_->status()) {
        case MediaPlayerItemStatus::readyToPlay:
            state_ =
                player_->rate() > 0 || player_->timeControlStatus() == MediaPlayerTimeControlStatus::playing
                    ? State::playing()
                    : State::ready();
            break;
        case MediaPlayerItemStatus::failed: {
            std::optional<std::string> text = playerItem_->errorDescription();
            if (!text) {
                text = player_->errorDescription();
            }
            state_ = State::failed(text.value_or("unknown AVPlayerItem failure"));
            break;
        }
        case MediaPlayerItemStatus::unknown:
            state_ = State::preparing();
            break;
        }
    }
    publish();
}

double DisplayStreamFmp4PlayerPipeline::liveEdgeSeconds() const {
    double loadedEnd = 0;
    if (playerItem_) {
        for (const platform::MediaTimeRange& range : playerItem_->loadedTimeRanges()) {
            const double end = range.startSeconds + range.durationSeconds;
            if (std::isfinite(end)) {
                loadedEnd = std::max(loadedEnd, end);
            }
        }
    }
    return std::max(resource_->snapshot().totalAppendedMediaSeconds, loadedEnd);
}

double DisplayStreamFmp4PlayerPipeline::liveEdgeDriftSecondsValue() const {
    if (!playerItem_ || !player_) {
        return 0;
    }
    const double edge = liveEdgeSeconds();
    const double current = player_->currentTimeSeconds();
    return std::isfinite(edge) && std::isfinite(current) ? edge - current : 0;
}

void DisplayStreamFmp4PlayerPipeline::ensurePlaybackAtLiveEdge() {
    if (!automaticallyPlay_ || !playerItem_ || !player_ ||
        playerItem_->status() != MediaPlayerItemStatus::readyToPlay) {
        return;
    }
    const double target = targetLatencySeconds();
    if (playerItem_->preferredForwardBufferDuration() != target) {
        playerItem_->setPreferredForwardBufferDuration(target);
    }
    adjustRateTowardLiveEdge();
    seekToLiveEdgeIfNeeded();
    if (!player_ || player_->timeControlStatus() != MediaPlayerTimeControlStatus::paused) {
        return;
    }
    if (!elapsed(lastPlaybackResumeTime_, resumeInterval)) {
        return;
    }
    const double current = player_->currentTimeSeconds();
    if (!std::isfinite(current)) {
        return;
    }
    for (const platform::MediaTimeRange& range : playerItem_->loadedTimeRanges()) {
        const double end = range.startSeconds + range.durationSeconds;
        if (std::isfinite(end) && end > current) {
            lastPlaybackResumeTime_ = clock_();
            player_->playImmediatelyAtRate(1.0f);
            updateStateFromPlayer();
            return;
        }
    }
}

float DisplayStreamFmp4PlayerPipeline::liveEdgeRate(double lagSeconds, double partSeconds) {
    const double excess = lagSeconds - std::max(partSeconds, 0.0);
    if (!(excess > 0)) {
        return 1.0f;
    }
    // In twentieths, so that small changes of the lag leave the rate alone.
    const double rate = std::min(1.0 + excess / catchUpSeconds, static_cast<double>(maxCatchUpRate));
    return static_cast<float>(std::ceil(rate * 20 - 1e-9) / 20);
}

double DisplayStreamFmp4PlayerPipeline::partSeconds() const {
    const DisplayStreamFmp4LocalResourceSnapshot resource = resource_->snapshot();
    if (resource.totalAppendedFragmentCount <= 0 || !(resource.totalAppendedMediaSeconds > 0)) {
        return defaultPartSeconds;
    }
    return std::min(resource.totalAppendedMediaSeconds / static_cast<double>(resource.totalAppendedFragmentCount),
                    defaultPartSeconds);
}

void DisplayStreamFmp4PlayerPipeline::adjustRateTowardLiveEdge() {
    if (!player_ || player_->timeControlStatus() != MediaPlayerTimeControlStatus::playing) {
        return;
    }
    if (!elapsed(lastRateAdjustmentTime_, rateAdjustmentInterval)) {
        return;
    }
    lastRateAdjustmentTime_ = clock_();
    const float desired = liveEdgeRate(liveEdgeDriftSecondsValue(), partSeconds());
    if (desired == appliedRate_ && std::fabs(player_->rate() - desired) <= 0.001f) {
        return;
    }
    appliedRate_ = desired;
    player_->setDefaultRate(desired);
    player_->setRate(desired);
}

void DisplayStreamFmp4PlayerPipeline::seekToLiveEdgeIfNeeded() {
    if (!playerItem_ || !player_ || !elapsed(lastLiveEdgeSeekTime_, liveEdgeSeekInterval)) {
        return;
    }
    const double edge = liveEdgeSeconds();
    const double current = player_->currentTimeSeconds();
    if (!std::isfinite(edge) || edge <= 0 || !std::isfinite(current)) {
        return;
    }
    const double lag = edge - current;
    if (!(lag > (didSeekToLiveEdge_ ? skipToEdgeLagSeconds : firstSeekLag))) {
        return;
    }
    lastLiveEdgeSeekTime_ = clock_();
    didSeekToLiveEdge_ = true;
    liveEdgeSeekCount_ += 1;
    // The newest part: playback starts (or goes on) as close to the edge as it is published.
    const double target = std::round(std::max(edge - partSeconds(), 0.0) * seekTimescale) / seekTimescale;
    std::weak_ptr<DisplayStreamFmp4PlayerPipeline> weak = weak_from_this();
    std::shared_ptr<platform::SerialExecutor> executor = mainExecutor_;
    player_->seek(target, 0, 0, [weak, executor](bool) {
        executor->async([weak] {
            if (const auto pipeline = weak.lock()) {
                if (pipeline->automaticallyPlay_ && pipeline->player_) {
                    pipeline->player_->play();
                }
                pipeline->updateStateFromPlayer();
            }
        });
    });
}

DisplayStreamFmp4PlayerPipelineSnapshot DisplayStreamFmp4PlayerPipeline::snapshot() const {
    return makeSnapshot();
}

void DisplayStreamFmp4PlayerPipeline::publishDiagnosticSnapshot() {
    publish();
}

void DisplayStreamFmp4PlayerPipeline::publish() {
    if (onSnapshot_) {
        onSnapshot_(makeSnapshot());
    }
}

DisplayStreamFmp4PlayerPipelineSnapshot DisplayStreamFmp4PlayerPipeline::makeSnapshot() const {
    const DisplayStreamFmp4LocalResourceSnapshot resource = resource_->snapshot();
    DisplayStreamFmp4PlayerPipelineSnapshot out;
    out.generationID = generationID_;
    out.streamID = streamID_;
    out.playlistURL = resource.playlistURL;
    out.state = state_;
    if (playerItem_) {
        switch (playerItem_->status()) {
        case MediaPlayerItemStatus::readyToPlay:
            out.itemStatus = "readyToPlay";
            break;
        case MediaPlayerItemStatus::failed:
            out.itemStatus = "failed";
            break;
        case MediaPlayerItemStatus::unknown:
            out.itemStatus = "unknown";
            break;
        }
        for (const platform::MediaTimeRange& range : playerItem_->loadedTimeRanges()) {
            out.loadedRanges.push_back({range.startSeconds, range.durationSeconds});
        }
        out.durationIsIndefinite = std::isinf(playerItem_->durationSeconds());
        for (const platform::MediaTimeRange& range : playerItem_->seekableTimeRanges()) {
            if (std::isfinite(range.durationSeconds)) {
                out.seekableRangeSeconds += range.durationSeconds;
            }
        }
    }
    if (player_) {
        switch (player_->timeControlStatus()) {
        case MediaPlayerTimeControlStatus::paused:
            out.timeControlStatus = "paused";
            break;
        case MediaPlayerTimeControlStatus::waitingToPlayAtSpecifiedRate:
            out.timeControlStatus = "waiting";
            break;
        case MediaPlayerTimeControlStatus::playing:
            out.timeControlStatus = "playing";
            break;
        }
        out.rate = player_->rate();
        // An unknown time reads as 0, so snapshots stay comparable.
        const double current = player_->currentTimeSeconds();
        out.currentTimeSeconds = std::isfinite(current) ? current : 0;
    }
    out.hasPlayerLayer = static_cast<bool>(playerLayer_);
    out.liveEdgeDriftSeconds = liveEdgeDriftSecondsValue();
    out.liveEdgeSeekCount = liveEdgeSeekCount_;
    out.publishedMediaSeconds = resource.totalAppendedMediaSeconds;
    out.advertisedWindowSeconds = resource.advertisedWindowSeconds;
    out.publishedFragmentCount = resource.totalAppendedFragmentCount;
    out.appendCallCount = resource.appendCallCount;
    out.lastAppendedPacketSequence = resource.lastAppendedPacketSequence;
    return out;
}

void DisplayStreamFmp4PlayerPipeline::installObservers(const std::shared_ptr<platform::MediaPlayerItem>& item,
                                                       const std::shared_ptr<platform::MediaPlayer>& player) {
    std::weak_ptr<DisplayStreamFmp4PlayerPipeline> weak = weak_from_this();
    std::shared_ptr<platform::SerialExecutor> executor = mainExecutor_;
    auto handler = [weak, executor] {
        executor->async([weak] {
            if (const auto pipeline = weak.lock()) {
                pipeline->updateStateFromPlayer();
            }
        });
    };
    itemStatusObservation_ = item->observeStatus(handler, true);
    playerRateObservation_ = player->observeRate(handler);
    timeControlObservation_ = player->observeTimeControlStatus(handler);
}

} // namespace quandrel
