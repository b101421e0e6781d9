// The media player over libavformat: a demux thread opens the playlist (its
// HLS demuxer and HTTP client), reads access units ahead of the clock into a
// buffer, and a presentation thread decodes each one as soon as it is read (a
// few pictures ahead of the clock at most) and shows each picture when the
// clock reaches it, so decoding never delays a picture that is due.

#include "Platform/Media/MediaPlayer.hpp"

#include "Platform/Clock/Clock.hpp"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <thread>

namespace quandrel::platform {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
// Where a live playlist is joined: two seconds back at 60 frames a second, so a
// key frame of the window is read and the first picture waits for no later segment.
constexpr const char* liveStartIndex = "-120";
// How far ahead of the clock pictures are decoded: more than the demuxer's
// arrival bursts, few enough that held 1080p pictures stay near 50 MB.
constexpr double decodeAheadSeconds = 0.25;
constexpr std::size_t maxDecodedAhead = 16;

std::string averrorText(int status) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(status, text, sizeof text);
    return text;
}

double nowSeconds() {
    return static_cast<double>(monotonicNanoseconds()) / 1e9;
}

// The HLS reader's requests, made through its format context: a playlist it reloads
// is shown with its hinted part listed (playlistWithHintedPartListed) or, with none
// hinted, with the next segment awaited (playlistWithNextSegmentAwaited); a request
// for a hinted part that the server gave up holding is made again.
class HintedPartReading {
public:
    HintedPartReading(AVFormatContext* context, const std::atomic<bool>& stopping)
        : open_(context->io_open), close_(context->io_close2), stopping_(stopping) {
        context->opaque = this;
        context->io_open = &HintedPartReading::openRequest;
        context->io_close2 = &HintedPartReading::closeRequest;
    }

private:
    struct Text {
        std::string bytes;
        std::size_t at = 0;
    };

    static bool isPlaylist(std::string_view url) { return url.substr(0, url.find('?')).ends_with(".m3u8"); }

    bool isHinted(std::string_view url) const {
        return std::any_of(hinted_.begin(), hinted_.end(), [&](const std::string& uri) {
            return url.size() > uri.size() && url.ends_with(uri) && url[url.size() - uri.size() - 1] == '/';
        });
    }

    static int readText(void* opaque, std::uint8_t* buffer, int size) {
        auto* text = static_cast<Text*>(opaque);
        const std::size_t count = std::min(text->bytes.size() - text->at, static_cast<std::size_t>(size));
        if (count == 0) {
            return AVERROR_EOF;
        }
        std::memcpy(buffer, text->bytes.data() + text->at, count);
        text->at += count;
        return static_cast<int>(count);
    }

