// Glass to glass of the live receiver's player path: a 1080p60 stream appended at
// 60 fps to a running local resource and played by the pipeline's player; for each
// frame the time from its `append` returning to its decode in the player, matched by
// presentation time (below zero when the player, waiting on the hinted part, shows
// it before the append has returned). Low latency on and off, beside the same playlist read and
// decoded by libavformat and libavcodec alone (the reference row). Median, p95 and
// max are counters; frames of the first seconds (joining, the first seek) are left
// out. `bunched` counts pictures followed within 4 ms by the next: on screen for
// less than their frame period. The reference demuxer delivers in bursts (it polls
// the playlist), so it bunches by nature; the player asks for each hinted part
// ahead, so with low latency on its pictures arrive one at a time.

#include "DisplayStreamBenchInput.hpp"
#include "Core/Display/DisplayStreamBinaryTcpServer+Frames.hpp"
#include "Core/Display/X264AnnexBEncoder.hpp"
#include "HarnessKit/LiveReceiver/DisplayStreamFmp4PlayerPipeline.hpp"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>

namespace {

using namespace quandrel;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto warmUp = 4s;
constexpr auto measured = 8s;

const std::vector<EncodedH264AnnexBFrame>& frames() {
    static const std::vector<EncodedH264AnnexBFrame> value = bench::movingBars1080p60();
    return value;
}

DisplayStreamStart startMessage() {
    return bench::displayStreamStart1080p60(90'000);
}

// When each fragment's append returned, by its start on the media timeline (µs),
// and when each was decoded.
class Latencies {
public:
    void appended(double mediaSeconds, Clock::time_point at) {
        std::lock_guard lock(mutex_);
        const auto key = std::llround(mediaSeconds * 1e6);
        appended_[key] = at;
        // A picture decoded before its append returned (the player had asked for the part
        // ahead): a latency at or below zero.
        auto early = pending_.lower_bound(key - 2'000);
        if (early != pending_.end() && std::llabs(early->first - key) <= 2'000) {
            samples_.push_back(std::chrono::duration<double, std::milli>(early->second - at).count());
            pending_.erase(early);
        }
    }
    void decoded(double mediaSeconds, Clock::time_point at) {
        std::lock_guard lock(mutex_);
        if (!measuring_) {
            return;
        }
        // Two pictures a few milliseconds apart: the earlier one was never on screen
        // for its frame period.
        if (lastDecoded_ && at - *lastDecoded_ < 4ms) {
            ++bunched_;
        }
        lastDecoded_ = at;
        const auto key = std::llround(mediaSeconds * 1e6);
        auto found = appended_.lower_bound(key - 2'000);
        if (found != appended_.end() && std::llabs(found->first - key) <= 2'000) {
            samples_.push_back(std::chrono::duration<double, std::milli>(at - found->second).count());
        } else {
            pending_[key] = at;
        }
    }
    void setMeasuring(bool measuring) {
        std::lock_guard lock(mutex_);
        measuring_ = measuring;
    }
    void report(benchmark::State& state) {
        std::lock_guard lock(mutex_);
        std::sort(samples_.begin(), samples_.end());
        const auto at = [&](double q) {
            return samples_.empty() ? 0.0
                                    : samples_[static_cast<std::size_t>(q * double(samples_.size() - 1))];
        };
        state.counters["median_ms"] = at(0.5);
        state.counters["p95_ms"] = at(0.95);
        // A clock that never stalls on this arrival pattern lags by the latest arrival.
        state.counters["max_ms"] = samples_.empty() ? 0.0 : samples_.back();
        state.counters["frames"] = static_cast<double>(samples_.size());
        state.counters["unmatched"] = static_cast<double>(pending_.size());
        state.counters["bunched"] = static_cast<double>(bunched_);
    }

private:
    std::mutex mutex_;
    std::map<long long, Clock::time_point> appended_;
    std::vector<double> samples_;
    std::map<long long, Clock::time_point> pending_; // decoded, not yet appended
    std::int64_t bunched_ = 0;
    std::optional<Clock::time_point> lastDecoded_;
    bool measuring_ = false;
};

// Appends the looped stream at 60 fps, noting each fragment's start and return time.
class Producer {
public:
    Producer(DisplayStreamFmp4LocalResource& resource, Latencies& latencies)
        : thread_([this, &resource, &latencies] {
              const DisplayStreamStart start = startMessage();
              double published = 0;
              auto next = Clock::now();
              for (std::uint64_t sequence = 1; !stopped_; ++sequence) {
                  const std::size_t index = (sequence - 1) % frames().size();
                  DisplayStreamPacket packet =
                      DisplayStreamPacketFactory::make("session-1", "stream-1", sequence, frames()[index], 0);
                  packet.timestampNs = static_cast<std::int64_t>(sequence - 1) * 16'666'667;
                  const auto result = resource.append(start, packet, "live");
                  const auto returned = Clock::now();
                  if (result.emittedFragmentSequence) {
                      latencies.appended(published, returned);
                      published = resource.snapshot().totalAppendedMediaSeconds;
                  }
                  next += 16'666'667ns;
                  std::this_thread::sleep_until(next);
              }
          }) {}
    ~Producer() {
        stopped_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stopped_{false};
    std::thread thread_;
};

void reportLoad(benchmark::State& state) {
    double load[1] = {0};
    if (getloadavg(load, 1) == 1) {
        state.counters["load1"] = load[0];
    }
}

void BM_PipelineGlassToGlass(benchmark::State& state) {
    const bool lowLatency = state.range(0) != 0;
    // Joined after the stream has run this long (a viewer opened late), or at its start.
    const auto joinAfter = std::chrono::seconds(state.range(1));
    frames();
    for (auto _ : state) {
        auto resource = std::make_shared<DisplayStreamFmp4LocalResource>(
            "127.0.0.1", 20.0, 2400, 64'000'000, DisplayStreamFmp4Remuxer::defaultMaxFragmentPayloadBytes,
            lowLatency);
        resource->start();
        Latencies latencies;
        Producer producer(*resource, latencies);
        auto executor = std::make_shared<platform::ManualSerialExecutor>();
        auto pipeline = DisplayStreamFmp4PlayerPipeline::make(resource, executor);
        std::shared_ptr<platform::MediaObservation> decoded;
        const auto began = Clock::now();
        while (Clock::now() - began < joinAfter + warmUp + measured) {
            executor->run([&] {
                if (!decoded && resource->snapshot().hasInitializationSegment &&
                    Clock::now() - began >= joinAfter) {
                    auto layer = pipeline->prepare("live", "stream-1", true);
                    decoded = layer->player()->observeDecodedFrames(
                        [&latencies](double seconds) { latencies.decoded(seconds, Clock::now()); });
                }
                pipeline->ensurePlaybackAtLiveEdge();
            });
            executor->runUntilIdle();
            latencies.setMeasuring(Clock::now() - began >= joinAfter + warmUp);
            std::this_thread::sleep_for(100ms);
        }
        state.counters["live_edge_seeks"] =
            static_cast<double>(executor->run([&] { return pipeline->snapshot().liveEdgeSeekCount; }));
        state.counters["drift_s"] = executor->run([&] { return pipeline->snapshot().liveEdgeDriftSeconds; });
        executor->run([&] { pipeline->stop(); });
        decoded.reset();
        // A stall past a quarter second ends low latency for the generation.
        state.counters["low_latency_held"] = resource->isLowLatencyEnabled() ? 1 : 0;
        latencies.report(state);
    }
    reportLoad(state);
}
BENCHMARK(BM_PipelineGlassToGlass)
    ->ArgNames({"lowLatency", "joinAfterSeconds"})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 5})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// The reference: libavformat reads the same live playlist and libavcodec decodes it.
void BM_LibavformatAloneGlassToGlass(benchmark::State& state) {
    const bool lowLatency = state.range(0) != 0;
    frames();
    for (auto _ : state) {
        auto resource = std::make_shared<DisplayStreamFmp4LocalResource>(
            "127.0.0.1", 20.0, 2400, 64'000'000, DisplayStreamFmp4Remuxer::defaultMaxFragmentPayloadBytes,
            lowLatency);
        const std::string url = resource->start().text;
        Latencies latencies;
        Producer producer(*resource, latencies);
        while (!resource->snapshot().hasInitializationSegment) {
            std::this_thread::sleep_for(10ms);
        }
        AVFormatContext* context = nullptr;
        AVDictionary* options = nullptr;
        av_dict_set(&options, "live_start_index", "-1", 0);
        av_dict_set(&options, "http_persistent", "0", 0);
        if (avformat_open_input(&context, url.c_str(), av_find_input_format("hls"), &options) < 0) {
            av_dict_free(&options);
            state.SkipWithError("libavformat did not open the playlist");
            return;
        }
        av_dict_free(&options);
        const AVStream* stream = context->streams[0];
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
        AVCodecContext* decoder = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(decoder, stream->codecpar);
        decoder->thread_count = 1;
        decoder->flags |= AV_CODEC_FLAG_LOW_DELAY;
        avcodec_open2(decoder, codec, nullptr);
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        const auto began = Clock::now();
        while (Clock::now() - began < warmUp + measured && av_read_frame(context, packet) >= 0) {
            latencies.setMeasuring(Clock::now() - began >= warmUp);
            if (avcodec_send_packet(decoder, packet) >= 0) {
                while (avcodec_receive_frame(decoder, frame) >= 0) {
                    latencies.decoded(static_cast<double>(frame->best_effort_timestamp) *
                                          av_q2d(stream->time_base),
                                      Clock::now());
                }
            }
            av_packet_unref(packet);
        }
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&decoder);
        avformat_close_input(&context);
        latencies.report(state);
    }
    reportLoad(state);
}
BENCHMARK(BM_LibavformatAloneGlassToGlass)
    ->Arg(1)
    ->Arg(0)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace
