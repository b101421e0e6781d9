// The display self-checks: the display frame and stream over the loopback, the
// stream contract, the still-frame checks, the H.264 capture of an X display and
// the decode and live-preview checks against a running streaming host.

#include "Subcommand.hpp"

#include "Platform/Capture/Capture.hpp"
#include "Core/ClientShell/ClipboardClientState.hpp"
#include "HarnessKit/Display/DisplayFrameContractSmoke.hpp"
#include "HarnessKit/Display/DisplayFrameTcpClient.hpp"
#include "HarnessKit/Display/DisplayStreamContractSmoke.hpp"
#include "HarnessKit/Display/DisplayStreamTcpClient.hpp"
#include "HarnessKit/Display/DisplayStreamH264StreamDecodeSmoke.hpp"
#include "HarnessKit/Display/VirtualDisplayH264CaptureSmoke.hpp"
#include "HarnessKit/Display/WindowsDisplayFrameArtifactSmoke.hpp"
#include "HarnessKit/HarnessSupport/HarnessDocument.hpp"
#include "HarnessKit/HarnessSupport/HarnessReport.hpp"

#include "Platform/Sockets/Sockets.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace quandrel::harness {

std::optional<std::int64_t> Options::integer(const std::string& name, std::int64_t low,
                                             std::int64_t high) const {
    const auto text = value(name);
    if (!text) {
        return std::nullopt;
    }
    char* end = nullptr;
    errno = 0;
    const long long parsed = std::strtoll(text->c_str(), &end, 10);
    if (text->empty() || *end != '\0' || errno != 0 || parsed < low || parsed > high) {
        throw UsageError{name + " needs a whole number from " + std::to_string(low) + " to " +
                         std::to_string(high) + ", got \"" + *text + "\""};
    }
    return parsed;
}

namespace {

std::string target(const std::string& host, std::uint16_t port) {
    return host + ":" + std::to_string(port);
}

void addPreview(HarnessReport& report, const DisplayFramePreview& preview) {
    const DisplayFrame& frame = preview.frame;
    report.value("frame_type", frame.type)
        .value("frame_session_id", frame.sessionId)
        .value("frame_stream_id", frame.streamId)
        .number("frame_index", frame.frameIndex)
        .value("frame_dimensions", preview.dimensions())
        .value("frame_codec", frame.codec)
        .value("frame_pixel_format", frame.pixelFormat)
        .value("frame_sha256", frame.sha256)
        .number("preview_payload_bytes", static_cast<std::int64_t>(preview.payload.size()));
}

void addStream(HarnessReport& report, const DisplayStreamTcpClientResult& stream) {
    report.value("stream_id", stream.start.streamId)
        .value("stream_codec", stream.start.codec)
        .value("stream_size", std::to_string(stream.start.width) + "x" + std::to_string(stream.start.height))
        .number("packet_count", stream.packetCount)
        .number("keyframe_count", stream.keyframeCount)
        .number("total_packet_bytes", stream.totalPacketBytes)
        .value("first_packet_sha256", stream.firstPacketSha256)
        .value("stop_reason", stream.stop.reason)
        .number("frames_received", stream.framesReceived)
        .number("received_frame_bytes", stream.receivedFrameBytes);
}

// --file names a frame's JSON to check instead of the built-in sample.
template <class Result>
Result runOnFrame(const Options& options, Result (*sample)(), Result (*given)(ByteView)) {
    if (const auto path = options.path("--file")) {
        return given(readHarnessDocumentFile(*path));
    }
    return sample();
}

std::uint16_t portOption(const Options& options) {
    const auto port = options.integer("--port", 1, std::numeric_limits<std::uint16_t>::max());
    if (!port) {
        throw UsageError{"--port is required"};
    }
    return static_cast<std::uint16_t>(*port);
}

std::string hostOption(const Options& options) {
    return options.value("--host").value_or("127.0.0.1");
}

// The display by its monitor name or its number; the main display when not named.
platform::CaptureDisplay captureDisplay(const Options& options) {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        throw std::runtime_error("The capture check needs an X display (DISPLAY is not set).");
    }
    const auto displays = platform::listCaptureDisplays();
    const auto named = options.value("--display");
    if (!named) {
        if (const auto main = platform::mainCaptureDisplay(displays)) {
            return *main;
        }
        throw std::runtime_error("The X display has no monitor to capture.");
    }
    std::string names;
    for (const auto& candidate : displays) {
        if (candidate.name == *named || std::to_string(candidate.displayID) == *named) {
            return candidate;
        }
        names += (names.empty() ? "" : ", ") + candidate.name;
    }
    throw std::runtime_error("No monitor \"" + *named + "\" on this X display (it has: " + names + ").");
}


