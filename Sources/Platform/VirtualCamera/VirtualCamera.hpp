#pragma once

// The channel between the application and the virtual camera process: one
// SOCK_SEQPACKET socket per device in a 0700 folder of this user
// ($XDG_RUNTIME_DIR/Quandrel/camera/), the peer's uid checked on both ends. Each
// packet is one compact JSON message; an enqueued picture travels as a memory
// file (sealed against shrink and grow) beside it. The codec here serves both ends.

#include "Platform/Json/JsonFwd.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel::platform {

// The stream that takes pictures from a client (the sink) has direction 0.
struct VirtualCameraStream {
    std::uint32_t streamID = 0;
    std::uint32_t direction = 0;
    bool operator==(const VirtualCameraStream&) const = default;
};

struct VirtualCameraDevice {
    std::string deviceUID;
    std::vector<VirtualCameraStream> streams;
    std::uint32_t sinkQueueSize = 0; // how many pictures the sink holds unconsumed
    bool operator==(const VirtualCameraDevice&) const = default;
};

struct VirtualCameraFormat {
    std::uint32_t pixelFormat = 0; // four-character code, '420v' or '420f'
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const VirtualCameraFormat&) const = default;
};

// One picture handed to the sink; its pixels are in the memory file beside it.
struct VirtualCameraSample {
    std::uint64_t sequence = 0;
    std::int64_t timeNs = 0; // monotonic clock
    VirtualCameraFormat format;
    std::uint64_t size = 0; // bytes of the memory file
    std::uint64_t planeOffsets[2] = {0, 0};
    std::uint32_t strides[2] = {0, 0};
    bool operator==(const VirtualCameraSample&) const = default;
};

// The first eight serve the sink; the camera's output socket adds select_format
// (a reader's format index) and frame (a picture for a reader, its memory file
// beside it, answered by released); properties and shutdown let the application
// look after the running camera process.
enum class VirtualCameraMessageKind {
    discover,
    discovery,
    setFormat,
    start,
    stop,
    enqueue,
    consumed,
    released,
    selectFormat,
    frame,
    properties,
    shutdown
};

// What the running camera process says of itself (the answer to properties).
struct VirtualCameraProcessProperties {
    std::string identifier;
    std::string bundleVersion; // empty when its Info file gives none
    bool enabled = false;
    std::int32_t processID = 0;
    std::string outputDevice = {}; // the loopback device it writes to ("output_device"), empty when none
    // It ends with the application that started it ("supervised"); false for one
    // started by hand or by an older build, which nothing ends.
    bool supervised = false;
    bool operator==(const VirtualCameraProcessProperties&) const = default;
};

struct VirtualCameraMessage {
    VirtualCameraMessageKind kind = VirtualCameraMessageKind::discover;
    std::optional<VirtualCameraDevice> device;  // discovery
    std::uint32_t streamID = 0;                 // setFormat, start, stop, enqueue
    std::optional<VirtualCameraFormat> format;  // setFormat
    std::optional<VirtualCameraSample> sample;  // enqueue, frame
    std::uint64_t sequence = 0;                 // consumed, released
    std::uint64_t hostTimeNs = 0;               // consumed (optional on the wire)
    std::int64_t formatIndex = 0;               // selectFormat
    std::optional<VirtualCameraProcessProperties> processProperties; // properties answer; absent in the ask

    static VirtualCameraMessage of(VirtualCameraMessageKind kind) {
        VirtualCameraMessage m;
        m.kind = kind;
        return m;
    }
};

// Throws JsonReadError for a packet that is no message of this channel.
std::string encodeVirtualCameraMessage(const VirtualCameraMessage& message);
VirtualCameraMessage decodeVirtualCameraMessage(std::string_view packet);

// What the camera process keeps in the folder: the sink socket (found by name
// order before the output socket), the output socket readers take pictures from,
// and the lock file held by the one running instance (its process id inside).
inline constexpr std::string_view virtualCameraSinkSocketName = "sink.sock";
inline constexpr std::string_view virtualCameraVideoSocketName = "video.sock";
inline constexpr std::string_view virtualCameraLockName = "camera.lock";
// The camera process's argument "--lifeline-descriptor=<n>": descriptor n is the read
// end of a pipe whose write end only the application that started it holds. When that
// application ends, however it ends, the pipe closes and the camera process ends too.
inline constexpr std::string_view virtualCameraLifelineArgument = "--lifeline-descriptor=";

// $XDG_RUNTIME_DIR/Quandrel/camera, else <tmp>/quandrel-camera-<uid>.
std::filesystem::path virtualCameraSocketFolder();
// Makes the folder 0700 if missing; true when it exists, is a folder (not a link)
// owned by this user and closed to everyone else.
bool prepareVirtualCameraSocketFolder(const std::filesystem::path& folder);
// The sockets in the folder, in name order; none when the folder is not safe.
std::vector<std::filesystem::path> virtualCameraSockets(const std::filesystem::path& folder);

// The client end of one device's socket. Every operation returns 0 or an errno.
class VirtualCameraConnection {
public:
    // Nothing when the socket cannot be reached or its peer is another user.
    static std::unique_ptr<VirtualCameraConnection> connect(const std::filesystem::path& socket);
    ~VirtualCameraConnection();
    VirtualCameraConnection(const VirtualCameraConnection&) = delete;
    VirtualCameraConnection& operator=(const VirtualCameraConnection&) = delete;

    // Asks for the device and waits up to a second for the answer.
    std::optional<VirtualCameraDevice> discover();
    int setFormat(std::uint32_t streamID, const VirtualCameraFormat& format);
    int start(std::uint32_t streamID);
    int stop(std::uint32_t streamID);
    // Never blocks: EAGAIN when the socket is full. The memory file is duplicated
    // into the other process.
    int enqueue(std::uint32_t streamID, const VirtualCameraSample& sample, int memfd);
    // Reads, without waiting, what the device sent since (consumed, released).
    std::vector<VirtualCameraMessage> drain();
    // Asks the camera process about itself and waits up to `timeoutMs` for the answer.
    std::optional<VirtualCameraProcessProperties> properties(int timeoutMs = 1000);
    // Asks the camera process to end.
    int shutdown();

private:
    explicit VirtualCameraConnection(int fd) : fd_(fd) {}
    int send(const VirtualCameraMessage& message, int flags);
    std::optional<VirtualCameraMessage> awaitMessage(VirtualCameraMessageKind kind, int timeoutMs);
    int fd_ = -1;
};

// The server end's half: accepts only peers of this user (SO_PEERCRED).
bool virtualCameraPeerIsThisUser(int fd);

// Sends one message with at most one descriptor beside it, without blocking and
// without SIGPIPE. Returns 0 or an errno (EAGAIN when the socket is full).
int sendVirtualCameraMessage(int socket, const VirtualCameraMessage& message, int descriptor = -1);

} // namespace quandrel::platform