    static int openRequest(AVFormatContext* s, AVIOContext** pb, const char* url, int flags,
                           AVDictionary** options) {
        auto* self = static_cast<HintedPartReading*>(s->opaque);
        // The first playlist is the context's own, closed by libavformat itself: left as it is.
        if (isPlaylist(url) && pb != &s->pb) {
            return self->openPlaylist(s, pb, url, flags, options);
        }
        if (self->awaited_ && std::string_view(url).ends_with(awaitedName)) {
            return self->openAwaited(s, pb, flags, options);
        }
        if (!self->isHinted(url)) {
            self->lastOtherOpen_ = nowSeconds();
            return self->open_(s, pb, url, flags, options);
        }
        // The server holds a hinted part's request a few seconds, then answers 503 (a
        // stream that paused); once low latency has ended it answers 404 until the part
        // is published. Asked again either way, so that the reader skips no part.
        const double deadline = nowSeconds() + 30;
        while (true) {
            const int status = self->open_(s, pb, url, flags, options);
            if (status >= 0) {
                self->waitOutReloadMargin();
                return status;
            }
            if ((status != AVERROR_HTTP_SERVER_ERROR && status != AVERROR_HTTP_NOT_FOUND) ||
                self->stopping_ || nowSeconds() > deadline) {
                return status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // A part or segment that was there when asked for comes back at once. The reader
    // reloads after it only once its shortest reload interval (1 ms) has passed since
    // the playlist was read (the init section is asked for right after), and otherwise
    // sleeps a tenth of a second: the answer waits that out.
    void waitOutReloadMargin() const {
        const double due = lastOtherOpen_ + reloadMarginSeconds;
        if (const double now = nowSeconds(); now < due) {
            std::this_thread::sleep_for(std::chrono::duration<double>(due - now));
        }
    }

    int readPlaylist(AVFormatContext* s, const char* url, int flags, AVDictionary** options,
                     std::string& text) {
        AVIOContext* in = nullptr;
        int status = open_(s, &in, url, flags, options);
        if (status < 0) {
            return status;
        }
        // A live playlist lists a few seconds of segments; one larger than this is no
        // playlist to hold in memory.
        constexpr std::size_t maximumPlaylistBytes = 4 << 20;
        std::uint8_t chunk[4096];
        while ((status = avio_read(in, chunk, sizeof chunk)) > 0) {
            if (text.size() + static_cast<std::size_t>(status) > maximumPlaylistBytes) {
                status = AVERROR_INVALIDDATA;
                break;
            }
            text.append(reinterpret_cast<const char*>(chunk), static_cast<std::size_t>(status));
        }
        close_(s, in);
        return status < 0 && status != AVERROR_EOF ? status : 0;
    }

    // The awaited segment: the playlist is read again a few times a segment's length
    // until it lists the segment, which is then opened.
    int openAwaited(AVFormatContext* s, AVIOContext** pb, int flags, AVDictionary** options) {
        const double deadline = nowSeconds() + 30;
        while (!stopping_ && nowSeconds() < deadline) {
            std::string text;
            if (const int status = readPlaylist(s, playlistURL_.c_str(), flags, nullptr, text); status < 0) {
                // A busy server is asked again: given up, the reader would skip the segment.
                if (status != AVERROR_HTTP_SERVER_ERROR) {
                    return status;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            if (text.find("#EXT-X-ENDLIST") != std::string::npos) {
                return AVERROR_EOF;
            }
            if (const std::optional<std::string> uri = listedSegmentURI(text, awaited_->sequence)) {
                waitOutReloadMargin();
                return open_(s, pb, resolved(*uri).c_str(), flags, options);
            }
            // A quarter of a segment's length: a few polls a segment.
            std::this_thread::sleep_for(
                std::chrono::duration<double>(std::clamp(awaited_->lastSegmentSeconds / 4, 0.004, 0.1)));
        }
        return AVERROR_EXIT;
    }

    // A URI of the playlist, as a URL.
    std::string resolved(const std::string& uri) const {
        if (uri.find("://") != std::string::npos) {
            return uri;
        }
        const std::string base = playlistURL_.substr(0, playlistURL_.find('?'));
        if (uri.starts_with('/')) {
            const std::size_t host = base.find("://");
            const std::size_t path = host == std::string::npos ? std::string::npos : base.find('/', host + 3);
            return (path == std::string::npos ? base : base.substr(0, path)) + uri;
        }
        return base.substr(0, base.rfind('/') + 1) + uri;
    }

    int openPlaylist(AVFormatContext* s, AVIOContext** pb, const char* url, int flags,
                     AVDictionary** options) {
        lastOtherOpen_ = nowSeconds();
        auto text = std::make_unique<Text>();
        if (const int status = readPlaylist(s, url, flags, options, text->bytes); status < 0) {
            return status;
        }
        playlistURL_ = url;
        if (std::optional<std::string> listed = playlistWithHintedPartListed(text->bytes)) {
            text->bytes = std::move(*listed);
            // The hint is the playlist's last line.
            const std::size_t last = text->bytes.find_last_of('\n', text->bytes.size() - 2);
            hinted_[nextHint_] = text->bytes.substr(last + 1, text->bytes.size() - last - 2);
            nextHint_ = (nextHint_ + 1) % hinted_.size();
        } else if ((awaited_ = playlistWithNextSegmentAwaited(text->bytes, awaitedName))) {
            text->bytes = std::move(awaited_->playlist);
        }
        constexpr int bufferSize = 4096;
        auto* buffer = static_cast<unsigned char*>(av_malloc(bufferSize));
        if (buffer == nullptr) {
            return AVERROR(ENOMEM);
        }
        *pb = avio_alloc_context(buffer, bufferSize, 0, text.get(), &HintedPartReading::readText, nullptr,
                                 nullptr);
        if (*pb == nullptr) {
            av_free(buffer);
            return AVERROR(ENOMEM);
        }
        text.release();
        return 0;
    }

    static int closeRequest(AVFormatContext* s, AVIOContext* pb) {
        if (pb != nullptr && pb->read_packet == &HintedPartReading::readText) {
            delete static_cast<Text*>(pb->opaque);
            av_freep(&pb->buffer);
            avio_context_free(&pb);
            return 0;
        }
        return static_cast<HintedPartReading*>(s->opaque)->close_(s, pb);
    }

    int (*open_)(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**);
    int (*close_)(AVFormatContext*, AVIOContext*);
    static constexpr double reloadMarginSeconds = 0.003;
    // The entry standing for the segment after a playlist's last (resolved against the
    // playlist's URL, never asked of the server).
    static constexpr std::string_view awaitedName = "awaited-next-segment.m4s";
    std::string playlistURL_;
    std::optional<AwaitedSegmentListing> awaited_;
    const std::atomic<bool>& stopping_;
    // When the reader last asked for anything but a hinted part: after a reload, the
    // init section comes first.
    double lastOtherOpen_ = 0;
    // The parts hinted lately, as the playlists name them (a request may follow a reload).
    std::array<std::string, 4> hinted_;
    std::size_t nextHint_ = 0;
};

class FfmpegItem final : public MediaPlayerItem {
public:
    explicit FfmpegItem(Url url) : url_(std::move(url)) {}

    const Url& url() const { return url_; }

    MediaPlayerItemStatus status() const override {
        std::lock_guard lock(mutex_);
        return status_;
    }
    std::optional<std::string> errorDescription() const override {
        std::lock_guard lock(mutex_);
        return error_;
    }
    double preferredForwardBufferDuration() const override {
        std::lock_guard lock(mutex_);
        return forwardBuffer_;
    }
    void setPreferredForwardBufferDuration(double seconds) override {
        std::lock_guard lock(mutex_);
        forwardBuffer_ = seconds; // the demux thread reads it within 50 ms
    }
    void setCanUseNetworkResourcesForLiveStreamingWhilePaused(bool) override {
        // The demux thread reads on while paused anyway: a live playlist must be followed.
    }
    std::vector<MediaTimeRange> loadedTimeRanges() const override {
        std::lock_guard lock(mutex_);
        return loaded_;
    }
    std::vector<MediaTimeRange> seekableTimeRanges() const override {
        std::lock_guard lock(mutex_);
        return seekable_;
    }
    double durationSeconds() const override {
        std::lock_guard lock(mutex_);
        return duration_;
    }
    std::shared_ptr<MediaObservation> observeStatus(std::function<void()> handler, bool initial) override {
        auto token = statusObservers_.add(handler);
        if (initial) {
            handler();
        }
        return token;
    }

    // ---- the player's side ----
    void setStatus(MediaPlayerItemStatus status, std::optional<std::string> error, double duration) {
        {
            std::lock_guard lock(mutex_);
            status_ = status;
            error_ = std::move(error);
            duration_ = duration;
        }
        statusObservers_.notify();
    }
    void setRanges(std::vector<MediaTimeRange> loaded, std::vector<MediaTimeRange> seekable) {
        std::lock_guard lock(mutex_);
        loaded_ = std::move(loaded);
        seekable_ = std::move(seekable);
    }
    void setDuration(double duration) {
        std::lock_guard lock(mutex_);
        duration_ = duration;
    }

private:
    const Url url_;
    mutable std::mutex mutex_;
    MediaPlayerItemStatus status_ = MediaPlayerItemStatus::unknown;
    std::optional<std::string> error_;
    double forwardBuffer_ = 0; // 0: the player's own choice
    double duration_ = nan;
    std::vector<MediaTimeRange> loaded_;
    std::vector<MediaTimeRange> seekable_;
    MediaObserverList statusObservers_;
};

// The avcC record of an MP4 sample entry as parameter sets.
std::optional<H264FormatDescription> formatFromAvcC(const std::uint8_t* data, int size) {
    if (data == nullptr || size < 7 || data[0] != 1) {
        return std::nullopt;
    }
    H264FormatDescription description;
    description.nalUnitHeaderLength = (data[4] & 0x03) + 1;
    int at = 5;
    for (int kind = 0; kind < 2; ++kind) {
        if (at >= size) {
            return std::nullopt;
        }
        const int count = kind == 0 ? (data[at] & 0x1F) : data[at];
        ++at;
        for (int i = 0; i < count; ++i) {
            if (at + 2 > size) {
                return std::nullopt;
            }
            const int length = data[at] << 8 | data[at + 1];
            at += 2;
            if (at + length > size) {
                return std::nullopt;
            }
            if (i == 0) { // the first of each kind
                description.parameterSets.emplace_back(data + at, data + at + length);
            }
            at += length;
        }
    }
    if (description.parameterSets.size() != 2) {
        return std::nullopt;
    }
    return description;
}

class FfmpegPlayer final : public MediaPlayer {
public:
    explicit FfmpegPlayer(std::shared_ptr<MediaPlayerItem> item) { replaceCurrentItem(std::move(item)); }
    ~FfmpegPlayer() override { replaceCurrentItem(nullptr); }

    std::shared_ptr<MediaPlayerItem> currentItem() const override {
        std::lock_guard lock(mutex_);
        return item_;
    }

    void replaceCurrentItem(std::shared_ptr<MediaPlayerItem> item) override {
        std::lock_guard replacing(replaceMutex_);
        endThreads();
        auto ffmpegItem = std::dynamic_pointer_cast<FfmpegItem>(item);
        std::vector<std::function<void(bool)>> interrupted;
        {
            std::lock_guard lock(mutex_);
            item_ = ffmpegItem;
            buffer_.clear();
            decoded_.clear();
            clockValid_ = false;
            clockRunning_ = false;
            clockMedia_ = 0;
            shownStart_ = nan;
            shownEnd_ = nan;
            readEnd_ = nan;
            firstRead_ = nan;
            decodedKey_ = false;
            image_ = VideoImage();
            decoder_.reset();
            interrupted.swap(seekCompletions_);
        }
        for (auto& completion : interrupted) {
            completion(false);
        }
        if (!ffmpegItem) {
            updateTimeControl();
            return;
        }
        stopping_ = false;
        demuxThread_ = std::thread([this, ffmpegItem] { demux(ffmpegItem); });
        presentThread_ = std::thread([this] { present(); });
    }

    void setActionAtItemEnd(MediaPlayerActionAtItemEnd) override {
        // A live item never ends while it is read; at its end the clock waits.
    }
    void setAutomaticallyWaitsToMinimizeStalling(bool) override {
        // The clock always waits while nothing is buffered.
    }

    void play() override {
        float rate = 0;
        {
            std::lock_guard lock(mutex_);
            rate = defaultRate_;
        }
        setRate(rate);
    }
    void pause() override { setRate(0); }
    void playImmediatelyAtRate(float rate) override { setRate(rate); }
    float rate() const override {
        std::lock_guard lock(mutex_);
        return rate_;
    }
    void setRate(float rate) override {
        bool changed = false;
        {
            std::lock_guard lock(mutex_);
            settleClockLocked();
            changed = rate != rate_;
            rate_ = std::max(0.0f, rate);
        }
        wake_.notify_all();
        if (changed) {
            rateObservers_.notify();
        }
        updateTimeControl();
    }
    void setDefaultRate(float rate) override {
        std::lock_guard lock(mutex_);
        defaultRate_ = rate > 0 ? rate : 1.0f;
    }
    MediaPlayerTimeControlStatus timeControlStatus() const override {
        std::lock_guard lock(mutex_);
        return timeControl_;
    }
    double currentTimeSeconds() const override {
        std::lock_guard lock(mutex_);
        return clockValid_ ? currentTimeLocked() : nan;
    }
    std::optional<std::string> errorDescription() const override { return std::nullopt; }

    void seek(double seconds, double, double, std::function<void(bool)> completion) override {
        std::vector<std::function<void(bool)>> interrupted;
        {
            std::lock_guard lock(mutex_);
            if (!item_) {
                interrupted.push_back(std::move(completion));
            } else {
                // Frames up to the target are decoded without being shown.
                interrupted.swap(seekCompletions_);
                clockMedia_ = seconds;
                clockMono_ = nowSeconds();
                clockValid_ = true;
                seekCompletions_.push_back(std::move(completion));
            }
        }
        wake_.notify_all();
        for (auto& earlier : interrupted) {
            earlier(false);
        }
    }

    std::shared_ptr<MediaObservation> observeRate(std::function<void()> handler) override {
        return rateObservers_.add(std::move(handler));
    }
    std::shared_ptr<MediaObservation> observeTimeControlStatus(std::function<void()> handler) override {
        return timeControlObservers_.add(std::move(handler));
    }
    std::shared_ptr<MediaObservation>
    observeDecodedFrames(std::function<void(double presentationSeconds)> handler) override {
        return decodedObservers_.add([this, handler = std::move(handler)] { handler(notifyingTime_); });
    }
    VideoImage currentImage() const override {
        std::lock_guard lock(mutex_);
        return image_;
    }

private:
    struct Packet {
        Bytes data;
        double time = 0;
        double duration = 0;
        bool key = false;
    };
    struct Decoded {
        PixelBuffer picture;
        double time = 0;
        double duration = 0;
    };

    // ---- the clock, with `mutex_` held ----
    double currentTimeLocked() const {
        if (!clockRunning_) {
            return clockMedia_;
        }
        return clockMedia_ + (nowSeconds() - clockMono_) * static_cast<double>(rate_);
    }
    void settleClockLocked() {
        clockMedia_ = currentTimeLocked();
        clockMono_ = nowSeconds();
    }

    void updateTimeControl() {
        bool changed = false;
        {
            std::lock_guard lock(mutex_);
            MediaPlayerTimeControlStatus status = MediaPlayerTimeControlStatus::paused;
            if (rate_ > 0) {
                status = clockRunning_ ? MediaPlayerTimeControlStatus::playing
                                       : MediaPlayerTimeControlStatus::waitingToPlayAtSpecifiedRate;
            }
            changed = status != timeControl_;
            timeControl_ = status;
        }
        if (changed) {
            timeControlObservers_.notify();
        }
    }

    void publishRangesLocked() {
        if (!item_) {
            return;
        }
        std::vector<MediaTimeRange> loaded;
        const double start = std::isfinite(shownStart_) ? shownStart_
                             : !decoded_.empty()        ? decoded_.front().time
                             : buffer_.empty()          ? nan
                                                        : buffer_.front().time;
        if (std::isfinite(start) && std::isfinite(readEnd_) && readEnd_ > start) {
            loaded.push_back({start, readEnd_ - start});
        }
        std::vector<MediaTimeRange> seekable;
        if (std::isfinite(firstRead_) && std::isfinite(readEnd_) && readEnd_ > firstRead_) {
            seekable.push_back({firstRead_, readEnd_ - firstRead_});
        }
        item_->setRanges(std::move(loaded), std::move(seekable));
    }

    void endThreads() {
        {
            std::lock_guard lock(mutex_); // no waiter misses the flag between its check and its wait
            stopping_ = true;
        }
        wake_.notify_all();
        if (demuxThread_.joinable()) {
            demuxThread_.join();
        }
        if (presentThread_.joinable()) {
            presentThread_.join();
        }
    }

    static int interruptCallback(void* opaque) {
        return static_cast<FfmpegPlayer*>(opaque)->stopping_ ? 1 : 0;
    }

    void demux(const std::shared_ptr<FfmpegItem>& item) {
        AVFormatContext* context = avformat_alloc_context();
        if (context == nullptr) {
            item->setStatus(MediaPlayerItemStatus::failed, averrorText(AVERROR(ENOMEM)), nan);
            return;
        }
        context->interrupt_callback.callback = &FfmpegPlayer::interruptCallback;
        context->interrupt_callback.opaque = this;
        HintedPartReading reading(context, stopping_);
        AVDictionary* options = nullptr;
        av_dict_set(&options, "live_start_index", liveStartIndex, 0);
        // One request per connection is what the loopback server speaks.
        av_dict_set(&options, "http_persistent", "0", 0);
        // No segment is asked for ahead of the one read: a hinted part's request waits
        // for the part, and would hold back the segment before it.
        av_dict_set(&options, "http_multiple", "0", 0);
        const AVInputFormat* format = av_find_input_format("hls");
        int status = avformat_open_input(&context, item->url().text.c_str(), format, &options);
        av_dict_free(&options);
        if (status < 0) {
            // avformat_open_input frees the context on failure.
            if (!stopping_) {
                item->setStatus(MediaPlayerItemStatus::failed, averrorText(status), nan);
            }
            return;
        }
        int video = -1;
        std::optional<H264FormatDescription> description;
        for (unsigned i = 0; i < context->nb_streams; ++i) {
            const AVCodecParameters* parameters = context->streams[i]->codecpar;
            if (parameters->codec_type == AVMEDIA_TYPE_VIDEO && parameters->codec_id == AV_CODEC_ID_H264) {
                video = static_cast<int>(i);
                description = formatFromAvcC(parameters->extradata, parameters->extradata_size);
                break;
            }
        }
        std::unique_ptr<H264DecoderSession> decoder;
        if (description) {
            try {
                decoder = std::make_unique<H264DecoderSession>(
                    // NV12: only the picture shown of each batch is converted to BGRA.
                    *description, PixelFormat::nv12,
                    [this](std::int32_t decodeStatus, PixelBuffer picture, std::int64_t ns) {
                        if (decodeStatus == 0) {
                            decodedPicture_ = std::move(picture);
                            decodedTime_ = static_cast<double>(ns) / 1e9;
                        }
                    });
            } catch (const std::exception&) {
                decoder.reset();
            }
        }
        if (!decoder) {
            avformat_close_input(&context);
            item->setStatus(MediaPlayerItemStatus::failed, averrorText(AVERROR_DECODER_NOT_FOUND), nan);
            return;
        }
        const AVRational timeBase = context->streams[video]->time_base;
        const bool live = context->duration == AV_NOPTS_VALUE;
        const double duration = live ? std::numeric_limits<double>::infinity()
                                     : static_cast<double>(context->duration) / AV_TIME_BASE;
        {
            std::lock_guard lock(mutex_);
            decoder_ = std::move(decoder);
        }
        item->setStatus(MediaPlayerItemStatus::readyToPlay, std::nullopt, duration);

        AVPacket* packet = av_packet_alloc();
        double joinStarted = nan; // the first unit's read, while a live item is joined
        while (!stopping_) {
            {
                // Read no further ahead of the clock than the item asks for.
                std::unique_lock lock(mutex_);
                while (!stopping_ && clockValid_ && std::isfinite(readEnd_) && buffer_.size() >= 2 &&
                       readEnd_ - currentTimeLocked() >=
                           std::max(item->preferredForwardBufferDuration(), 0.1)) {
                    wake_.wait_for(lock, std::chrono::milliseconds(50));
                }
            }
            if (stopping_) {
                break;
            }
            const double readStarted = nowSeconds();
            status = av_read_frame(context, packet);
            const double readEnded = nowSeconds();
            if (status == AVERROR(EAGAIN)) {
                std::unique_lock lock(mutex_);
                wake_.wait_for(lock, std::chrono::milliseconds(5), [&] { return stopping_.load(); });
                continue;
            }
            if (status < 0) {
                if (!stopping_) {
                    if (status == AVERROR_EOF) {
                        std::lock_guard lock(mutex_);
                        item->setDuration(readEnd_);
                    } else {
                        item->setStatus(MediaPlayerItemStatus::failed, averrorText(status), nan);
                    }
                }
                break;
            }
            if (packet->stream_index == video && packet->size > 0) {
                const std::int64_t stamp = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
                if (stamp != AV_NOPTS_VALUE) {
                    Packet entry;
                    entry.data.assign(packet->data, packet->data + packet->size);
                    entry.time = static_cast<double>(stamp) * av_q2d(timeBase);
                    entry.duration = static_cast<double>(packet->duration) * av_q2d(timeBase);
                    entry.key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
                    std::lock_guard lock(mutex_);
                    if (!std::isfinite(firstRead_)) {
                        firstRead_ = entry.time;
                    }
                    readEnd_ = std::isfinite(readEnd_) ? std::max(readEnd_, entry.time + entry.duration)
                                                       : entry.time + entry.duration;
                    if (!clockValid_) {
                        if (!std::isfinite(joinStarted)) {
                            joinStarted = readStarted;
                        }
                        // A finite item's clock starts at its first unit, a live one's at the edge.
                        if (!live || liveClockStartsAt(readEnded - readStarted, entry.duration,
                                                       readEnded - joinStarted)) {
                            clockValid_ = true;
                            clockMedia_ = entry.time;
                            clockMono_ = readEnded;
                        }
                    }
                    buffer_.push_back(std::move(entry));
                    publishRangesLocked();
                }
            }
            av_packet_unref(packet);
            wake_.notify_all();
        }
        av_packet_free(&packet);
        avformat_close_input(&context);
    }

    // Which buffered units go to the decoder now, with `mutex_` held: every unit
    // that is due, or else one unit ahead of the clock while few pictures wait, so
    // that decoding ahead never holds back a picture that falls due. An IDR
    // picture refreshes every reference: units before the newest due one need not
    // be decoded, and none before the first.
    std::vector<Packet> takeUnitsToDecodeLocked(double now) {
        std::vector<Packet> taken;
        if (!clockValid_) {
            return taken;
        }
        auto pastDue = std::find_if(buffer_.begin(), buffer_.end(),
                                    [&](const Packet& p) { return p.time > now + 0.0005; });
        const auto lastDueKey = std::find_if(std::make_reverse_iterator(pastDue), buffer_.rend(),
                                             [](const Packet& p) { return p.key; });
        if (lastDueKey != buffer_.rend()) {
            buffer_.erase(buffer_.begin(), std::prev(lastDueKey.base()));
        }
        if (!decodedKey_) {
            while (!buffer_.empty() && !buffer_.front().key) {
                buffer_.pop_front();
            }
        }
        while (!buffer_.empty()) {
            const Packet& next = buffer_.front();
            const bool due = next.time <= now + 0.0005;
            if (!due && (!taken.empty() || next.time > now + decodeAheadSeconds ||
                         decoded_.size() >= maxDecodedAhead)) {
                break;
            }
            decodedKey_ = decodedKey_ || next.key;
            taken.push_back(std::move(buffer_.front()));
            buffer_.pop_front();
        }
        return taken;
    }

    void present() {
        while (!stopping_) {
            std::vector<Packet> units;
            std::vector<std::function<void(bool)>> completions;
            H264DecoderSession* decoder = nullptr;
            {
                std::unique_lock lock(mutex_);
                // Start or hold the clock by what is buffered.
                if (rate_ > 0 && clockValid_) {
                    const double now = currentTimeLocked();
                    const bool starved =
                        buffer_.empty() && decoded_.empty() && !(std::isfinite(shownEnd_) && now < shownEnd_);
                    if (clockRunning_ && starved) {
                        settleClockLocked();
                        clockRunning_ = false;
                    } else if (!clockRunning_ && !starved) {
                        clockMono_ = nowSeconds();
                        clockRunning_ = true;
                    }
                } else if (clockRunning_) {
                    settleClockLocked();
                    clockRunning_ = false;
                }
                units = takeUnitsToDecodeLocked(currentTimeLocked());
                decoder = decoder_.get();
                completions.swap(seekCompletions_);
            }
            updateTimeControl();
            for (const Packet& packet : units) {
                if (decoder == nullptr || stopping_) {
                    break;
                }
                decodedPicture_ = PixelBuffer();
                decoder->decode(packet.data, static_cast<std::int64_t>(std::llround(packet.time * 1e9)),
                                static_cast<std::int64_t>(std::llround(packet.duration * 1e9)));
                if (decodedPicture_) {
                    std::lock_guard lock(mutex_);
                    decoded_.push_back({std::move(decodedPicture_), decodedTime_, packet.duration});
                }
            }

            // Every picture the clock has reached is told of; the newest is shown.
            std::vector<Decoded> reached;
            {
                std::lock_guard lock(mutex_);
                const double now = currentTimeLocked();
                while (!decoded_.empty() && clockValid_ && decoded_.front().time <= now + 0.0005) {
                    reached.push_back(std::move(decoded_.front()));
                    decoded_.pop_front();
                }
                if (!reached.empty()) {
                    shownStart_ = reached.back().time;
                    shownEnd_ = reached.back().time + reached.back().duration;
                }
                publishRangesLocked();
            }
            VideoImage newest;
            if (!reached.empty()) {
                try {
                    newest = VideoImage::fromPixelBuffer(reached.back().picture);
                } catch (const std::exception&) {
                }
            }
            if (newest) {
                std::lock_guard lock(mutex_);
                image_ = newest;
            }
            for (const Decoded& picture : reached) {
                notifyingTime_ = picture.time;
                decodedObservers_.notify();
            }
            for (auto& completion : completions) {
                completion(true);
            }
            // Sleep until the next picture is due or the next unit may be decoded,
            // or something arrives or changes.
            std::unique_lock lock(mutex_);
            double wait = 0.1;
            if (rate_ > 0 && clockRunning_) {
                const double now = currentTimeLocked();
                if (!decoded_.empty()) {
                    wait = std::min(wait, (decoded_.front().time - now) / static_cast<double>(rate_));
                }
                if (!buffer_.empty()) {
                    const double decodable = decoded_.size() < maxDecodedAhead
                                                 ? buffer_.front().time - decodeAheadSeconds
                                                 : buffer_.front().time;
                    wait = std::min(wait, (decodable - now) / static_cast<double>(rate_));
                }
                if (decoded_.empty() && buffer_.empty() && std::isfinite(shownEnd_) && now < shownEnd_) {
                    // The clock stops where the last picture ends, so a late unit is shown
                    // for its whole period rather than passed over.
                    wait = std::min(wait, (shownEnd_ - now) / static_cast<double>(rate_));
                }
                wait = std::clamp(wait, 0.0, 0.1);
            }
            if (wait > 0 && seekCompletions_.empty()) {
                const std::size_t held = buffer_.size();
                const float rate = rate_;
                const double clock = clockMedia_;
                wake_.wait_for(lock, std::chrono::duration<double>(wait), [&] {
                    return stopping_ || buffer_.size() != held || rate_ != rate || clockMedia_ != clock ||
                           !seekCompletions_.empty();
                });
            }
        }
    }

    std::mutex replaceMutex_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::atomic<bool> stopping_{false};
    std::thread demuxThread_;
    std::thread presentThread_;

    std::shared_ptr<FfmpegItem> item_;
    float rate_ = 0;
    float defaultRate_ = 1.0f;
    MediaPlayerTimeControlStatus timeControl_ = MediaPlayerTimeControlStatus::paused;
    bool clockValid_ = false;   // a time is known
    bool clockRunning_ = false; // it advances (playing, not starved)
    double clockMedia_ = 0;
    double clockMono_ = 0;
    std::deque<Packet> buffer_;
    std::deque<Decoded> decoded_; // decoded ahead of the clock, oldest first
    double shownStart_ = nan;
    double shownEnd_ = nan;
    double readEnd_ = nan;
    double firstRead_ = nan;
    bool decodedKey_ = false;
    std::unique_ptr<H264DecoderSession> decoder_;
    std::vector<std::function<void(bool)>> seekCompletions_;
    VideoImage image_;

    // The presentation thread's own.
    PixelBuffer decodedPicture_;
    double decodedTime_ = 0;
    double notifyingTime_ = 0;

    MediaObserverList rateObservers_;
    MediaObserverList timeControlObservers_;
    MediaObserverList decodedObservers_;
};

class FfmpegFactory final : public MediaPlayerFactory {
public:
    std::shared_ptr<MediaPlayerItem> makeItem(const Url& url) override {
        return std::make_shared<FfmpegItem>(url);
    }
    std::shared_ptr<MediaPlayer> makePlayer(std::shared_ptr<MediaPlayerItem> item) override {
        return std::make_shared<FfmpegPlayer>(std::move(item));
    }
    std::shared_ptr<MediaPlayerLayer> makeLayer(std::shared_ptr<MediaPlayer> player) override {
        return std::make_shared<BasicMediaPlayerLayer>(std::move(player));
    }
};

} // namespace

std::shared_ptr<MediaPlayerFactory> ffmpegMediaPlayerFactory() {
    static const std::shared_ptr<MediaPlayerFactory> factory = std::make_shared<FfmpegFactory>();
    return factory;
}

} // namespace quandrel::platform
