// The display stream's two video paths against the libraries driven directly:
// - 1080p NV12 through the whole encoder (session, sample split, Annex-B payload)
//   against libx264 through libavcodec with the same settings: at most 1.0x;
// - BGRA 1920x1200 to letterboxed NV12 1280x720 against the libyuv calls alone:
//   at most 1.1x.
// Compare the pairs' times in one run (Release build).
#include "Platform/Video/PixelBuffer.hpp"
#include "Platform/Video/PixelConversion.hpp"
#include "Core/Display/X264AnnexBEncoder.hpp"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}
#include <libyuv/convert_from_argb.h>
#include <libyuv/planar_functions.h>
#include <libyuv/scale_argb.h>

#include <vector>

namespace {

using quandrel::platform::PixelBuffer;
using quandrel::platform::PixelFormat;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFps = 60;
constexpr std::int64_t kBitRate = 9'000'000;
constexpr int kFrames = 8;

// A few frames of moving content, reused round robin by both encoders.
const std::vector<PixelBuffer>& movingFrames() {
    static const std::vector<PixelBuffer> frames = [] {
        std::vector<PixelBuffer> out;
        std::uint32_t seed = 3;
        for (int f = 0; f < kFrames; ++f) {
            PixelBuffer b = PixelBuffer::make(PixelFormat::nv12, kWidth, kHeight);
            for (int y = 0; y < kHeight; ++y) {
                for (int x = 0; x < kWidth; ++x) {
                    seed = seed * 1664525u + 1013904223u;
                    b.plane(0)[y * b.stride(0) + x] =
                        std::uint8_t(16 + ((x + y + f * 8) / 4) % 200 + ((seed >> 28) & 7));
                }
            }
            for (int y = 0; y < b.planeHeight(1); ++y) {
                for (int x = 0; x < kWidth; ++x) {
                    b.plane(1)[y * b.stride(1) + x] = std::uint8_t(128 + (x / 2 + y + f) % 32);
                }
            }
            out.push_back(b);
        }
        return out;
    }();
    return frames;
}

void BM_EncoderWholePath(benchmark::State& state) {
    std::size_t bytes = 0;
    quandrel::X264AnnexBEncoder encoder(
        kWidth, kHeight, kFps, kBitRate, 2 * kFps, 1, true, true,
        [&bytes](quandrel::X264AnnexBEncoder::Result result) {
            bytes += std::get<quandrel::EncodedH264AnnexBFrame>(result).payload.size();
        });
    const auto& frames = movingFrames();
    std::int64_t index = 0;
    for (auto _ : state) {
        encoder.encode(frames[std::size_t(index % kFrames)], index * 16'666'667, {}, {}, {}, 0, {});
        ++index;
    }
    state.counters["bytes_per_frame"] = double(bytes) / double(index);
}
BENCHMARK(BM_EncoderWholePath)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Libx264DirectlyThroughLibavcodec(benchmark::State& state) {
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    AVCodecContext* c = avcodec_alloc_context3(codec);
    c->width = kWidth;
    c->height = kHeight;
    c->pix_fmt = AV_PIX_FMT_NV12;
    c->time_base = AVRational{1, kFps};
    c->framerate = AVRational{kFps, 1};
    c->gop_size = 2 * kFps;
    c->max_b_frames = 0;
    c->bit_rate = kBitRate;
    c->rc_max_rate = kBitRate;
    c->rc_buffer_size = int(kBitRate / 4);
    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", "ultrafast", 0);
    av_dict_set(&options, "tune", "zerolatency", 0);
    av_dict_set(&options, "profile", "baseline", 0);
    av_dict_set(&options, "forced-idr", "1", 0);
    av_dict_set(&options, "sc_threshold", "0", 0);
    if (avcodec_open2(c, codec, &options) < 0) {
        state.SkipWithError("libx264 did not open");
        return;
    }
    av_dict_free(&options);
    // The same pictures in frames libavcodec owns, so that nothing is copied per frame.
    std::vector<AVFrame*> frames;
    for (const PixelBuffer& b : movingFrames()) {
        AVFrame* f = av_frame_alloc();
        f->format = AV_PIX_FMT_NV12;
        f->width = kWidth;
        f->height = kHeight;
        av_frame_get_buffer(f, 64);
        libyuv::CopyPlane(b.plane(0), b.stride(0), f->data[0], f->linesize[0], kWidth, kHeight);
        libyuv::CopyPlane(b.plane(1), b.stride(1), f->data[1], f->linesize[1], kWidth, kHeight / 2);
        frames.push_back(f);
    }
    AVPacket* packet = av_packet_alloc();
    std::size_t bytes = 0;
    std::int64_t index = 0;
    for (auto _ : state) {
        AVFrame* f = frames[std::size_t(index % kFrames)];
        f->pts = index;
        f->pict_type = index == 0 ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
        avcodec_send_frame(c, f);
        while (avcodec_receive_packet(c, packet) == 0) {
            bytes += std::size_t(packet->size);
            av_packet_unref(packet);
        }
        ++index;
    }
    state.counters["bytes_per_frame"] = double(bytes) / double(index);
    av_packet_free(&packet);
    for (AVFrame* f : frames) {
        av_frame_free(&f);
    }
    avcodec_free_context(&c);
}
BENCHMARK(BM_Libx264DirectlyThroughLibavcodec)->Unit(benchmark::kMillisecond)->UseRealTime();

PixelBuffer desktopPicture() {
    PixelBuffer b = PixelBuffer::make(PixelFormat::bgra, 1920, 1200);
    for (int y = 0; y < 1200; ++y) {
        for (int x = 0; x < 1920 * 4; ++x) {
            b.plane(0)[y * b.stride(0) + x] = std::uint8_t((x * 7 + y * 3) & 0xFF);
        }
    }
    return b;
}

void BM_LetterboxBGRAToNV12(benchmark::State& state) {
    const PixelBuffer source = desktopPicture();
    const PixelBuffer target = PixelBuffer::make(PixelFormat::nv12, 1280, 720);
    for (auto _ : state) {
        benchmark::DoNotOptimize(quandrel::platform::letterbox(source, 0, target));
    }
}
BENCHMARK(BM_LetterboxBGRAToNV12)->Unit(benchmark::kMicrosecond);

void BM_LibyuvCallsAlone(benchmark::State& state) {
    const PixelBuffer source = desktopPicture();
    const PixelBuffer target = PixelBuffer::make(PixelFormat::nv12, 1280, 720);
    const PixelBuffer scaled = PixelBuffer::make(PixelFormat::bgra, 1152, 720);
    for (auto _ : state) {
        libyuv::SetPlane(target.plane(0), target.stride(0), 64, 720, 16);
        libyuv::SetPlane(target.plane(0) + 1216, target.stride(0), 64, 720, 16);
        libyuv::SetPlane(target.plane(1), target.stride(1), 64, 360, 128);
        libyuv::SetPlane(target.plane(1) + 1216, target.stride(1), 64, 360, 128);
        libyuv::ARGBScale(source.plane(0), source.stride(0), 1920, 1200, scaled.plane(0), scaled.stride(0),
                          1152, 720, libyuv::kFilterBilinear);
        libyuv::ARGBToNV12(scaled.plane(0), scaled.stride(0), target.plane(0) + 64, target.stride(0),
                           target.plane(1) + 64, target.stride(1), 1152, 720);
        benchmark::DoNotOptimize(target.plane(0));
    }
}
BENCHMARK(BM_LibyuvCallsAlone)->Unit(benchmark::kMicrosecond);

} // namespace
