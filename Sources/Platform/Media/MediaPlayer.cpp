#include "Platform/Media/MediaPlayer.hpp"

namespace quandrel::platform {

bool liveClockStartsAt(double readSeconds, double unitDurationSeconds, double joiningSeconds) {
    // A unit of unknown length is taken as a frame at 50 fps.
    const double unit = unitDurationSeconds > 0 ? unitDurationSeconds : 0.02;
    return !(readSeconds < unit) || !(joiningSeconds < maxLiveJoinSeconds);
}

class MediaObserverList::Token final : public MediaObservation {
public:
    Token(std::weak_ptr<Shared> shared, std::uint64_t id) : shared_(std::move(shared)), id_(id) {}
    ~Token() override { invalidate(); }
    void invalidate() override {
        const std::shared_ptr<Shared> shared = shared_.lock();
        if (!shared) {
            return;
        }
        std::lock_guard calling(shared->calling);
        std::lock_guard lock(shared->mutex);
        shared->handlers.erase(id_);
    }

private:
    std::weak_ptr<Shared> shared_;
    std::uint64_t id_;
};

std::shared_ptr<MediaObservation> MediaObserverList::add(std::function<void()> handler) {
    std::lock_guard lock(shared_->mutex);
    const std::uint64_t id = shared_->next++;
    shared_->handlers.emplace(id, std::make_shared<std::function<void()>>(std::move(handler)));
    return std::make_shared<Token>(shared_, id);
}

void MediaObserverList::notify() {
    std::lock_guard calling(shared_->calling);
    std::vector<std::uint64_t> ids;
    {
        std::lock_guard lock(shared_->mutex);
        for (const auto& entry : shared_->handlers) {
            ids.push_back(entry.first);
        }
    }
    for (const std::uint64_t id : ids) {
        std::shared_ptr<std::function<void()>> handler;
        {
            std::lock_guard lock(shared_->mutex);
            const auto found = shared_->handlers.find(id);
            if (found == shared_->handlers.end()) {
                continue; // invalidated by an earlier handler
            }
            handler = found->second;
        }
        (*handler)();
    }
}

std::shared_ptr<MediaPlayer> BasicMediaPlayerLayer::player() const {
    std::lock_guard lock(mutex_);
    return player_;
}

void BasicMediaPlayerLayer::setPlayer(std::shared_ptr<MediaPlayer> player) {
    std::lock_guard lock(mutex_);
    player_ = std::move(player);
}

MediaVideoGravity BasicMediaPlayerLayer::videoGravity() const {
    std::lock_guard lock(mutex_);
    return gravity_;
}

void BasicMediaPlayerLayer::setVideoGravity(MediaVideoGravity gravity) {
    std::lock_guard lock(mutex_);
    gravity_ = gravity;
}

bool BasicMediaPlayerLayer::isReadyForDisplay() const {
    return static_cast<bool>(currentImage());
}

VideoImage BasicMediaPlayerLayer::currentImage() const {
    const std::shared_ptr<MediaPlayer> player = this->player();
    return player ? player->currentImage() : VideoImage();
}

} // namespace quandrel::platform
