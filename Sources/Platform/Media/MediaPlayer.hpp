#pragma once

// A media player for a live stream behind a URL: an item (what is played and
// how much of it is loaded), a player (rate, clock, seeking) and a layer (the
// newest picture to show). Change callbacks come from the player's own threads;
// their handlers must not call back into the object that reports them while it
// reports (schedule the work elsewhere instead).

#include "Platform/Http/Url.hpp"
#include "Platform/Video/H264DecoderSession.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel::platform {

struct MediaTimeRange {
    double startSeconds = 0;
    double durationSeconds = 0;
    bool operator==(const MediaTimeRange&) const = default;
};

enum class MediaPlayerItemStatus { unknown, readyToPlay, failed };
enum class MediaPlayerTimeControlStatus { paused, waitingToPlayAtSpecifiedRate, playing };
enum class MediaPlayerActionAtItemEnd { advance, pause, none };
enum class MediaVideoGravity { resizeAspect, resizeAspectFill, resize };

// Ends a change callback; after `invalidate` returns the handler is not running
// and never runs again. Dropping the last reference invalidates.
class MediaObservation {
public:
    virtual ~MediaObservation() = default;
    virtual void invalidate() = 0;
};

// Handlers of one kind of change, called outside any lock of their owner.
class MediaObserverList {
public:
    std::shared_ptr<MediaObservation> add(std::function<void()> handler);
    void notify();

private:
    struct Shared {
        std::recursive_mutex calling; // held while a handler runs, so invalidate waits for it
        std::mutex mutex;
        std::map<std::uint64_t, std::shared_ptr<std::function<void()>>> handlers;
        std::uint64_t next = 0;
    };
    class Token;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

class MediaPlayerItem {
public:
    virtual ~MediaPlayerItem() = default;

    virtual MediaPlayerItemStatus status() const = 0;
    // Why the item failed, when it did and the reason is known.
    virtual std::optional<std::string> errorDescription() const = 0;
    virtual double preferredForwardBufferDuration() const = 0;
    virtual void setPreferredForwardBufferDuration(double seconds) = 0;
    virtual void setCanUseNetworkResourcesForLiveStreamingWhilePaused(bool allowed) = 0;
    virtual std::vector<MediaTimeRange> loadedTimeRanges() const = 0;
    virtual std::vector<MediaTimeRange> seekableTimeRanges() const = 0;
    // Infinity while the stream is live (indefinite), NaN while unknown.
    virtual double durationSeconds() const = 0;
    // `handler` runs on every change of `status`; with `initial` once at once too.
    virtual std::shared_ptr<MediaObservation> observeStatus(std::function<void()> handler, bool initial) = 0;
};

class MediaPlayer {
public:
    virtual ~MediaPlayer() = default;

    virtual std::shared_ptr<MediaPlayerItem> currentItem() const = 0;
    // None ends the player's work on its item (threads, connections).
    virtual void replaceCurrentItem(std::shared_ptr<MediaPlayerItem> item) = 0;
    virtual void setActionAtItemEnd(MediaPlayerActionAtItemEnd action) = 0;
    virtual void setAutomaticallyWaitsToMinimizeStalling(bool waits) = 0;

    virtual void play() = 0; // at the default rate
    virtual void pause() = 0;
    virtual void playImmediatelyAtRate(float rate) = 0;
    virtual float rate() const = 0;
    virtual void setRate(float rate) = 0;
    virtual void setDefaultRate(float rate) = 0;
    virtual MediaPlayerTimeControlStatus timeControlStatus() const = 0;
    // NaN while no time is known.
    virtual double currentTimeSeconds() const = 0;
    virtual std::optional<std::string> errorDescription() const = 0;
    // `completion(finished)` runs later on any thread: false when a later seek or
    // the end of the item interrupted it.
    virtual void seek(double seconds, double toleranceBefore, double toleranceAfter,
                      std::function<void(bool finished)> completion) = 0;

    virtual std::shared_ptr<MediaObservation> observeRate(std::function<void()> handler) = 0;
    virtual std::shared_ptr<MediaObservation> observeTimeControlStatus(std::function<void()> handler) = 0;
    // Each decoded picture's presentation time, once the clock reaches it, on the
    // thread that presents it.
    virtual std::shared_ptr<MediaObservation>
    observeDecodedFrames(std::function<void(double presentationSeconds)> handler) = 0;
    // The newest picture shown; empty before the first.
    virtual VideoImage currentImage() const = 0;
};

class MediaPlayerLayer {
public:
    virtual ~MediaPlayerLayer() = default;
    virtual std::shared_ptr<MediaPlayer> player() const = 0;
    virtual void setPlayer(std::shared_ptr<MediaPlayer> player) = 0;
    virtual MediaVideoGravity videoGravity() const = 0;
    virtual void setVideoGravity(MediaVideoGravity gravity) = 0;
    // A picture of the current player is there to show.
    virtual bool isReadyForDisplay() const = 0;
    virtual VideoImage currentImage() const = 0;
};

// Makes the three for one kind of player.
class MediaPlayerFactory {
public:
    virtual ~MediaPlayerFactory() = default;
    virtual std::shared_ptr<MediaPlayerItem> makeItem(const Url& url) = 0;
    virtual std::shared_ptr<MediaPlayer> makePlayer(std::shared_ptr<MediaPlayerItem> item) = 0;
    virtual std::shared_ptr<MediaPlayerLayer> makeLayer(std::shared_ptr<MediaPlayer> player) = 0;
};

// A layer over any player: it shows its player's newest picture.
class BasicMediaPlayerLayer final : public MediaPlayerLayer {
public:
    explicit BasicMediaPlayerLayer(std::shared_ptr<MediaPlayer> player) : player_(std::move(player)) {}
    std::shared_ptr<MediaPlayer> player() const override;
    void setPlayer(std::shared_ptr<MediaPlayer> player) override;
    MediaVideoGravity videoGravity() const override;
    void setVideoGravity(MediaVideoGravity gravity) override;
    bool isReadyForDisplay() const override;
    VideoImage currentImage() const override;

private:
    mutable std::mutex mutex_;
    std::shared_ptr<MediaPlayer> player_;
    MediaVideoGravity gravity_ = MediaVideoGravity::resizeAspect;
};

// Where the clock of a live item starts when it is joined. The demuxer reads the
// window's backlog faster than it plays; the first unit whose read took at least
// its own duration came from the live edge, and the clock starts at it rather
// than at the window's first unit, which would keep playback behind the edge by
// all the joining took. A join that never catches up (a slow link) starts after
// `maxLiveJoinSeconds` of reading.
inline constexpr double maxLiveJoinSeconds = 1.0;
bool liveClockStartsAt(double readSeconds, double unitDurationSeconds, double joiningSeconds);

// A low-latency playlist whose parts are whole segments, with the next part hinted
// (EXT-X-PRELOAD-HINT), as libavformat's HLS reader is shown it: the hinted part
// listed as the next segment, of no known length. The reader then asks for it at
// once, the server holds that request until the part is published, and the reader
// reloads after each part rather than polling every tenth of a second. Absent when
// the playlist is not of that form (ended, no part hinted, a segment of several parts).
std::optional<std::string> playlistWithHintedPartListed(std::string_view playlist);

// A live playlist with no part hinted, as libavformat's HLS reader is shown it: one
// entry more, `awaitedURI` of no known length, standing for the segment after the
// last one listed (`sequence`). The player answers the reader's request for it once
// that segment is listed, so the reader reloads after each segment rather than
// polling every tenth of a second. Absent for an ended playlist or one without segments.
struct AwaitedSegmentListing {
    std::string playlist;
    std::int64_t sequence = 0;
    double lastSegmentSeconds = 0; // the last listed segment's EXTINF
    bool operator==(const AwaitedSegmentListing&) const = default;
};
std::optional<AwaitedSegmentListing> playlistWithNextSegmentAwaited(std::string_view playlist,
                                                                    std::string_view awaitedURI);
// The URI of segment `sequence` (by media sequence number), when the playlist lists it.
std::optional<std::string> listedSegmentURI(std::string_view playlist, std::int64_t sequence);

// The player over libavformat (its HLS demuxer and HTTP client) and the H.264
// decoder session.
std::shared_ptr<MediaPlayerFactory> ffmpegMediaPlayerFactory();

} // namespace quandrel::platform
