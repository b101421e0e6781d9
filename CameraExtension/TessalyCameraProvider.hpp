#pragma once

// The virtual camera "Zorvalis Camera": its constants and build marker, the one
// device with its output stream (what other programs read) and its sink stream
// (what the application feeds), the 1/30 s frame timer, and the provider that
// owns them. The transport that carries all of it lives in TessalyCameraService.

#include "TessalyCameraImage.hpp"
#include "TessalySinkFrameBuffer.hpp"

#include "Platform/Json/Json.hpp"
#include "Platform/Uuid/Uuid.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace quandrel {

// ---- Constants and build marker ----

struct CameraDimensions {
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const CameraDimensions&) const = default;
};

inline constexpr std::string_view registeredAppGroupIdentifier = "group.com.vornik.quandrel";
inline constexpr std::string_view activeBuildMarkerName = "camera-extension-active-build.txt";
inline constexpr std::string_view cameraExtensionIdentifier = "com.vornik.quandrel.mac.camera-extension";
inline constexpr std::int32_t cameraFrameRate = 30;
inline constexpr std::array<CameraDimensions, 2> cameraDimensions = {{{1280, 720}, {1920, 1080}}};
const platform::Uuid& cameraDeviceID();
const platform::Uuid& cameraStreamID();
const platform::Uuid& cameraSinkStreamID();

// Stream numbers on the wire: the first 32 bits of the stream identifiers.
std::uint32_t wireStreamNumber(const platform::Uuid& streamID);

// The extension's Info file ("Info.json" beside its executable): "CFBundleVersion"
// and "application-groups".
struct CameraExtensionInfo {
    platform::Json info = platform::Json::object();
    static CameraExtensionInfo atPath(const std::filesystem::path& file);
    static CameraExtensionInfo main();
    // Nothing when absent, not a string or empty.
    std::optional<std::string> bundleVersion() const;
    // The strings of "application-groups"; nothing unless it is a list of strings.
    std::vector<std::string> applicationGroups() const;
};

// Where the marker of each group goes: $XDG_DATA_HOME/Quandrel/<group>; nothing
// for a group that is not a plain folder name or without a data folder.
using AppGroupContainerLookup = std::function<std::optional<std::filesystem::path>(std::string_view group)>;
std::optional<std::filesystem::path> standardAppGroupContainer(std::string_view group);

// Writes the bundle version, exactly its bytes, into every reachable container of
// the fixed group and the Info file's groups (each once). Failures are dropped.
void recordActiveBuild(const CameraExtensionInfo& info,
                       const AppGroupContainerLookup& container = standardAppGroupContainer);

// ---- Stream properties ----

struct CameraMediaTime {
    std::int64_t value = 0;
    std::int32_t timescale = 0;
    bool operator==(const CameraMediaTime&) const = default;
};

inline constexpr CameraMediaTime cameraFrameDuration{1, cameraFrameRate};

enum class CameraStreamProperty {
    activeFormatIndex,
    frameDuration,
    sinkBufferQueueSize,
    sinkBuffersRequiredForStartup
};

struct CameraStreamProperties {
    std::optional<std::int64_t> activeFormatIndex;
    std::optional<CameraMediaTime> frameDuration;
    std::optional<std::int32_t> sinkBufferQueueSize;
    std::optional<std::int32_t> sinkBuffersRequiredForStartup;
    bool operator==(const CameraStreamProperties&) const = default;
};

struct CameraStreamFormat {
    std::uint32_t pixelFormat = pixelFormat420v;
    CameraDimensions dimensions;
    CameraMediaTime minFrameDuration = cameraFrameDuration;
    CameraMediaTime maxFrameDuration = cameraFrameDuration;
    bool operator==(const CameraStreamFormat&) const = default;
};

// One picture on its way to the readers of the output.
struct CameraOutputSample {
    std::shared_ptr<CameraImage> image;
    std::size_t formatIndex = 0;
    CameraMediaTime duration = cameraFrameDuration;
    std::uint64_t hostTimeNs = 0; // CLOCK_MONOTONIC
};

// A client of the sink stream; compared by identity.
class CameraSinkClient {
public:
    virtual ~CameraSinkClient() = default;
};

