// 1080p H.264 through the viewer's decoder path (contract check, base64, Annex-B
// split, length-prefixed sample, decoder session, BGRA picture and its image)
// against libavcodec's h264 decoder fed the same Annex-B bytes directly, with the
// same libyuv conversion to BGRA: the whole path at most 1.15x. Compare the two
// times of one run (Release build). Both decode with the same threads.
#include "Platform/Crypto/Base64.hpp"
#include "Platform/Host/SystemFacts.hpp"
#include "Platform/Video/H264EncoderSession.hpp"
#include "Platform/Video/PixelBuffer.hpp"
#include "Core/Display/DisplayStreamBinaryTcpServer+Frames.hpp"
#include "Core/Display/DisplayStreamH264LivePreview.hpp"
#include "Core/Display/X264AnnexBEncoder.hpp"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
}
#include <libyuv.h>

#include <cstring>
#include <vector>

namespace {

using namespace quandrel;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFps = 60;
constexpr int kFrames = 60; // one keyframe, then deltas

DisplayStreamStart streamStart() {
    DisplayStreamStart start;
    start.type = "display.stream.start";
    start.sessionId = "session-1";
    start.streamId = "stream-1";
    start.codec = "video/h264-annexb";
    start.width = kWidth;
    start.height = kHeight;
    start.fpsTarget = kFps;
    start.timescale = 1'000'000'000;
    start.transport = "tcp.length-prefixed-binary-display-stream";
    start.fallbackMessageType = "display.frame";
    start.startedAtNs = 1;
    return start;
}

// A desktop-like picture with a block that moves every frame.
const std::vector<DisplayStreamPacket>& packets() {
    static const std::vector<DisplayStreamPacket> stream = [] {
        std::vector<EncodedH264AnnexBFrame> frames;
        X264AnnexBEncoder encoder(kWidth, kHeight, kFps, 9'000'000, kFrames, 1, true, true,
                                  [&](X264AnnexBEncoder::Result result) {
                                      frames.push_back(std::get<EncodedH264AnnexBFrame>(result));
                                  });
        for (int f = 0; f < kFrames; ++f) {
            platform::PixelBuffer b =
                platform::PixelBuffer::make(platform::PixelFormat::bgra, kWidth, kHeight);
            for (int y = 0; y < kHeight; ++y) {
                std::uint8_t* row = b.plane(0) + std::ptrdiff_t(y) * b.stride(0);
                for (int x = 0; x < kWidth; ++x) {
                    const bool block = x >= f * 24 && x < f * 24 + 300 && y >= 300 && y < 600;
                    row[x * 4] = std::uint8_t(block ? 40 : (x / 8) * 3);
                    row[x * 4 + 1] = std::uint8_t(block ? 200 : (y / 8) * 5);
                    row[x * 4 + 2] = std::uint8_t(block ? 90 : ((x ^ y) & 0x3F) + 100);
                    row[x * 4 + 3] = 255;
                }
            }
            encoder.encode(b, 1 + f * 16'666'667LL, {}, {}, {}, 0, {});
        }
        std::vector<DisplayStreamPacket> out;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            out.push_back(DisplayStreamPacketFactory::make("session-1", "stream-1", i + 1, frames[i], 0));
        }
        return out;
    }();
    return stream;
}

void BM_DecoderPath(benchmark::State& state) {
    const auto& stream = packets();
    DisplayStreamH264LivePreviewRenderer renderer(streamStart(), false,
                                                  DisplayStreamLivePreviewRenderSurface::cgImage);
    std::size_t index = 0;
    std::int64_t pictures = 0;
    for (auto _ : state) {
        if (auto frame = renderer.render(stream[index % stream.size()])) {
            benchmark::DoNotOptimize(frame->renderImage->image.pixels());
            ++pictures;
        }
        ++index;
    }
    state.counters["pictures"] = double(pictures);
}
BENCHMARK(BM_DecoderPath)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LibavcodecDirectly(benchmark::State& state) {
    const auto& stream = packets();
    std::vector<Bytes> payloads;
    for (const DisplayStreamPacket& packet : stream) {
        payloads.push_back(*platform::base64Decode(packet.payloadBase64));
    }
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    // The threads the path's decoder session takes for this picture size on this
    // machine, the same way: slices side by side, each picture out of its own send.
    c->thread_count = platform::h264SliceThreadCount(kWidth, kHeight, platform::usableProcessorCount());
    c->thread_type = FF_THREAD_SLICE;
    c->flags |= AV_CODEC_FLAG_LOW_DELAY;
    if (avcodec_open2(c, codec, nullptr) < 0) {
        state.SkipWithError("the h264 decoder did not open");
        return;
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::size_t index = 0;
    std::int64_t pictures = 0;
    for (auto _ : state) {
        const Bytes& payload = payloads[index % payloads.size()];
        av_new_packet(packet, int(payload.size()));
        std::memcpy(packet->data, payload.data(), payload.size());
        avcodec_send_packet(c, packet);
        av_packet_unref(packet);
        while (avcodec_receive_frame(c, frame) == 0) {
            // The same work the path does with a picture: a new BGRA buffer.
            platform::PixelBuffer bgra =
                platform::PixelBuffer::make(platform::PixelFormat::bgra, frame->width, frame->height);
            libyuv::I420ToARGB(frame->data[0], frame->linesize[0], frame->data[1], frame->linesize[1],
                               frame->data[2], frame->linesize[2], bgra.plane(0), bgra.stride(0),
                               frame->width, frame->height);
            benchmark::DoNotOptimize(bgra.plane(0));
            av_frame_unref(frame);
            ++pictures;
        }
        ++index;
    }
    state.counters["threads"] = double(c->thread_count);
    state.counters["pictures"] = double(pictures);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&c);
}
BENCHMARK(BM_LibavcodecDirectly)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
