#pragma once

// The transport under the virtual camera: the sink socket the application feeds
// (one SOCK_SEQPACKET connection per client, pictures in sealed memory files),
// the output socket that readers take pictures from (a reader connecting is a
// start, leaving is a stop), and a v4l2loopback device labelled "Zorvalis Camera"
// where one exists. One thread serves both sockets.

#include "TessalyCameraProvider.hpp"

#include "Platform/VirtualCamera/VirtualCamera.hpp"

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quandrel {

// The newest samples a client may have waiting before its socket is left unread.
inline constexpr std::size_t sinkPendingLimit = 4;

// Checks one enqueued picture and maps it read-only. Every descriptor given is
// closed, kept or not. Nothing when the picture is refused: not exactly one
// descriptor, not a memory file sealed against shrinking, a size of 0 or above the
// file, planes or strides outside it, a format other than '420v' or '420f'.
// `onRelease` runs once the mapping is let go.
std::shared_ptr<const CameraImage> mapSinkPicture(const platform::VirtualCameraSample& sample,
                                                  std::vector<int> descriptors, bool controlTruncated,
                                                  std::function<void()> onRelease);

// The kernel's loopback device as a second output, where one is loaded.
class CameraLoopbackOutput {
public:
    static constexpr std::string_view driverName = "v4l2 loopback";
    static constexpr std::string_view cardLabel = "Zorvalis Camera";

    // The first /dev/video* with that driver and label, opened for output.
    static std::unique_ptr<CameraLoopbackOutput> open();
    ~CameraLoopbackOutput();
    const std::string& path() const { return path_; }
    // Sets NV12 of the picture's size when it changes, then writes the picture.
    void write(const CameraImage& image);

private:
    CameraLoopbackOutput(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    int fd_ = -1;
    std::string path_;
    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint8_t> staging_;
};

class TessalyCameraService : public CameraSinkStreamPlatform,
                             public std::enable_shared_from_this<TessalyCameraService> {
public:
    struct Options {
        std::filesystem::path folder = platform::virtualCameraSocketFolder();
        std::string bundleVersion;
        bool useLoopbackDevice = true;
        std::function<void()> onShutdown; // a client asked the process to end
        bool supervised = false;          // the process ends with the application that started it
    };

    // Binds both sockets and starts serving. Throws std::system_error with the
    // error of the socket that could not be made.
    static std::shared_ptr<TessalyCameraService> start(std::shared_ptr<TessalyCameraDeviceSource> device,
                                                       Options options);
    ~TessalyCameraService() override;
    // Stops serving, closes every connection and removes the sockets.
    void stop();

    void consumeSampleBufferFromClient(const std::shared_ptr<CameraSinkClient>& client,
                                       CameraSinkCompletion completion) override;
    void notifyScheduledOutputChanged(const std::shared_ptr<CameraSinkClient>& client, std::uint64_t sequence,
                                      std::uint64_t hostTimeNs) override;

    bool loopbackDeviceOpen() const { return std::atomic_load(&loopback_) != nullptr; }
    std::size_t readerCount() const;

private:
    struct SinkConnection;
    struct Reader;

    TessalyCameraService(std::shared_ptr<TessalyCameraDeviceSource> device, Options options);
    void run();
    void wake();
    void acceptSink();
    void acceptReader();
    // False when the connection ended.
    bool readSink(const std::shared_ptr<SinkConnection>& connection);
    bool readReader(const std::shared_ptr<Reader>& reader);
    void deliver();
    void sendFrame(const CameraOutputSample& sample);

    std::shared_ptr<TessalyCameraDeviceSource> device_;
    Options options_;
    std::filesystem::path sinkPath_;
    std::filesystem::path videoPath_;
    int sinkListener_ = -1;
    int videoListener_ = -1;
    int wakeFd_ = -1;
    // Set once, at start or by a later properties request (the module may be loaded
    // after the camera started); read by the frames thread.
    std::shared_ptr<CameraLoopbackOutput> loopback_;

    mutable std::mutex lock_;
    std::vector<std::shared_ptr<SinkConnection>> sinkClients_;
    std::vector<std::shared_ptr<Reader>> readers_;
    std::uint64_t nextFrameSequence_ = 1;
    bool stopped_ = false;

    std::thread thread_;
};

} // namespace quandrel
