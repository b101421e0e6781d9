// The service's per-packet work for an incoming 1280x720 camera stream, from the
// packet's arrival (the receiver's packet callback) to the sink's acceptance of
// the picture: the operation check, decoding, the geometry key, publication into
// a virtual camera sink (the scripted sink server, which takes and lets go of
// each picture at once, as the camera does when the next arrives), beside
// libavcodec's decode alone of the same packets in the same run. The target is
// at most 1.5 times the decode alone per picture at the median.

#include "BenchScratchFolder.hpp"
#include "Platform/Keychain/InMemoryKeychain.hpp"
#include "Core/Camera/CameraStreamBinaryFrameCodec.hpp"
#include "WorkspaceTests/VirtualCameraFakeServer.hpp"
#include "WorkspaceTests/Connectivity/WorkspaceServiceTestAccess.hpp"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

using namespace quandrel;

constexpr int kFrames = 60;

const std::filesystem::path& workFolder() {
    return bench::scratchFolder("quandrel-camera-service-bench");
}

const std::vector<Bytes>& accessUnits() {
    static const std::vector<Bytes> units = [] {
        const auto file = workFolder() / "stream.h264";
        const std::string command =
            "ffmpeg -v error -y -f lavfi -i testsrc=size=1280x720:rate=30 -frames:v " +
            std::to_string(kFrames) +
            " -pix_fmt yuv420p -c:v libx264 -preset ultrafast -tune zerolatency "
            "-x264-params aud=1:keyint=" +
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

WorkspaceCameraRequest cameraRequest() {
    WorkspaceCameraRequest r;
    r.type = "workspace.camera.request";
    r.protocolVersion = "0.1";
    r.requestId = "request-1";
    r.hostDeviceId = "mac-1";
    r.clientDeviceId = "phone-1";
    r.sessionId = "session-1";
    r.connectionInstanceId = "connection-1";
    r.cameraOperationId = "camera-op-1";
    r.sourceDeviceId = "phone-1";
    r.receiverDeviceId = "mac-1";
    r.requestedWidth = 1280;
    r.requestedHeight = 720;
    r.targetFPS = 30;
    r.videoCodec = "video/h264-annexb";
    return r;
}

CameraStreamStart streamStart() {
    const auto r = cameraRequest();
    CameraStreamStart s;
    s.type = "camera.stream.start";
    s.protocolVersion = "0.1";
    s.requestId = r.requestId;
    s.hostDeviceId = r.hostDeviceId;
    s.clientDeviceId = r.clientDeviceId;
    s.sessionId = r.sessionId;
    s.connectionInstanceId = r.connectionInstanceId;
    s.cameraOperationId = r.cameraOperationId;
    s.cameraStreamId = "camera-stream-1";
    s.codec = "video/h264-annexb";
    s.width = 1280;
    s.height = 720;
    s.fpsTarget = 30;
    s.timescale = 1'000'000'000;
    s.transport = "tcp.length-prefixed-binary-camera-stream";
    s.mediaPort = 48227;
    return s;
}

void LibavcodecDecodeAloneBeside(benchmark::State& state) {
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
    state.counters["seconds_per_picture"] =
        benchmark::Counter(double(pictures), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void ServicePacketToSinkAcceptance(benchmark::State& state) {
    const auto& units = accessUnits();
    const auto start = streamStart();
    std::vector<CameraStreamPacket> packets;
    for (std::size_t k = 0; k < units.size(); ++k) {
        EncodedH264AnnexBFrame frame;
        frame.payload = units[k];
        frame.presentationTimestampNs = std::int64_t(k) * 33'333'333;
        frame.durationNs = 33'333'333;
        frame.isKeyframe = k == 0;
        packets.push_back(CameraStreamPacketFactory::make(start, k + 1, frame));
    }
    const auto folder = workFolder() / "camera";
    std::filesystem::remove(folder / "camera.sock"); // left by the previous run of this function
    testing::VirtualCameraFakeServer sink(
        folder,
        {std::string(CameraSinkPublisher::deviceUID), {{7, 1}, {8, 0}}, std::uint32_t(kFrames * 2)},
        "camera.sock", testing::VirtualCameraFakeServer::Pictures::releasedAtOnce);
    auto publisher = CameraSinkPublisher::current(folder);
    if (!publisher) {
        state.SkipWithError("no sink");
        return;
    }
    CameraReceiverReadiness readiness;
    auto coordinator = std::make_shared<DesktopWorkspaceCoordinator>(
        "mac-1", nullptr, [] { return std::chrono::system_clock::now(); });
    auto trust =
        std::make_shared<TrustRegistry>(std::make_shared<KeychainTrustedDeviceStore>(
            std::make_shared<platform::InMemoryKeychain>()));
    WorkspaceServiceDependencies dependencies;
    dependencies.diagnostics = std::make_shared<DiagnosticLog>(workFolder() / "logs" / "log.jsonl");
    dependencies.cameraCapture = std::make_shared<platform::SyntheticCameraBackend>(0);
    auto service = WorkspaceService::make(
        {"mac-1", std::string(43, 'k') + "=", std::chrono::system_clock::now()}, "Bench", coordinator, trust,
        30, {}, readiness, nullptr, {}, SecureChannelV1ControlConfiguration::unconfigured(),
        std::make_shared<WorkspaceSessionHistory>(), std::move(dependencies));
    WorkspaceServiceTestAccess::setCameraOperation(*service, cameraRequest(), "camera-stream-1",
                                                             publisher, false);
    publisher->begin("camera-op-1", "camera-stream-1");
    std::int64_t pictures = 0;
    for (auto _ : state) {
        service->room<CameraRoom>().receiverDidStart(start);
        for (std::size_t k = 0; k < units.size(); ++k) {
            service->room<CameraRoom>().receiverDidReceive(packets[k], units[k]);
            ++pictures;
        }
    }
    if (const auto pool = WorkspaceServiceTestAccess::cameraPictureBuffers(*service)) {
        state.counters["buffers_made"] = double(pool->madeCount()); // the rest were reused
    }
    service->room<CameraRoom>().releaseMedia(false);
    state.counters["seconds_per_picture"] =
        benchmark::Counter(double(pictures), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(LibavcodecDecodeAloneBeside)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(ServicePacketToSinkAcceptance)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace
