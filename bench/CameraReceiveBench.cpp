// The host's per-picture work for an incoming 1280x720 camera stream: decode,
// NV12 conversion into a memory file and publication into a virtual camera sink
// (an in-process stand-in that takes every sample at once), beside libavcodec's
// decode alone of the same packets with the same settings. The target is at most
// 1.3 times the decode alone per picture at the median.
#include "BenchScratchFolder.hpp"
#include "Platform/VirtualCamera/VirtualCamera.hpp"
#include "Core/FileTransfer/FileTransferChunkValidator.hpp"
#include "Workspace/Camera/CameraSinkPublisher.hpp"
#include "Workspace/Camera/CameraVideoDecoder.hpp"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace quandrel;

constexpr int kFrames = 60;

const std::filesystem::path& workFolder() {
    return bench::scratchFolder("quandrel-camera-bench");
}

// One access unit per picture, made by ffmpeg's libx264 (as a phone's stream would come).
const std::vector<Bytes>& accessUnits() {
    static const std::vector<Bytes> units = [] {
        const auto file = workFolder() / "stream.h264";
        const std::string command =
            "ffmpeg -v error -y -f lavfi -i testsrc=size=1280x720:rate=30 -frames:v " +
            std::to_string(kFrames) +
            " -pix_fmt yuv420p -c:v libx264 -preset ultrafast -tune zerolatency -x264-params aud=1:keyint=" +
            std::to_string(kFrames) + " -f h264 '" + file.string() + "'";
        if (std::system(command.c_str()) != 0)
            std::abort();
        std::ifstream in(file, std::ios::binary);
        const Bytes stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::size_t> starts;
        for (std::size_t i = 0; i + 4 < stream.size(); ++i) {
            if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 0 && stream[i + 3] == 1 &&
                (stream[i + 4] & 0x1F) == 9) {
                starts.push_back(i);
            }
        }
        std::vector<Bytes> out;
        for (std::size_t k = 0; k < starts.size(); ++k) {
            const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : stream.size();
            out.emplace_back(stream.begin() + std::ptrdiff_t(starts[k]),
                             stream.begin() + std::ptrdiff_t(end));
        }
        return out;
    }();
    return units;
}

template <class M> void fillHead(M& m, std::string type) {
    m.type = std::move(type);
    m.protocolVersion = "0.1";
    m.requestId = "request-1";
    m.hostDeviceId = "mac-1";
    m.clientDeviceId = "phone-1";
    m.sessionId = "session-1";
    m.connectionInstanceId = "connection-1";
    m.cameraOperationId = "camera-op-1";
    m.cameraStreamId = "camera-stream-1";
}

CameraStreamStart streamStart() {
    CameraStreamStart s;
    fillHead(s, "camera.stream.start");
    s.codec = "video/h264-annexb";
    s.width = 1280;
    s.height = 720;
    s.fpsTarget = 30;
    s.timescale = 1'000'000'000;
    s.transport = "tcp.length-prefixed-binary-camera-stream";
    s.mediaPort = 48227;
    s.startedAtNs = 0;
    s.sourceKind = CameraSourceKind::camera;
    return s;
}

std::vector<CameraStreamPacket> packets() {
    std::vector<CameraStreamPacket> out;
    const auto& units = accessUnits();
    for (std::size_t k = 0; k < units.size(); ++k) {
        CameraStreamPacket p;
        fillHead(p, "camera.stream.packet");
        p.sequence = k + 1;
        p.timestampNs = std::int64_t(k) * 33'333'333;
        p.durationNs = 33'333'333;
        p.isKeyframe = k == 0;
        p.byteLength = std::int64_t(units[k].size());
        p.sha256 = FileTransferChunkValidator::sha256Hex(units[k]);
        out.push_back(p);
    }
    return out;
}

// A virtual camera device that takes every sample as soon as it arrives.
class InstantSink {
public:
    explicit InstantSink(const std::filesystem::path& folder) {
        platform::prepareVirtualCameraSocketFolder(folder);
        path_ = (folder / "camera.sock").string();
        const std::string& path = path_;
        ::unlink(path.c_str()); // left by the previous repetition
        listener_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 8);
        thread_ = std::thread([this] { run(); });
    }
    ~InstantSink() {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
        ::unlink(path_.c_str());
    }

