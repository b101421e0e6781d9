#pragma once

// This machine's own camera: the first capture device of the video4linux class
// (never our own virtual camera's loopback output), opened at one fixed size and
// read by memory-mapped streaming on a capture thread of its own. Pictures come
// out as NV12 whatever the device sends (NV12, YUYV or Motion-JPEG); a picture
// that comes late is dropped for the newest one. A synthetic source behind the
// same interface stands in where there is no camera.

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Video/PixelBuffer.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quandrel::platform {

// The numbers of the system's camera permission states; only `authorized` lets a
// capture be prepared.
enum class CameraAuthorizationStatus : int { notDetermined = 0, restricted = 1, denied = 2, authorized = 3 };

class CameraError : public Error {
public:
    enum class Case { cameraUnavailable, configurationFailed, deviceFailed };
    Case kind;
    std::int32_t status = 0; // errno of deviceFailed

    static CameraError cameraUnavailable() { return {Case::cameraUnavailable, 0, "camera unavailable"}; }
    static CameraError configurationFailed(std::string text) {
        return {Case::configurationFailed, 0, "camera configuration failed: " + text};
    }
    static CameraError deviceFailed(std::string operation, std::int32_t status);
    std::int64_t diagnosticCode() const noexcept override { return status; }
    bool operator==(const CameraError& other) const { return kind == other.kind && status == other.status; }

private:
    CameraError(Case c, std::int32_t s, std::string text) : Error(std::move(text)), kind(c), status(s) {}
};

// A time of the capture clock; invalid when the device gave none.
struct CameraMediaTime {
    double seconds = 0;
    bool valid = false;
    bool operator==(const CameraMediaTime&) const = default;
};

struct CameraCaptureFrame {
    PixelBuffer pixelBuffer; // NV12; empty when the device's bytes could not be read
    CameraMediaTime presentationTime;
    CameraMediaTime duration;
};

using CameraFrameHandler = std::function<void(const CameraCaptureFrame&)>;

// One opened, configured device. start and stop may be called from any thread
// (also from the frame handler: a stop there ends the thread after the handler).
class CameraCaptureDevice {
public:
    virtual ~CameraCaptureDevice() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
};

class CameraCaptureBackend {
public:
    virtual ~CameraCaptureBackend() = default;
    virtual CameraAuthorizationStatus authorizationStatus() const = 0;
    // The permission question; asks nobody here and answers with the status.
    virtual CameraAuthorizationStatus requestPermission() const { return authorizationStatus(); }
    virtual bool hasDefaultDevice() const = 0;
    // Opens the default device at exactly this size; every picture goes to the
    // handler on the capture thread. Throws CameraError.
    virtual std::unique_ptr<CameraCaptureDevice> open(int width, int height, CameraFrameHandler handler) = 0;
};

// ---- The video4linux devices ----

// V4L2 pixel formats the capture takes, as their four-character codes.
inline constexpr std::uint32_t fourCC(char a, char b, char c, char d) {
    return std::uint32_t(std::uint8_t(a)) | std::uint32_t(std::uint8_t(b)) << 8 |
           std::uint32_t(std::uint8_t(c)) << 16 | std::uint32_t(std::uint8_t(d)) << 24;
}
inline constexpr std::uint32_t cameraFormatNV12 = fourCC('N', 'V', '1', '2');
inline constexpr std::uint32_t cameraFormatYUYV = fourCC('Y', 'U', 'Y', 'V');
inline constexpr std::uint32_t cameraFormatMJPEG = fourCC('M', 'J', 'P', 'G');

// What the device's driver says of itself (VIDIOC_QUERYCAP).
struct VideoDeviceCapabilities {
    std::string driver;
    std::string card;
    bool capture = false; // single-planar video capture with streaming
};

struct VideoDeviceEntry {
    std::filesystem::path node; // /dev/videoN
    int index = 0;              // the sysfs "index" (0 for the first node of a device)
    int number = 0;             // N of videoN
    std::string name;           // the sysfs "name"
    std::optional<VideoDeviceCapabilities> capabilities; // none when it did not open
    bool refusedAccess = false;                          // opening it read-write was not allowed
};

// Asks the driver of a device node; none when it does not open (then `refused`
// tells whether access was denied).
using VideoDeviceProbe =
    std::function<std::optional<VideoDeviceCapabilities>(const std::filesystem::path&, bool& refused)>;
VideoDeviceProbe systemVideoDeviceProbe();

// The nodes of the sysfs class folder ("/sys/class/video4linux"), each probed.
std::vector<VideoDeviceEntry> listVideoDevices(const std::filesystem::path& classFolder,
                                               const std::filesystem::path& deviceFolder,
                                               const VideoDeviceProbe& probe);
// Our own virtual camera's loopback device, which is never captured.
bool isOwnLoopbackDevice(const VideoDeviceEntry& entry);
// The first capture-capable device by index (then node number), never our loopback.
std::optional<VideoDeviceEntry> selectCaptureDevice(const std::vector<VideoDeviceEntry>& devices);
// Denied only when a capture device exists and none opens read-write.
CameraAuthorizationStatus authorizationFor(const std::vector<VideoDeviceEntry>& devices);

struct CameraFormatOffer {
    std::uint32_t fourcc = 0;
    int width = 0;
    int height = 0;
    bool operator==(const CameraFormatOffer&) const = default;
};

// The format to capture the size in: NV12, else YUYV, else Motion-JPEG; none
// when the device offers the size in none of them.
std::optional<std::uint32_t> chooseCaptureFormat(const std::vector<CameraFormatOffer>& offers, int width,
                                                 int height);

// Turns one device picture of the chosen format into NV12.
class CameraFrameConverter {
public:
    CameraFrameConverter(std::uint32_t fourcc, int width, int height);
    ~CameraFrameConverter();
    CameraFrameConverter(const CameraFrameConverter&) = delete;
    CameraFrameConverter& operator=(const CameraFrameConverter&) = delete;
    // `stride`: bytes a row of the device picture (NV12 and YUYV). Throws VideoError.
    PixelBuffer convert(ByteView bytes, int stride) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The system's cameras over V4L2.
class V4L2CameraBackend final : public CameraCaptureBackend {
public:
    explicit V4L2CameraBackend(std::filesystem::path classFolder = "/sys/class/video4linux",
                               std::filesystem::path deviceFolder = "/dev",
                               VideoDeviceProbe probe = systemVideoDeviceProbe());
    CameraAuthorizationStatus authorizationStatus() const override;
    bool hasDefaultDevice() const override;
    std::unique_ptr<CameraCaptureDevice> open(int width, int height, CameraFrameHandler handler) override;

private:
    std::filesystem::path classFolder_;
    std::filesystem::path deviceFolder_;
    VideoDeviceProbe probe_;
};

// A camera that draws its own moving picture. With `rate` > 0 a thread delivers
// that many frames a second while running; with 0 only `deliver()` does.
class SyntheticCameraBackend final : public CameraCaptureBackend {
public:
    explicit SyntheticCameraBackend(double rate = 30.0) : rate_(rate) {}

    CameraAuthorizationStatus status = CameraAuthorizationStatus::authorized;
    bool deviceAvailable = true;

    CameraAuthorizationStatus authorizationStatus() const override { return status; }
    bool hasDefaultDevice() const override { return deviceAvailable; }
    std::unique_ptr<CameraCaptureDevice> open(int width, int height, CameraFrameHandler handler) override;

    // Hands one picture to the handler of the last opened device when it is running,
    // on the caller's thread; false otherwise.
    bool deliver();
    // Hands one picture regardless of whether the device runs (what a platform
    // frame already under way would do).
    void deliverRegardless();
    int openCount() const { return openCount_.load(); }
    bool running() const;
    // The size the last device was opened at (0 x 0 before).
    std::pair<int, int> openedSize() const;

    struct State; // one opened device's

private:
    double rate_;
    std::atomic<int> openCount_{0};
    mutable std::mutex lock_;
    std::shared_ptr<State> last_;
};

// A test picture: moving bars, NV12, of the size.
PixelBuffer syntheticCameraPicture(int width, int height, std::uint64_t frameIndex);

} // namespace quandrel::platform