// The answer to one consume request: a sample, or none, or an error.
using CameraSinkCompletion =
    std::function<void(std::optional<CameraSinkSample> sample, std::uint64_t sequence, bool failed)>;

// What the sink stream asks of the transport under it.
class CameraSinkStreamPlatform {
public:
    virtual ~CameraSinkStreamPlatform() = default;
    // Completes once, on the transport's thread, with the client's next sample.
    virtual void consumeSampleBufferFromClient(const std::shared_ptr<CameraSinkClient>& client,
                                               CameraSinkCompletion completion) = 0;
    // Tells the client that its sample has been output.
    virtual void notifyScheduledOutputChanged(const std::shared_ptr<CameraSinkClient>& client,
                                              std::uint64_t sequence, std::uint64_t hostTimeNs) = 0;
};

class TessalyCameraDeviceSource;

// ---- Output stream "Zorvalis Camera Video" ----

class TessalyCameraStreamSource {
public:
    TessalyCameraStreamSource(std::string localizedName, platform::Uuid streamID,
                              std::vector<CameraStreamFormat> formats,
                              std::weak_ptr<TessalyCameraDeviceSource> device);

    const std::string& localizedName() const { return localizedName_; }
    const platform::Uuid& streamID() const { return streamID_; }
    const std::vector<CameraStreamFormat>& formats() const { return streamFormats_; }
    std::int64_t activeFormatIndex() const;
    static std::set<CameraStreamProperty> availableProperties();
    CameraStreamProperties streamProperties(const std::set<CameraStreamProperty>& asked) const;
    void setStreamProperties(const CameraStreamProperties& properties);
    bool authorizedToStartStream(const std::shared_ptr<void>& client) const;
    void startStream();
    void stopStream();

private:
    std::string localizedName_;
    platform::Uuid streamID_;
    std::vector<CameraStreamFormat> streamFormats_;
    std::weak_ptr<TessalyCameraDeviceSource> device_;
    mutable std::mutex formatLock_;
    std::int64_t selectedFormatIndex_ = 0;
};

// ---- Sink stream "Zorvalis Camera Input" ----

class TessalyCameraSinkStreamSource : public std::enable_shared_from_this<TessalyCameraSinkStreamSource> {
public:
    static constexpr std::int32_t sinkBufferQueueSize = 3;
    static constexpr std::int32_t sinkBuffersRequiredForStartup = 1;

    TessalyCameraSinkStreamSource(std::string localizedName, platform::Uuid streamID,
                                  std::vector<CameraStreamFormat> formats,
                                  std::weak_ptr<TessalyCameraDeviceSource> device);

    // The transport the consume requests go to; set once before any start.
    void setPlatform(std::shared_ptr<CameraSinkStreamPlatform> platform);

    const std::string& localizedName() const { return localizedName_; }
    const platform::Uuid& streamID() const { return streamID_; }
    const std::vector<CameraStreamFormat>& formats() const { return streamFormats_; }
    std::int64_t activeFormatIndex() const;
    static std::set<CameraStreamProperty> availableProperties();
    CameraStreamProperties streamProperties(const std::set<CameraStreamProperty>& asked) const;
    void setStreamProperties(const CameraStreamProperties& properties);
    // Remembers the client as the one to serve; every client is admitted.
    bool authorizedToStartStream(const std::shared_ptr<CameraSinkClient>& client);
    void startStream();
    void stopStream();
    // The client most recently authorized, if it still exists.
    std::shared_ptr<CameraSinkClient> client() const;

private:
    void subscribe();
    void complete(const std::weak_ptr<CameraSinkClient>& requestClient,
                  std::optional<CameraSinkSample> sample, std::uint64_t sequence, bool failed);

    std::string localizedName_;
    platform::Uuid streamID_;
    std::vector<CameraStreamFormat> streamFormats_;
    std::weak_ptr<TessalyCameraDeviceSource> device_;
    std::shared_ptr<CameraSinkStreamPlatform> platform_;
    mutable std::mutex stateLock_;
    std::int64_t selectedFormatIndex_ = 0;
    std::weak_ptr<CameraSinkClient> client_;
    bool streaming_ = false;
};

// ---- Device "Zorvalis Camera" and frame timer ----

class TessalyCameraDeviceSource : public std::enable_shared_from_this<TessalyCameraDeviceSource> {
public:
    static constexpr std::uint32_t transportTypeVirtual = 0x76697274; // 'virt'
    static constexpr std::string_view model = "Zorvalis operation-scoped virtual camera";
    static constexpr std::string_view localizedName = "Zorvalis Camera";
    static constexpr std::size_t poolBufferCount = 4;

    struct Options {
        TessalySinkFrameBuffer::WallClock clock = [] { return std::chrono::system_clock::now(); };
        std::size_t poolBufferCount = TessalyCameraDeviceSource::poolBufferCount;
    };

    // Throws std::runtime_error "Unable to create Zorvalis camera buffer pool WxH: ..."
    // when a pool cannot be made.
    static std::shared_ptr<TessalyCameraDeviceSource> make(Options options);
    static std::shared_ptr<TessalyCameraDeviceSource> make() { return make(Options{}); }
    ~TessalyCameraDeviceSource();
    TessalyCameraDeviceSource(const TessalyCameraDeviceSource&) = delete;
    TessalyCameraDeviceSource& operator=(const TessalyCameraDeviceSource&) = delete;

    const std::vector<CameraStreamFormat>& formats() const { return formats_; }
    TessalyCameraStreamSource& streamSource() { return *streamSource_; }
    const std::shared_ptr<TessalyCameraSinkStreamSource>& sinkStreamSource() { return sinkStreamSource_; }

    struct DeviceProperties {
        std::optional<std::uint32_t> transportType;
        std::optional<std::string> model;
        bool operator==(const DeviceProperties&) const = default;
    };
    enum class DeviceProperty { transportType, model };
    DeviceProperties deviceProperties(const std::set<DeviceProperty>& asked) const;

    // Where each tick's sample goes (the output transport); called on the frames thread.
    // Once it returns the former handler is no longer running (unless it is the
    // caller), so an owner that clears it before it goes is never used, nor let go
    // of, on the frames thread.
    void setSampleHandler(std::function<void(const CameraOutputSample&)> handler);

    void selectFormat(std::int64_t index);
    void startStreaming();
    void stopStreaming();
    void sendFrame();
    void acceptSinkSample(const CameraSinkSample& sample);
    void stopSinkStreaming();
    static void fillDisconnectedPlaceholder(CameraImage& buffer);

    std::uint32_t streamingCount() const;
    bool timerRunning() const;

private:
    explicit TessalyCameraDeviceSource(Options options);
    void runFrames();

    Options options_;
    std::vector<CameraStreamFormat> formats_;
    std::vector<std::shared_ptr<CameraImagePool>> bufferPools_;
    std::unique_ptr<TessalyCameraStreamSource> streamSource_;
    std::shared_ptr<TessalyCameraSinkStreamSource> sinkStreamSource_;
    TessalySinkFrameBuffer frameBuffer_;

    mutable std::mutex formatLock_;
    std::int64_t activeFormatIndex_ = 0;

    // Start and stop come from the transport's threads; the count and the timer's
    // state go together under this lock.
    mutable std::mutex timerLock_;
    std::uint32_t streamingCount_ = 0;
    bool timerArmed_ = false;

    std::mutex handlerLock_;
    std::function<void(const CameraOutputSample&)> sampleHandler_;
    // Held while a handler runs; the thread that runs it, to let it replace itself.
    std::mutex handlerCallLock_;
    std::atomic<std::thread::id> handlerCallThread_{};

    int timerFd_ = -1;
    int wakeFd_ = -1;
    std::atomic<bool> ending_{false};
    std::thread frames_;
};

// ---- Provider ----

class TessalyCameraProviderSource {
public:
    static constexpr std::string_view manufacturer = "VoRN";
    enum class ProviderProperty { manufacturer };
    struct ProviderProperties {
        std::optional<std::string> manufacturer;
        bool operator==(const ProviderProperties&) const = default;
    };

    TessalyCameraProviderSource();
    const std::shared_ptr<TessalyCameraDeviceSource>& deviceSource() const { return deviceSource_; }
    static std::set<ProviderProperty> availableProperties() { return {ProviderProperty::manufacturer}; }
    ProviderProperties providerProperties(const std::set<ProviderProperty>& asked) const;

private:
    std::shared_ptr<TessalyCameraDeviceSource> deviceSource_;
};

} // namespace quandrel
