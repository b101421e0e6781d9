#pragma once

// Plays a local resource's low-latency playlist in a media player and keeps it
// at the live edge: started at the newest part, the rate raised (bounded) while
// playback lags by more than a part, a skip to the edge when it lags too far,
// and a paused player resumed when loaded data lies ahead. Everything runs on
// one executor (the main thread); the player's change callbacks hop onto it.

#include "Platform/Dispatch/SerialExecutor.hpp"
#include "Platform/Http/Url.hpp"
#include "Platform/Media/MediaPlayer.hpp"
#include "HarnessKit/LiveReceiver/DisplayStreamFmp4LocalResource.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quandrel {

struct DisplayStreamFmp4PlayerPipelineState {
    enum class Kind { failed, idle, preparing, ready, playing, stopped };
    Kind kind = Kind::idle;
    std::string failure; // failed

    static DisplayStreamFmp4PlayerPipelineState failed(std::string text) {
        return {Kind::failed, std::move(text)};
    }
    static DisplayStreamFmp4PlayerPipelineState idle() { return {Kind::idle, {}}; }
    static DisplayStreamFmp4PlayerPipelineState preparing() { return {Kind::preparing, {}}; }
    static DisplayStreamFmp4PlayerPipelineState ready() { return {Kind::ready, {}}; }
    static DisplayStreamFmp4PlayerPipelineState playing() { return {Kind::playing, {}}; }
    static DisplayStreamFmp4PlayerPipelineState stopped() { return {Kind::stopped, {}}; }

    bool operator==(const DisplayStreamFmp4PlayerPipelineState&) const = default;
};

struct DisplayStreamFmp4PlayerLoadedRange {
    double startSeconds = 0;
    double durationSeconds = 0;
    bool operator==(const DisplayStreamFmp4PlayerLoadedRange&) const = default;
};

struct DisplayStreamFmp4PlayerLayerReadiness {
    bool hasSuperlayer = false;
    bool windowAttached = false;
    bool hasNonzeroBounds = false;
    bool isReadyForDisplay = false;
    bool itemIsReadyToPlay = false;
    bool isPlaying = false;

    // Whether the layer can be handed to a picture-in-picture controller.
    bool canCreatePictureInPictureController() const {
        return hasSuperlayer && windowAttached && hasNonzeroBounds && isReadyForDisplay && itemIsReadyToPlay;
    }
    bool operator==(const DisplayStreamFmp4PlayerLayerReadiness&) const = default;
};

struct DisplayStreamFmp4PlayerPipelineSnapshot {
    std::optional<std::string> generationID;
    std::optional<std::string> streamID;
    std::optional<platform::Url> playlistURL;
    DisplayStreamFmp4PlayerPipelineState state;
    std::string itemStatus = "none";
    std::string timeControlStatus = "none";
    float rate = 0;
    double currentTimeSeconds = 0;
    std::vector<DisplayStreamFmp4PlayerLoadedRange> loadedRanges;
    bool hasPlayerLayer = false;
    double liveEdgeDriftSeconds = 0;
    std::int64_t liveEdgeSeekCount = 0;
    bool durationIsIndefinite = false;
    double seekableRangeSeconds = 0;
    double publishedMediaSeconds = 0;
    double advertisedWindowSeconds = 0;
    std::int64_t publishedFragmentCount = 0;
    std::int64_t appendCallCount = 0;
    std::uint64_t lastAppendedPacketSequence = 0;

    bool operator==(const DisplayStreamFmp4PlayerPipelineSnapshot&) const = default;
};

class DisplayStreamFmp4PlayerPipeline : public std::enable_shared_from_this<DisplayStreamFmp4PlayerPipeline> {
public:
    using SnapshotHandler = std::function<void(const DisplayStreamFmp4PlayerPipelineSnapshot&)>;
    // Seconds on a clock that never steps back (CLOCK_MONOTONIC by default).
    using MonotonicClock = std::function<double()>;

    static constexpr double lowLatencyTargetSeconds = 0.75;
    static constexpr double targetSeconds = 1.5;

    // `mainExecutor` is the thread every operation is called on; the teardown runs
    // there too when the last reference goes elsewhere.
    static std::shared_ptr<DisplayStreamFmp4PlayerPipeline>
    make(std::shared_ptr<DisplayStreamFmp4LocalResource> resource,
         std::shared_ptr<platform::SerialExecutor> mainExecutor, SnapshotHandler onSnapshot = {},
         std::shared_ptr<platform::MediaPlayerFactory> factory = platform::ffmpegMediaPlayerFactory(),
         MonotonicClock clock = {});
    ~DisplayStreamFmp4PlayerPipeline();
    DisplayStreamFmp4PlayerPipeline(const DisplayStreamFmp4PlayerPipeline&) = delete;
    DisplayStreamFmp4PlayerPipeline& operator=(const DisplayStreamFmp4PlayerPipeline&) = delete;

    // Throws the resource's error; the earlier player is gone by then and the
    // state stays `preparing`.
    std::shared_ptr<platform::MediaPlayerLayer> prepare(const std::string& generationID,
                                                        const std::string& streamID, bool automaticallyPlay);
    void play();
    void pause();
    void stop();
    void ensurePlaybackAtLiveEdge();
    void seekToLiveEdgeIfNeeded();
    DisplayStreamFmp4PlayerPipelineSnapshot snapshot() const;
    void publishDiagnosticSnapshot();

    // The seconds the player buffers ahead of its clock.
    double targetLatencySeconds() const;

    // The rate that brings playback `lagSeconds` behind the live edge back to within
    // one part (`partSeconds`) of it: 1 there, faster in proportion to the lag beyond,
    // never above `maxCatchUpRate`, so every picture is still shown for most of its period.
    static float liveEdgeRate(double lagSeconds, double partSeconds);
    static constexpr float maxCatchUpRate = 1.5f;
    // The excess lag a rate is chosen to make up in.
    static constexpr double catchUpSeconds = 0.25;
    // Further behind than this, playback skips to the newest part.
    static constexpr double skipToEdgeLagSeconds = 2.0;

private:
    DisplayStreamFmp4PlayerPipeline(std::shared_ptr<DisplayStreamFmp4LocalResource> resource,
                                    std::shared_ptr<platform::SerialExecutor> mainExecutor,
                                    SnapshotHandler onSnapshot,
                                    std::shared_ptr<platform::MediaPlayerFactory> factory,
                                    MonotonicClock clock);

    void stop(DisplayStreamFmp4PlayerPipelineState resetStateTo);
    void updateStateFromPlayer();
    void adjustRateTowardLiveEdge();
    double liveEdgeSeconds() const;
    double liveEdgeDriftSecondsValue() const;
    // The newest part's length: what a player at the live edge lags by at least.
    double partSeconds() const;
    DisplayStreamFmp4PlayerPipelineSnapshot makeSnapshot() const;
    void installObservers(const std::shared_ptr<platform::MediaPlayerItem>& item,
                          const std::shared_ptr<platform::MediaPlayer>& player);
    void publish();
    // No earlier instant: the interval has passed.
    bool elapsed(const std::optional<double>& since, double seconds) const;

    const std::shared_ptr<DisplayStreamFmp4LocalResource> resource_;
    const std::shared_ptr<platform::SerialExecutor> mainExecutor_;
    const SnapshotHandler onSnapshot_;
    const std::shared_ptr<platform::MediaPlayerFactory> factory_;
    const MonotonicClock clock_;

    std::shared_ptr<platform::MediaPlayerItem> playerItem_;
    std::shared_ptr<platform::MediaPlayer> player_;
    std::shared_ptr<platform::MediaPlayerLayer> playerLayer_;
    std::shared_ptr<platform::MediaObservation> itemStatusObservation_;
    std::shared_ptr<platform::MediaObservation> playerRateObservation_;
    std::shared_ptr<platform::MediaObservation> timeControlObservation_;
    std::optional<std::string> generationID_;
    std::optional<std::string> streamID_;
    bool automaticallyPlay_ = false;
    DisplayStreamFmp4PlayerPipelineState state_ = DisplayStreamFmp4PlayerPipelineState::idle();
    // Throttle instants on the monotonic clock, so a wall clock set back holds nothing.
    std::optional<double> lastLiveEdgeSeekTime_;
    bool didSeekToLiveEdge_ = false;
    std::optional<double> lastPlaybackResumeTime_;
    std::int64_t liveEdgeSeekCount_ = 0;
    float appliedRate_ = 1.0f;
    std::optional<double> lastRateAdjustmentTime_;
};

} // namespace quandrel
