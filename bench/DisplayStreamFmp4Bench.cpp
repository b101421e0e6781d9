// The live receiver's fMP4 path against its references:
// - remuxing a 1080p60 stream's access units beside libavformat's own fragmented-MP4
//   muxer on the same units (writing to memory) and beside a memchr start-code scan
//   of the same bytes (the floor); base64 decoding and the contract's checks (SHA-256)
//   that append also runs are rows of their own;
// - a segment served to a loopback client (connect, GET, read to the end) beside a
//   plain loopback TCP server writing the same bytes on accept, for a P frame and a
//   key frame.
// The ratio rows time both sides in the same iteration and report them as counters.

#include "DisplayStreamBenchInput.hpp"
#include "Platform/Crypto/Base64.hpp"
#include "Platform/Sockets/Sockets.hpp"
#include "Core/Display/DisplayStreamBinaryTcpServer+Frames.hpp"
#include "Core/Display/DisplayStreamContractCore.hpp"
#include "Core/Display/LibavcodecAnnexBStreamDecoder.hpp"
#include "Core/Display/X264AnnexBEncoder.hpp"
#include "HarnessKit/LiveReceiver/DisplayStreamFmp4LocalResource.hpp"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <variant>

namespace {

using namespace quandrel;
using Clock = std::chrono::steady_clock;

struct Stream {
    DisplayStreamStart start;
    std::vector<DisplayStreamPacket> packets;
    std::vector<Bytes> payloads; // decoded Annex-B access units
    Bytes sps;                   // Annex-B, with start codes, for libavformat's extradata
    std::size_t totalBytes = 0;
};

const Stream& stream() {
    static const Stream value = [] {
        Stream s;
        s.start = bench::displayStreamStart1080p60(90'000);
        const std::vector<EncodedH264AnnexBFrame> frames = bench::movingBars1080p60();
        for (std::size_t i = 0; i < frames.size(); ++i) {
            s.packets.push_back(
                DisplayStreamPacketFactory::make("session-1", "stream-1", i + 1, frames[i], 0));
            s.payloads.push_back(frames[i].payload);
            s.totalBytes += frames[i].payload.size();
        }
        for (ByteView unit : LibavcodecAnnexBStreamDecoder::splitAnnexBViews(s.payloads.front())) {
            const int type = unit.front() & 0x1F;
            if (type == 7 || type == 8) {
                s.sps.insert(s.sps.end(), {0, 0, 0, 1});
                s.sps.insert(s.sps.end(), unit.begin(), unit.end());
            }
        }
        return s;
    }();
    return value;
}

void reportLoad(benchmark::State& state) {
    double load[1] = {0};
    if (getloadavg(load, 1) == 1) {
        state.counters["load1"] = load[0];
    }
}

// ---- remux ----

// Our remux of one access unit: scan, then moof + mdat with the sample written once.
std::size_t remuxOne(const Bytes& payload, std::uint32_t number, bool key) {
    std::vector<ByteView> sample;
    for (ByteView unit : LibavcodecAnnexBStreamDecoder::splitAnnexBViews(payload)) {
        const int type = unit.front() & 0x1F;
        if (type != 7 && type != 8) {
            sample.push_back(unit);
        }
    }
    const Bytes fragment =
        DisplayStreamFmp4BoxWriter::mediaFragment(number, number * 1'500ULL, 1'500, key, sample);
    benchmark::DoNotOptimize(fragment.data());
    return fragment.size();
}

std::size_t memchrScan(const Bytes& payload) {
    std::size_t codes = 0;
    const std::uint8_t* p = payload.data();
    const std::uint8_t* end = p + payload.size();
    while (p < end) {
        const void* hit = std::memchr(p, 1, static_cast<std::size_t>(end - p));
        if (hit == nullptr) {
            break;
        }
        const auto* one = static_cast<const std::uint8_t*>(hit);
        codes += one - payload.data() >= 2 && one[-1] == 0 && one[-2] == 0;
        p = one + 1;
    }
    return codes;
}

// libavformat's mp4 muxer, fragment per frame, into a reused memory buffer.
class LibavformatMuxer {
public:
    LibavformatMuxer() {
        const Stream& s = stream();
        avformat_alloc_output_context2(&context_, nullptr, "mp4", nullptr);
        AVStream* video = avformat_new_stream(context_, nullptr);
        video->time_base = {1, 90'000};
        video->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
        video->codecpar->codec_id = AV_CODEC_ID_H264;
        video->codecpar->width = 1920;
        video->codecpar->height = 1080;
        video->codecpar->extradata =
            static_cast<std::uint8_t*>(av_mallocz(s.sps.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        std::memcpy(video->codecpar->extradata, s.sps.data(), s.sps.size());
        video->codecpar->extradata_size = static_cast<int>(s.sps.size());
        ioBuffer_ = static_cast<std::uint8_t*>(av_malloc(65'536));
        context_->pb =
            avio_alloc_context(ioBuffer_, 65'536, 1, &output_, nullptr, &LibavformatMuxer::write, nullptr);
        AVDictionary* options = nullptr;
        av_dict_set(&options, "movflags", "frag_every_frame+empty_moov+default_base_moof", 0);
        if (avformat_write_header(context_, &options) < 0) {
            throw std::runtime_error("libavformat refused the header");
        }
        av_dict_free(&options);
        packet_ = av_packet_alloc();
    }
    ~LibavformatMuxer() {
        av_packet_free(&packet_);
        av_write_trailer(context_);
        avio_context_free(&context_->pb);
        avformat_free_context(context_);
    }
    std::size_t mux(const Bytes& payload, std::int64_t index, bool key) {
        output_.clear();
        av_packet_unref(packet_);
        packet_->data = const_cast<std::uint8_t*>(payload.data());
        packet_->size = static_cast<int>(payload.size());
        packet_->pts = packet_->dts = index * 1'500;
        packet_->duration = 1'500;
        packet_->flags = key ? AV_PKT_FLAG_KEY : 0;
        packet_->stream_index = 0;
        av_write_frame(context_, packet_);
        av_write_frame(context_, nullptr); // flush the fragment
        avio_flush(context_->pb);
        return output_.size();
    }

private:
    static int write(void* opaque, std::uint8_t* data, int size) {
        auto* out = static_cast<Bytes*>(opaque);
        out->insert(out->end(), data, data + size);
        return size;
    }
    AVFormatContext* context_ = nullptr;
    std::uint8_t* ioBuffer_ = nullptr;
    Bytes output_;
    AVPacket* packet_ = nullptr;
};

void BM_Fmp4RemuxAccessUnits(benchmark::State& state) {
    const Stream& s = stream();
    std::uint32_t n = 1;
    for (auto _ : state) {
        for (std::size_t i = 0; i < s.payloads.size(); ++i) {
            benchmark::DoNotOptimize(remuxOne(s.payloads[i], n++, s.packets[i].isKeyframe));
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.totalBytes));
    reportLoad(state);
}
BENCHMARK(BM_Fmp4RemuxAccessUnits)->Unit(benchmark::kMillisecond);

void BM_LibavformatFragmentedMp4(benchmark::State& state) {
    const Stream& s = stream();
    LibavformatMuxer muxer;
    std::int64_t index = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < s.payloads.size(); ++i) {
            benchmark::DoNotOptimize(muxer.mux(s.payloads[i], index++, s.packets[i].isKeyframe));
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.totalBytes));
    reportLoad(state);
}
BENCHMARK(BM_LibavformatFragmentedMp4)->Unit(benchmark::kMillisecond);

void BM_MemchrStartCodeScan(benchmark::State& state) {
    const Stream& s = stream();
    for (auto _ : state) {
        for (const Bytes& payload : s.payloads) {
            benchmark::DoNotOptimize(memchrScan(payload));
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.totalBytes));
    reportLoad(state);
}
BENCHMARK(BM_MemchrStartCodeScan)->Unit(benchmark::kMillisecond);

void BM_Base64DecodeOfThePackets(benchmark::State& state) {
    const Stream& s = stream();
    for (auto _ : state) {
        for (const DisplayStreamPacket& packet : s.packets) {
            benchmark::DoNotOptimize(platform::base64Decode(packet.payloadBase64));
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.totalBytes));
    reportLoad(state);
}
BENCHMARK(BM_Base64DecodeOfThePackets)->Unit(benchmark::kMillisecond);

void BM_ContractValidationOfThePackets(benchmark::State& state) {
    const Stream& s = stream();
    for (auto _ : state) {
        for (const DisplayStreamPacket& packet : s.packets) {
            DisplayStreamContractCore::validate(packet); // base64 and SHA-256 included
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.totalBytes));
    reportLoad(state);
}
BENCHMARK(BM_ContractValidationOfThePackets)->Unit(benchmark::kMillisecond);

// The whole append as the store runs it (validation, decode, remux, retention).
void BM_LocalResourceAppend(benchmark::State& state) {
    const Stream& s = stream();
    DisplayStreamFmp4LocalResource resource("127.0.0.1", 20, 2400, 64'000'000, 2'000'000, true);
    resource.start();
    std::uint64_t round = 0;
    for (auto _ : state) {
        for (DisplayStreamPacket packet : s.packets) {
            packet.sequence += round * s.packets.size();
            packet.timestampNs += static_cast<std::int64_t>(round * s.packets.size()) * 16'666'667;
            resource.append(s.start, packet, "bench");
        }
        ++round;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.totalBytes));
    reportLoad(state);
}
BENCHMARK(BM_LocalResourceAppend)->Unit(benchmark::kMillisecond);

// Both sides in one iteration, so load hits them alike; the counters are the ratios.
void BM_RemuxRatios(benchmark::State& state) {
    const Stream& s = stream();
    LibavformatMuxer muxer;
    Clock::duration ours{};
    Clock::duration theirs{};
    Clock::duration floor{};
    std::uint32_t n = 1;
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (std::size_t i = 0; i < s.payloads.size(); ++i) {
            benchmark::DoNotOptimize(remuxOne(s.payloads[i], n, s.packets[i].isKeyframe));
            ++n;
        }
        auto t1 = Clock::now();
        for (std::size_t i = 0; i < s.payloads.size(); ++i) {
            benchmark::DoNotOptimize(muxer.mux(s.payloads[i], n, s.packets[i].isKeyframe));
            ++n;
        }
        auto t2 = Clock::now();
        for (const Bytes& payload : s.payloads) {
            benchmark::DoNotOptimize(memchrScan(payload));
        }
        auto t3 = Clock::now();
        ours += t1 - t0;
        theirs += t2 - t1;
        floor += t3 - t2;
    }
    state.counters["remux_over_libavformat"] =
        std::chrono::duration<double>(ours) / std::chrono::duration<double>(theirs);
    state.counters["remux_over_memchr_scan"] =
        std::chrono::duration<double>(ours) / std::chrono::duration<double>(floor);
    reportLoad(state);
}
BENCHMARK(BM_RemuxRatios)->Unit(benchmark::kMillisecond);

// ---- serving ----

platform::UniqueFd connectLoopback(int port) {
    platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        throw std::runtime_error("connect failed");
    }
    return fd;
}

std::size_t fetch(int port, const std::string& request) {
    platform::UniqueFd fd = connectLoopback(port);
    platform::sendNoSignal(fd.get(), request.data(), request.size());
    std::size_t total = 0;
    char buffer[65'536];
    ssize_t n = 0;
    while ((n = ::recv(fd.get(), buffer, sizeof buffer, 0)) > 0) {
        total += static_cast<std::size_t>(n);
    }
    return total;
}

// Writes `bytes` to every connection on accept, then closes it.
class PlainServer {
public:
    explicit PlainServer(Bytes bytes) : bytes_(std::move(bytes)) {
        fd_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int yes = 1;
        setsockopt(fd_.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (::bind(fd_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd_.get(), 8) != 0) {
            throw std::runtime_error("plain server failed");
        }
        port_ = platform::boundIPv4Port(fd_.get());
        thread_ = std::thread([this] {
            while (!stopped_) {
                const int client = ::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0) {
                    continue;
                }
                platform::sendNoSignal(client, bytes_.data(), bytes_.size());
                platform::shutdownBoth(client);
                ::close(client);
            }
        });
    }
    ~PlainServer() {
        stopped_ = true;
        platform::shutdownBoth(fd_.get());
        thread_.join();
    }
    int port() const { return port_; }

private:
    Bytes bytes_;
    platform::UniqueFd fd_;
    int port_ = 0;
    std::atomic<bool> stopped_{false};
    std::thread thread_;
};

struct Served {
    std::unique_ptr<DisplayStreamFmp4LocalResource> resource;
    int port = 0;
    std::string prefix; // the token path of this start
    Bytes keySegment;
    Bytes pSegment;
};

const Served& served() {
    static const Served value = [] {
        Served s;
        s.resource = std::make_unique<DisplayStreamFmp4LocalResource>("127.0.0.1", 20, 2400, 64'000'000,
                                                                      2'000'000, true);
        const platform::Url url = s.resource->start();
        s.port = url.port.value_or(0);
        s.prefix = url.path.substr(0, url.path.rfind('/'));
        for (const DisplayStreamPacket& packet : stream().packets) {
            s.resource->append(stream().start, packet, "bench");
        }
        const std::string request = "GET " + s.prefix + "/segment-1.m4s HTTP/1.1\r\nHost: 127.0.0.1:" +
                                    std::to_string(s.port) + "\r\n\r\n";
        (void)fetch(s.port, request);
        return s;
    }();
    return value;
}

// range(0): 1 for the key frame's segment (1), 0 for a P frame's (2).
void BM_ServeSegmentRatio(benchmark::State& state) {
    const Served& s = served();
    const std::string target = state.range(0) == 1 ? "/segment-1.m4s" : "/segment-2.m4s";
    const std::string request =
        "GET " + s.prefix + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(s.port) + "\r\n\r\n";
    // The same bytes the resource answers with, head included.
    Bytes answer;
    {
        platform::UniqueFd fd = connectLoopback(s.port);
        platform::sendNoSignal(fd.get(), request.data(), request.size());
        char buffer[65'536];
        ssize_t n = 0;
        while ((n = ::recv(fd.get(), buffer, sizeof buffer, 0)) > 0) {
            answer.insert(answer.end(), buffer, buffer + n);
        }
    }
    PlainServer plain(answer);
    Clock::duration ours{};
    Clock::duration theirs{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(fetch(s.port, request));
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(fetch(plain.port(), request));
        const auto t2 = Clock::now();
        ours += t1 - t0;
        theirs += t2 - t1;
    }
    state.counters["bytes"] = static_cast<double>(answer.size());
    state.counters["served_over_plain_tcp"] =
        std::chrono::duration<double>(ours) / std::chrono::duration<double>(theirs);
    state.counters["served_us"] =
        std::chrono::duration<double, std::micro>(ours).count() / static_cast<double>(state.iterations());
    state.counters["plain_us"] =
        std::chrono::duration<double, std::micro>(theirs).count() / static_cast<double>(state.iterations());
    reportLoad(state);
}
BENCHMARK(BM_ServeSegmentRatio)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