// A stream recorded as it came over the wire (the JSON transport's framed
// messages, or with --binary the binary transport's frames), played through a
// local socket pair into the receiver a live check uses. A FIFO or device is
// refused, as for documents; the receiver's own limits bound what it keeps.
DisplayStreamTcpClientResult receiveRecordedStream(const Options& options) {
    const auto path = options.path("--file");
    if (!path) {
        throw UsageError{"--file is required"};
    }
    platform::UniqueFd file(::open(path->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat status {};
    if (!file.valid() || ::fstat(file.get(), &status) != 0) {
        throw HarnessDocumentFileError::unreadable(*path, errno);
    }
    if (!S_ISREG(status.st_mode)) {
        throw HarnessDocumentFileError::notARegularFile(*path);
    }
    int ends[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        throw std::runtime_error(std::string("socketpair failed: ") + std::strerror(errno));
    }
    platform::UniqueFd reader(ends[0]);
    int readError = 0;
    std::thread writer([&file, &readError, out = platform::UniqueFd(ends[1])] {
        char chunk[64 * 1024];
        for (;;) {
            const ssize_t got = ::read(file.get(), chunk, sizeof chunk);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                readError = got < 0 ? errno : 0;
                break;
            }
            for (ssize_t sent = 0; sent < got;) {
                const ssize_t n = ::send(out.get(), chunk + sent, std::size_t(got - sent), MSG_NOSIGNAL);
                if (n < 0 && errno == EINTR) {
                    continue;
                }
                if (n <= 0) {
                    return; // the receiver stopped reading
                }
                sent += n;
            }
        }
        ::shutdown(out.get(), SHUT_WR);
    });
    const std::string source = path->string();
    try {
        auto stream = options.flags.contains("--binary")
                          ? DisplayStreamBinaryReceive::receiveBinaryDisplayStream(reader.get(), source, 0, std::nullopt, {}, {})
                          : receiveDisplayStream(reader.get(), source, 0);
        writer.join();
        if (readError != 0) {
            throw HarnessDocumentFileError::unreadable(*path, readError);
        }
        return stream;
    } catch (...) {
        reader.reset(); // a writer blocked on a full socket gets EPIPE
        if (writer.joinable()) {
            writer.join();
        }
        if (readError != 0) {
            throw HarnessDocumentFileError::unreadable(*path, readError);
        }
        throw;
    }
}

using Source = std::pair<std::string, std::string>; // the report's first line after the marker

std::string decodeReport(const DisplayStreamH264StreamDecodeSmokeResult& result, const Source& source) {
    HarnessReport report(result.marker);
    report.value(source.first, source.second);
    addStream(report, result.stream);
    return report.number("decoded_frames", result.decodedFrameCount)
        .value("decoded_size", std::to_string(result.decodedWidth) + "x" + std::to_string(result.decodedHeight))
        .value("decoded_pixel_format", result.decodedPixelFormat)
        .value("boundary", result.boundary)
        .text();
}

std::string livePreviewReport(const DisplayStreamH264LivePreviewSmokeResult& result,
                              const Source& source) {
    HarnessReport report(result.marker);
    report.value(source.first, source.second);
    addStream(report, result.stream);
    return report.number("preview_updates", result.previewUpdateCount)
        .number("unique_previews", result.uniquePreviewSha256Count)
        .value("first_preview_sha256", result.firstPreviewSha256)
        .value("latest_preview_sha256", result.latestPreviewSha256)
        .number("receive_elapsed_ms", result.receiveElapsedMs)
        .value("boundary", result.boundary)
        .text();
}

const std::vector<std::string> readinessOptions{"--min-packets", "--min-previews", "--min-width",
                                                "--stop-reason"};

// The gates fill their failures rather than throw: a failed gate fails the run.
template <class Check>
std::string liveReadinessReport(const Options& options, const Source& source, Check check) {
    const auto result = check(options.integer("--min-packets", 1, 1'000'000).value_or(30),
                              options.integer("--min-previews", 1, 1'000'000).value_or(1),
                              options.integer("--min-width", 1, 16384).value_or(1),
                              options.value("--stop-reason").value_or("user_stop"));
    HarnessReport report(result.marker);
    report.value(source.first, source.second);
    addStream(report, result.livePreview.stream);
    report.number("preview_updates", result.livePreview.previewUpdateCount)
        .flag("live_preview_ready", result.livePreviewReady)
        .value("readiness_grade", result.readinessGrade)
        .value("readiness_grade_reason", result.readinessGradeReason)
        .value("motion_evidence", result.motionEvidenceStatus);
    for (const auto& failure : result.failures) {
        report.value("failure", failure);
    }
    report.value("boundary", result.boundary);
    if (!result.livePreviewReady) {
        throw std::runtime_error(report.text());
    }
    return report.text();
}

// The single frames and streams over loopback TCP, and the contracts on a frame.
void addDisplayTransportChecks(std::map<std::string, Subcommand>& table) {
    table.emplace("display-frame-tcp-loopback",
                  Subcommand{{}, {}, [](const Options& options) {
                                 const auto result = DisplayFrameTcpLoopbackReceiver{}.run(options.timeout);
                                 HarnessReport report("DISPLAY_FRAME_TCP_LOOPBACK_OK");
                                 addPreview(report, result.preview);
                                 return report.number("received_frame_bytes", result.receivedFrameBytes)
                                     .number("encoded_frame_bytes", result.encodedFrameBytes)
                                     .value("receiver_state", toString(result.state))
                                     .text();
                             }});
    table.emplace(
        "display-frame-tcp-connect",
        Subcommand{{}, {}, [](const Options& options) {
                       const auto result = DisplayFrameTcpConnectSmoke::run(options.timeout);
                       HarnessReport report("DISPLAY_FRAME_TCP_CONNECT_OK");
                       report.value("loopback_target", target(result.client.host, result.client.port));
                       addPreview(report, result.client.preview);
                       return report.number("received_frame_bytes", result.client.receivedFrameBytes)
                           .number("encoded_frame_bytes", result.encodedFrameBytes)
                           .value("client_state", toString(result.client.state))
                           .text();
                   }});
    table.emplace("display-stream-tcp-loopback",
                  Subcommand{{}, {}, [](const Options& options) {
                                 const auto result = DisplayStreamTcpLoopbackReceiver{}.run(options.timeout);
                                 HarnessReport report("DISPLAY_STREAM_TCP_LOOPBACK_OK");
                                 addStream(report, result.stream);
                                 return report.number("encoded_frame_bytes", result.encodedFrameBytes).text();
                             }});
    table.emplace("display-stream-tcp-connect",
                  Subcommand{{}, {}, [](const Options& options) {
                                 const auto result = DisplayStreamTcpConnectSmoke::run(options.timeout);
                                 HarnessReport report("DISPLAY_STREAM_TCP_CONNECT_OK");
                                 report.value("loopback_target",
                                              target(result.client.host, result.client.port));
                                 addStream(report, result.client);
                                 return report.number("encoded_frame_bytes", result.encodedFrameBytes).text();
                             }});
    table.emplace("display-stream-contract",
                  Subcommand{{},
                             {},
                             [](const Options&) {
                                 const auto result = DisplayStreamContractSmoke::run();
                                 return HarnessReport(result.marker)
                                     .value("stream_id", result.start.streamId)
                                     .value("codec", result.codec)
                                     .number("packet_count", result.packetCount)
                                     .number("keyframe_count", result.keyframeCount)
                                     .number("total_bytes", result.totalBytes)
                                     .value("stop_reason", result.stop.reason)
                                     .value("fallback_message_type", result.fallbackMessageType)
                                     .value("boundary", result.boundary)
                                     .text();
                             },
                             false});
    table.emplace("display-frame-contract",
                  Subcommand{{"--file"},
                             {},
                             [](const Options& options) {
                                 const auto result = runOnFrame<DisplayFrameContractSmokeResult>(
                                     options, DisplayFrameContractSmoke::run, DisplayFrameContractSmoke::run);
                                 HarnessReport report("DISPLAY_FRAME_CONTRACT_SMOKE_OK");
                                 addPreview(report, result.preview);
                                 return report.text();
                             },
                             false});
    table.emplace("display-frame-artifact",
                  Subcommand{{"--file"},
                             {},
                             [](const Options& options) {
                                 const auto result = runOnFrame<WindowsDisplayFrameArtifactSmokeResult>(
                                     options, WindowsDisplayFrameArtifactSmoke::run,
                                     WindowsDisplayFrameArtifactSmoke::run);
                                 HarnessReport report("WINDOWS_DISPLAY_FRAME_ARTIFACT_SMOKE_OK");
                                 addPreview(report, result.preview);
                                 return report.value("preview_state", toString(result.state.phase)).text();
                             },
                             false});
}

// A capture of this machine's display, and the live stream of a host checked as it comes.
void addDisplayLiveChecks(std::map<std::string, Subcommand>& table) {
    table.emplace(
        "display-h264-capture",
        Subcommand{{"--display", "--width", "--height", "--fps", "--frames", "--output"},
                   {},
                   [](const Options& options) {
                       // Every option is read before the display is looked at: a usage error stays one.
                       const auto width = options.integer("--width", 1, 16384);
                       const auto height = options.integer("--height", 1, 16384);
                       const std::int64_t fps = options.integer("--fps", 1, 120).value_or(30);
                       const std::int64_t frames = options.integer("--frames", 1, 100000).value_or(30);
                       const auto display = captureDisplay(options);
                       const auto result = VirtualDisplayH264CaptureSmoke::run(
                           display.displayID,
                           width.value_or(static_cast<std::int64_t>(display.bounds.size.width)),
                           height.value_or(static_cast<std::int64_t>(display.bounds.size.height)), fps,
                           frames, options.timeout, options.path("--output"));
                       HarnessReport report(result.marker);
                       report.value("display", display.name)
                           .value("size", std::to_string(result.width) + "x" + std::to_string(result.height))
                           .number("captured_frames", result.capturedFrameCount)
                           .number("encoded_frames", result.encodedFrameCount)
                           .number("keyframes", result.keyframeCount)
                           .number("total_bytes", result.totalBytes);
                       if (result.outputPath) {
                           report.value("output_path", *result.outputPath);
                       }
                       return report.text();
                   }});
    table.emplace("display-stream-decode",
                  Subcommand{{"--host", "--port"}, {"--binary"}, [](const Options& options) {
                                 const std::string host = hostOption(options);
                                 const std::uint16_t port = portOption(options);
                                 const auto result =
                                     options.flags.contains("--binary")
                                         ? DisplayStreamH264StreamDecodeSmoke::connectBinary(
                                               host, port, options.timeout)
                                         : DisplayStreamH264StreamDecodeSmoke::connect(
                                               host, port, options.timeout);
                                 return decodeReport(result, {"host_target", target(result.stream.host,
                                                                                    result.stream.port)});
                             }});
    table.emplace("display-stream-live-preview",
                  Subcommand{{"--host", "--port"}, {}, [](const Options& options) {
                                 const auto result =
                                     DisplayStreamH264StreamDecodeSmoke::connectBinaryLivePreview(
                                         hostOption(options), portOption(options), options.timeout);
                                 return livePreviewReport(result, {"host_target", target(result.stream.host,
                                                                                         result.stream.port)});
                             }});
    std::vector<std::string> liveReadiness{"--host", "--port"};
    liveReadiness.insert(liveReadiness.end(), readinessOptions.begin(), readinessOptions.end());
    table.emplace("display-stream-live-readiness",
                  Subcommand{liveReadiness, {}, [](const Options& options) {
                                 const std::string host = hostOption(options);
                                 const std::uint16_t port = portOption(options);
                                 return liveReadinessReport(
                                     options, {"host_target", target(host, port)},
                                     [&](std::int64_t packets, std::int64_t previews, std::int64_t width,
                                         const std::string& stopReason) {
                                         return DisplayStreamH264StreamDecodeSmoke::
                                             connectBinaryLiveReadiness(host, port, options.timeout, packets,
                                                                        previews, width, stopReason);
                                     });
                             }});
}

// The live checks replayed on a stream recorded before (--file), no network.
void addDisplayReplayChecks(std::map<std::string, Subcommand>& table) {
    table.emplace("display-stream-decode-replay",
                  Subcommand{{"--file"},
                             {"--binary"},
                             [](const Options& options) {
                                 const auto stream = receiveRecordedStream(options);
                                 auto result = DisplayStreamH264StreamDecodeSmoke::run(stream);
                                 if (options.flags.contains("--binary")) {
                                     result.marker = DisplayStreamH264StreamDecodeSmoke::binaryMarker;
                                 }
                                 return decodeReport(result, {"stream_file", stream.host});
                             },
                             false});
    table.emplace("display-stream-live-preview-replay",
                  Subcommand{{"--file"},
                             {"--binary"},
                             [](const Options& options) {
                                 const auto stream = receiveRecordedStream(options);
                                 return livePreviewReport(
                                     DisplayStreamH264StreamDecodeSmoke::runBinaryLivePreview(stream),
                                     {"stream_file", stream.host});
                             },
                             false});
    std::vector<std::string> readinessReplay{"--file"};
    readinessReplay.insert(readinessReplay.end(), readinessOptions.begin(), readinessOptions.end());
    table.emplace("display-stream-live-readiness-replay",
                  Subcommand{readinessReplay,
                             {"--binary"},
                             [](const Options& options) {
                                 // Options are read before the file: a usage error stays one.
                                 options.integer("--min-packets", 1, 1'000'000);
                                 options.integer("--min-previews", 1, 1'000'000);
                                 options.integer("--min-width", 1, 16384);
                                 const auto stream = receiveRecordedStream(options);
                                 return liveReadinessReport(
                                     options, {"stream_file", stream.host},
                                     [&](std::int64_t packets, std::int64_t previews, std::int64_t width,
                                         const std::string& stopReason) {
                                         return DisplayStreamH264StreamDecodeSmoke::
                                             runBinaryLiveReadiness(stream, packets, previews, width,
                                                                    stopReason);
                                     });
                             },
                             false});
}

} // namespace

void addDisplayChecks(std::map<std::string, Subcommand>& table) {
    addDisplayTransportChecks(table);
    addDisplayLiveChecks(table);
    addDisplayReplayChecks(table);
}

} // namespace quandrel::harness
