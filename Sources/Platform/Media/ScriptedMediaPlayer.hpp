#pragma once

// A media player whose item and player state the test sets: nothing plays, every
// call is recorded, seeks wait until the test completes them, and change
// callbacks fire when the test says so.

#include "Platform/Media/MediaPlayer.hpp"

#include <cmath>
#include <limits>
#include <sstream>

namespace quandrel::platform {

class ScriptedMediaPlayerItem final : public MediaPlayerItem {
public:
    explicit ScriptedMediaPlayerItem(Url url) : url(std::move(url)) {}

    MediaPlayerItemStatus status() const override { return statusValue; }
    std::optional<std::string> errorDescription() const override { return error; }
    double preferredForwardBufferDuration() const override { return forwardBuffer; }
    void setPreferredForwardBufferDuration(double seconds) override {
        forwardBuffer = seconds;
        ++forwardBufferSets;
    }
    void setCanUseNetworkResourcesForLiveStreamingWhilePaused(bool allowed) override {
        networkWhilePaused = allowed;
    }
    std::vector<MediaTimeRange> loadedTimeRanges() const override { return loaded; }
    std::vector<MediaTimeRange> seekableTimeRanges() const override { return seekable; }
    double durationSeconds() const override { return duration; }
    std::shared_ptr<MediaObservation> observeStatus(std::function<void()> handler, bool initial) override {
        auto token = observers.add(handler);
        if (initial) {
            handler();
        }
        return token;
    }

    // Sets the status and reports the change.
    void changeStatus(MediaPlayerItemStatus status) {
        statusValue = status;
        observers.notify();
    }

    Url url;
    MediaPlayerItemStatus statusValue = MediaPlayerItemStatus::unknown;
    std::optional<std::string> error;
    double forwardBuffer = 0;
    int forwardBufferSets = 0;
    bool networkWhilePaused = false;
    std::vector<MediaTimeRange> loaded;
    std::vector<MediaTimeRange> seekable;
    double duration = std::numeric_limits<double>::quiet_NaN();
    MediaObserverList observers;
};

class ScriptedMediaPlayer final : public MediaPlayer {
public:
    struct Seek {
        double seconds = 0;
        double toleranceBefore = 0;
        double toleranceAfter = 0;
        std::function<void(bool)> completion;
    };

    explicit ScriptedMediaPlayer(std::shared_ptr<MediaPlayerItem> item) : item(std::move(item)) {}

    std::shared_ptr<MediaPlayerItem> currentItem() const override { return item; }
    void replaceCurrentItem(std::shared_ptr<MediaPlayerItem> next) override {
        record(next ? "replaceCurrentItem item" : "replaceCurrentItem none");
        item = std::move(next);
    }
    void setActionAtItemEnd(MediaPlayerActionAtItemEnd action) override { actionAtItemEnd = action; }
    void setAutomaticallyWaitsToMinimizeStalling(bool waits) override { waitsToMinimizeStalling = waits; }
    void play() override {
        record("play");
        rateValue = defaultRateValue;
    }
    void pause() override {
        record("pause");
        rateValue = 0;
    }
    void playImmediatelyAtRate(float rate) override {
        record("playImmediatelyAtRate " + number(rate));
        rateValue = rate;
    }
    float rate() const override { return rateValue; }
    void setRate(float rate) override {
        record("setRate " + number(rate));
        rateValue = rate;
    }
    void setDefaultRate(float rate) override {
        record("setDefaultRate " + number(rate));
        defaultRateValue = rate;
    }
    MediaPlayerTimeControlStatus timeControlStatus() const override { return timeControl; }
    double currentTimeSeconds() const override { return currentTime; }
    std::optional<std::string> errorDescription() const override { return error; }
    void seek(double seconds, double toleranceBefore, double toleranceAfter,
              std::function<void(bool)> completion) override {
        record("seek " + number(seconds));
        seeks.push_back({seconds, toleranceBefore, toleranceAfter, std::move(completion)});
    }
    std::shared_ptr<MediaObservation> observeRate(std::function<void()> handler) override {
        return rateObservers.add(std::move(handler));
    }
    std::shared_ptr<MediaObservation> observeTimeControlStatus(std::function<void()> handler) override {
        return timeControlObservers.add(std::move(handler));
    }
    std::shared_ptr<MediaObservation> observeDecodedFrames(std::function<void(double)> handler) override {
        return decodedObservers.add([this, handler = std::move(handler)] { handler(currentTime); });
    }
    VideoImage currentImage() const override { return image; }

    static std::string number(double value) {
        std::ostringstream out;
        out << value;
        return out.str();
    }
    void record(std::string call) { calls.push_back(std::move(call)); }

    std::shared_ptr<MediaPlayerItem> item;
    MediaPlayerActionAtItemEnd actionAtItemEnd = MediaPlayerActionAtItemEnd::advance;
    bool waitsToMinimizeStalling = false;
    float rateValue = 0;
    float defaultRateValue = 1.0f;
    MediaPlayerTimeControlStatus timeControl = MediaPlayerTimeControlStatus::paused;
    double currentTime = 0;
    std::optional<std::string> error;
    std::vector<Seek> seeks;
    std::vector<std::string> calls;
    VideoImage image;
    MediaObserverList rateObservers;
    MediaObserverList timeControlObservers;
    MediaObserverList decodedObservers;
};

// Keeps what it made, newest last, so a test can script them.
class ScriptedMediaPlayerFactory final : public MediaPlayerFactory {
public:
    std::shared_ptr<MediaPlayerItem> makeItem(const Url& url) override {
        items.push_back(std::make_shared<ScriptedMediaPlayerItem>(url));
        return items.back();
    }
    std::shared_ptr<MediaPlayer> makePlayer(std::shared_ptr<MediaPlayerItem> item) override {
        players.push_back(std::make_shared<ScriptedMediaPlayer>(std::move(item)));
        return players.back();
    }
    std::shared_ptr<MediaPlayerLayer> makeLayer(std::shared_ptr<MediaPlayer> player) override {
        layers.push_back(std::make_shared<BasicMediaPlayerLayer>(std::move(player)));
        return layers.back();
    }

    std::vector<std::shared_ptr<ScriptedMediaPlayerItem>> items;
    std::vector<std::shared_ptr<ScriptedMediaPlayer>> players;
    std::vector<std::shared_ptr<BasicMediaPlayerLayer>> layers;
};

} // namespace quandrel::platform
