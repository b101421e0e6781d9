#include "Platform/Media/MediaPlayer.hpp"

#include <charconv>
#include <utility>

namespace quandrel::platform {

namespace {

// The line that starts at `at`, without its LF or CRLF; `at` moves past it.
std::string_view nextLine(std::string_view text, std::size_t& at) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) {
        end = text.size();
    }
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (line.ends_with('\r')) {
        line.remove_suffix(1);
    }
    return line;
}

} // namespace

bool liveClockStartsAt(double readSeconds, double unitDurationSeconds, double joiningSeconds) {
    // A unit of unknown length is taken as a frame at 50 fps.
    const double unit = unitDurationSeconds > 0 ? unitDurationSeconds : 0.02;
    return !(readSeconds < unit) || !(joiningSeconds < maxLiveJoinSeconds);
}

std::optional<std::string> playlistWithHintedPartListed(std::string_view playlist) {
    if (!playlist.starts_with("#EXTM3U")) {
        return std::nullopt;
    }
    std::string_view hint;
    bool partOpen = false; // a part line seen: its segment's EXTINF must follow
    for (std::size_t at = 0; at < playlist.size();) {
        const std::string_view line = nextLine(playlist, at);
        if (line.empty()) {
            continue;
        }
        if (partOpen && !line.starts_with("#EXTINF:")) {
            return std::nullopt; // a segment of several parts, or one still growing
        }
        partOpen = line.starts_with("#EXT-X-PART:");
        if (line.starts_with("#EXT-X-ENDLIST")) {
            return std::nullopt;
        }
        constexpr std::string_view hintTag = "#EXT-X-PRELOAD-HINT:";
        if (line.starts_with(hintTag)) {
            const std::string_view attributes = line.substr(hintTag.size());
            const std::size_t uri = attributes.find("URI=\"");
            const std::size_t uriEnd = uri == std::string_view::npos ? uri : attributes.find('"', uri + 5);
            if (attributes.find("TYPE=PART") == std::string_view::npos ||
                attributes.find("BYTERANGE") != std::string_view::npos || uriEnd == std::string_view::npos ||
                uriEnd == uri + 5) {
                return std::nullopt;
            }
            hint = attributes.substr(uri + 5, uriEnd - uri - 5);
        }
    }
    if (partOpen || hint.empty()) {
        return std::nullopt;
    }
    std::string out(playlist);
    if (!out.ends_with('\n')) {
        out += '\n';
    }
    out += "#EXTINF:0,\n";
    out += hint;
    out += '\n';
    return out;
}

namespace {

struct LiveSegments {
    std::int64_t first = 0; // the first one's media sequence number
    std::vector<std::string_view> uris;
    double lastSeconds = 0;
};

// The segments a live media playlist lists; absent for anything else.
std::optional<LiveSegments> liveSegments(std::string_view playlist) {
    if (!playlist.starts_with("#EXTM3U")) {
        return std::nullopt;
    }
    LiveSegments out;
    double seconds = 0;
    for (std::size_t at = 0; at < playlist.size();) {
        const std::string_view line = nextLine(playlist, at);
        constexpr std::string_view sequenceTag = "#EXT-X-MEDIA-SEQUENCE:";
        if (line.starts_with("#EXT-X-ENDLIST") || line.starts_with("#EXT-X-STREAM-INF:")) {
            return std::nullopt; // ended, or a list of variants
        }
        constexpr std::string_view durationTag = "#EXTINF:";
        if (line.starts_with(sequenceTag)) {
            const std::string_view digits = line.substr(sequenceTag.size());
            // HLS sequence numbers are never negative; refusing them keeps every index
            // computed from the first one in range.
            if (std::from_chars(digits.data(), digits.data() + digits.size(), out.first).ec != std::errc() ||
                out.first < 0) {
                return std::nullopt;
            }
        } else if (line.starts_with(durationTag)) {
            const std::string_view value = line.substr(durationTag.size());
            if (std::from_chars(value.data(), value.data() + value.size(), seconds).ec != std::errc()) {
                seconds = 0;
            }
        } else if (!line.empty() && !line.starts_with('#')) {
            out.uris.push_back(line);
            out.lastSeconds = seconds;
        }
    }
    return out;
}

} // namespace

std::optional<AwaitedSegmentListing> playlistWithNextSegmentAwaited(std::string_view playlist,
                                                                    std::string_view awaitedURI) {
    const auto segments = liveSegments(playlist);
    if (!segments || segments->uris.empty()) {
        return std::nullopt;
    }
    AwaitedSegmentListing out;
    if (__builtin_add_overflow(segments->first, static_cast<std::int64_t>(segments->uris.size()), &out.sequence)) {
        return std::nullopt; // the segment after the last would have no sequence number
    }
    out.playlist.assign(playlist);
    if (!out.playlist.ends_with('\n')) {
        out.playlist += '\n';
    }
    out.playlist += "#EXTINF:0,\n";
    out.playlist += awaitedURI;
    out.playlist += '\n';
    out.lastSegmentSeconds = segments->lastSeconds;
    return out;
}

std::optional<std::string> listedSegmentURI(std::string_view playlist, std::int64_t sequence) {
    const auto segments = liveSegments(playlist);
    if (!segments || sequence < segments->first ||
        sequence - segments->first >= static_cast<std::int64_t>(segments->uris.size())) {
        return std::nullopt;
    }
    return std::string(segments->uris[static_cast<std::size_t>(sequence - segments->first)]);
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