private:
    void run() {
        std::vector<int> clients;
        while (!stopping_) {
            std::vector<pollfd> fds{{listener_, POLLIN, 0}};
            for (int fd : clients)
                fds.push_back({fd, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), 100) <= 0)
                continue;
            if (fds[0].revents & POLLIN) {
                const int c = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (c >= 0)
                    clients.push_back(c);
            }
            for (std::size_t i = 1; i < fds.size(); ++i) {
                if (fds[i].revents && !serve(fds[i].fd)) {
                    ::close(fds[i].fd);
                    std::erase(clients, fds[i].fd);
                }
            }
        }
        for (int fd : clients)
            ::close(fd);
    }
    // False once the client has gone.
    bool serve(int fd) {
        char buffer[65536];
        iovec io{buffer, sizeof buffer};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
        msghdr header{};
        header.msg_iov = &io;
        header.msg_iovlen = 1;
        header.msg_control = control;
        header.msg_controllen = sizeof control;
        const auto n = ::recvmsg(fd, &header, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        if (n <= 0)
            return false;
        if (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr && c->cmsg_type == SCM_RIGHTS) {
            int memfd = -1;
            std::memcpy(&memfd, CMSG_DATA(c), sizeof memfd);
            ::close(memfd);
        }
        const auto message = platform::decodeVirtualCameraMessage(std::string_view(buffer, std::size_t(n)));
        std::vector<platform::VirtualCameraMessage> answers;
        if (message.kind == platform::VirtualCameraMessageKind::discover) {
            auto a = platform::VirtualCameraMessage::of(platform::VirtualCameraMessageKind::discovery);
            a.device = platform::VirtualCameraDevice{
                std::string(CameraSinkPublisher::deviceUID), {{8, 0}}, 3};
            answers.push_back(a);
        } else if (message.kind == platform::VirtualCameraMessageKind::enqueue) {
            for (auto kind : {platform::VirtualCameraMessageKind::consumed,
                              platform::VirtualCameraMessageKind::released}) {
                auto a = platform::VirtualCameraMessage::of(kind);
                a.sequence = message.sample->sequence;
                answers.push_back(a);
            }
        }
        for (const auto& a : answers) {
            const auto packet = platform::encodeVirtualCameraMessage(a);
            ::send(fd, packet.data(), packet.size(), MSG_NOSIGNAL);
        }
        return true;
    }
    std::string path_;
    int listener_ = -1;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

void LibavcodecDecodeAlone(benchmark::State& state) {
    const auto& units = accessUnits();
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::int64_t pictures = 0;
    // One decoder for every pass, as the service keeps one per stream: a decoder
    // opened per pass would zero-fill fresh pictures that a long stream reuses.
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->thread_count = 1;
    context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    avcodec_open2(context, codec, nullptr);
    for (auto _ : state) {
        avcodec_flush_buffers(context); // each pass starts again at its keyframe
        for (const auto& unit : units) {
            av_new_packet(packet, int(unit.size()));
            std::memcpy(packet->data, unit.data(), unit.size());
            avcodec_send_packet(context, packet);
            av_packet_unref(packet);
            while (avcodec_receive_frame(context, frame) == 0) {
                benchmark::DoNotOptimize(frame->data[0]);
                av_frame_unref(frame);
                ++pictures;
            }
        }
    }
    avcodec_free_context(&context);
    av_frame_free(&frame);
    av_packet_free(&packet);
    state.SetItemsProcessed(pictures);
    state.counters["seconds_per_picture"] =
        benchmark::Counter(double(pictures), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void CameraDecodeConvertPublish(benchmark::State& state) {
    const auto& units = accessUnits();
    const auto metadata = packets();
    const auto folder = workFolder() / "camera";
    InstantSink sink(folder);
    auto publisher = CameraSinkPublisher::current(folder);
    if (!publisher) {
        state.SkipWithError("no sink");
        return;
    }
    publisher->begin("camera-op-1", "camera-stream-1");
    // Each iteration is a new stream of one operation: its pictures come from the
    // operation's pool, as the service's do.
    const auto pool = CameraVideoDecoder::makePictureBufferPool();
    std::int64_t pictures = 0;
    std::int64_t dropped = 0;
    for (auto _ : state) {
        CameraVideoDecoder decoder(streamStart(), {}, pool);
        for (std::size_t k = 0; k < units.size(); ++k) {
            if (auto frame = decoder.decode(metadata[k], units[k])) {
                if (!publisher->publish(*frame, "camera-op-1", "camera-stream-1"))
                    ++dropped;
                ++pictures;
            }
        }
    }
    publisher->end(std::nullopt, std::nullopt);
    state.SetItemsProcessed(pictures);
    state.counters["dropped"] = double(dropped);
    state.counters["buffers_made"] = double(pool->madeCount()); // the rest were reused
    state.counters["seconds_per_picture"] =
        benchmark::Counter(double(pictures), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(LibavcodecDecodeAlone)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(CameraDecodeConvertPublish)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace
