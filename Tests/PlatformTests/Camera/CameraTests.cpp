// The camera layer: which video4linux device is the camera (a sysfs fixture with
// a scripted driver probe), the format a size is captured in, the conversions of
// YUYV and Motion-JPEG pictures (made by ffmpeg) to NV12 against ffmpeg's own
// NV12, and the device path itself where this machine has a camera.

#include "Platform/Camera/Camera.hpp"
#include "Platform/Files/Files.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

namespace quandrel::platform {
namespace camera_tests {
namespace {

using testing::runCommand;
using testing::TemporaryFolder;

void writeText(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text << "\n";
}

// A sysfs class folder with these nodes, and the answers their drivers give.
struct SysfsFixture {
    TemporaryFolder folder;
    std::map<std::string, std::optional<VideoDeviceCapabilities>> drivers;
    std::map<std::string, bool> refused;

    void add(const std::string& node, int index, const std::string& name,
             std::optional<VideoDeviceCapabilities> capabilities, bool accessRefused = false) {
        writeText(folder.path() / "class" / node / "name", name);
        writeText(folder.path() / "class" / node / "index", std::to_string(index));
        drivers[node] = std::move(capabilities);
        refused[node] = accessRefused;
    }
    std::vector<VideoDeviceEntry> list() {
        return listVideoDevices(folder.path() / "class", "/dev",
                                [this](const std::filesystem::path& node, bool& wasRefused) {
                                    const auto base = node.filename().string();
                                    wasRefused = refused[base];
                                    return drivers[base];
                                });
    }
};

VideoDeviceCapabilities capture(std::string driver, std::string card) {
    return {std::move(driver), std::move(card), true};
}

TEST(CameraDevices, TheFirstCaptureDeviceByIndexThatIsNotOurOwnLoopback) {
    SysfsFixture sysfs;
    sysfs.add("video0", 0, "Zorvalis Camera", capture("v4l2 loopback", "Zorvalis Camera"));
    sysfs.add("video1", 1, "Integrated Camera: metadata",
              VideoDeviceCapabilities{"uvcvideo", "Integrated", false});
    sysfs.add("video2", 0, "Integrated Camera", capture("uvcvideo", "Integrated Camera"));
    sysfs.add("video3", 0, "USB Camera", capture("uvcvideo", "USB Camera"));
    sysfs.add("video12", 0, "Other loopback", capture("v4l2 loopback", "Dummy"));
    writeText(sysfs.folder.path() / "class" / "vbi0" / "name", "not video");
    const auto devices = sysfs.list();
    EXPECT_EQ(devices.size(), 5u);
    const auto chosen = selectCaptureDevice(devices);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->node, "/dev/video2");
    EXPECT_EQ(authorizationFor(devices), CameraAuthorizationStatus::authorized);

    // Only loopbacks (ours by card name, or any by driver): no camera, and that is no denial.
    SysfsFixture loopbacks;
    loopbacks.add("video0", 0, "Zorvalis Camera", std::nullopt, true);
    loopbacks.add("video1", 0, "Dummy", capture("v4l2 loopback", "Dummy"));
    EXPECT_FALSE(selectCaptureDevice(loopbacks.list()));
    EXPECT_EQ(authorizationFor(loopbacks.list()), CameraAuthorizationStatus::authorized);
    SysfsFixture empty;
    EXPECT_FALSE(selectCaptureDevice(empty.list()));
    EXPECT_EQ(authorizationFor(empty.list()), CameraAuthorizationStatus::authorized);
}

TEST(CameraDevices, DeniedOnlyWhenACameraExistsAndNoneOpens) {
    SysfsFixture sysfs;
    sysfs.add("video0", 0, "Integrated Camera", std::nullopt, true);
    sysfs.add("video1", 1, "Integrated Camera", std::nullopt, true);
    EXPECT_EQ(authorizationFor(sysfs.list()), CameraAuthorizationStatus::denied);
    sysfs.add("video2", 0, "USB Camera", capture("uvcvideo", "USB Camera"));
    EXPECT_EQ(authorizationFor(sysfs.list()), CameraAuthorizationStatus::authorized);

    V4L2CameraBackend backend(sysfs.folder.path() / "class", "/dev",
                              [](const std::filesystem::path&, bool& refused) {
                                  refused = true;
                                  return std::optional<VideoDeviceCapabilities>();
                              });
    EXPECT_EQ(backend.authorizationStatus(), CameraAuthorizationStatus::denied);
    EXPECT_EQ(backend.requestPermission(), CameraAuthorizationStatus::denied);
    EXPECT_FALSE(backend.hasDefaultDevice());
    EXPECT_THROW(backend.open(1280, 720, {}), CameraError);
}

TEST(CameraFormats, NV12ThenYUYVThenMotionJPEGOfExactlyTheSize) {
    const std::vector<CameraFormatOffer> offers = {
        {cameraFormatMJPEG, 1920, 1080}, {cameraFormatYUYV, 1280, 720},
        {cameraFormatMJPEG, 1280, 720},  {fourCC('H', '2', '6', '4'), 1920, 1080},
        {cameraFormatNV12, 640, 480},    {cameraFormatYUYV, 720, 1280}};
    EXPECT_EQ(chooseCaptureFormat(offers, 1280, 720), cameraFormatYUYV);
    EXPECT_EQ(chooseCaptureFormat(offers, 1920, 1080), cameraFormatMJPEG);
    EXPECT_EQ(chooseCaptureFormat(offers, 640, 480), cameraFormatNV12);
    EXPECT_FALSE(chooseCaptureFormat(offers, 1080, 1920));
    EXPECT_FALSE(chooseCaptureFormat({{fourCC('H', '2', '6', '4'), 1280, 720}}, 1280, 720));
}

// ffmpeg's test picture in the device's format, and the same picture as ffmpeg's NV12.
class CameraConversion : public ::testing::Test {
protected:
    Bytes make(const std::string& name, const std::string& arguments) {
        const auto file = folder.path() / name;
        runCommand("ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=1 -frames:v 1 " + arguments +
                   " '" + file.string() + "' 2>&1");
        return readFile(file);
    }
    // Mean absolute difference of the two pictures' luma and chroma bytes.
    static double difference(const PixelBuffer& picture, const Bytes& nv12) {
        double total = 0;
        std::size_t count = 0;
        const int width = picture.width();
        for (int plane = 0; plane < 2; ++plane) {
            const std::size_t offset = plane == 0 ? 0 : std::size_t(width) * std::size_t(picture.height());
            for (int y = 0; y < picture.planeHeight(plane); ++y) {
                for (int x = 0; x < width; ++x) {
                    total += std::abs(
                        int(picture.plane(
                            plane)[std::size_t(y) * std::size_t(picture.stride(plane)) + std::size_t(x)]) -
                        int(nv12.at(offset + std::size_t(y) * std::size_t(width) + std::size_t(x))));
                    ++count;
                }
            }
        }
        return total / double(count);
    }
    TemporaryFolder folder;
};

TEST_F(CameraConversion, YUYVAndMotionJPEGBecomeTheSameNV12AsFfmpegMakes) {
    const Bytes reference = make("reference.nv12", "-pix_fmt nv12 -f rawvideo");
    const Bytes yuyv = make("picture.yuyv", "-pix_fmt yuyv422 -f rawvideo");
    const Bytes jpeg = make("picture.jpg", "-pix_fmt yuvj422p -q:v 2 -f mjpeg");
    const Bytes jpeg420 = make("picture420.jpg", "-pix_fmt yuvj420p -q:v 2 -f mjpeg");

    const CameraFrameConverter fromYUYV(cameraFormatYUYV, 1280, 720);
    const auto converted = fromYUYV.convert(yuyv, 1280 * 2);
    EXPECT_EQ(converted.format(), PixelFormat::nv12);
    EXPECT_LT(difference(converted, reference), 1.5); // chroma rows are averaged differently
    for (const auto* picture : {&jpeg, &jpeg420}) {
        const CameraFrameConverter fromJPEG(cameraFormatMJPEG, 1280, 720);
        // JPEG is full range and lossy: close, not equal.
        EXPECT_LT(difference(fromJPEG.convert(*picture, 0), reference), 12.0);
    }
    const CameraFrameConverter fromNV12(cameraFormatNV12, 1280, 720);
    EXPECT_EQ(difference(fromNV12.convert(reference, 1280), reference), 0.0);
}

TEST_F(CameraConversion, PicturesThatAreShortDamagedOrOfAnotherSizeAreRefused) {
    const Bytes yuyv = make("picture.yuyv", "-pix_fmt yuyv422 -f rawvideo");
    const CameraFrameConverter fromYUYV(cameraFormatYUYV, 1280, 720);
    EXPECT_THROW(fromYUYV.convert(ByteView(yuyv).first(yuyv.size() - 1), 1280 * 2), VideoError);
    const CameraFrameConverter fromNV12(cameraFormatNV12, 1280, 720);
    EXPECT_THROW(fromNV12.convert(ByteView(yuyv).first(1280 * 720), 1280), VideoError);
    const Bytes jpeg = make("picture.jpg", "-pix_fmt yuvj420p -f mjpeg");
    const CameraFrameConverter wrongSize(cameraFormatMJPEG, 1920, 1080);
    EXPECT_THROW(wrongSize.convert(jpeg, 0), VideoError);
    const CameraFrameConverter fromJPEG(cameraFormatMJPEG, 1280, 720);
    EXPECT_THROW(fromJPEG.convert(ByteView(jpeg).first(200), 0), VideoError);
    EXPECT_THROW(fromJPEG.convert(Bytes{}, 0), VideoError);
    EXPECT_THROW(CameraFrameConverter(fourCC('H', '2', '6', '4'), 1280, 720), VideoError);
}

TEST(SyntheticCamera, DeliversOnlyWhileRunningAndStopsFromItsOwnHandler) {
    SyntheticCameraBackend camera(200);
    std::atomic<int> frames{0};
    std::unique_ptr<CameraCaptureDevice> device;
    device = camera.open(1280, 720, [&](const CameraCaptureFrame& frame) {
        EXPECT_EQ(frame.pixelBuffer.width(), 1280);
        if (++frames == 3) {
            device->stop(); // from the capture thread itself
        }
    });
    device->start();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (device->isRunning() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(device->isRunning());
    EXPECT_FALSE(camera.deliver());
    EXPECT_GE(frames.load(), 3);
}

// The real device path needs a camera; CI machines have none, and say so.
TEST(CameraDevice, CapturesNV12PicturesWhereACameraExists) {
    V4L2CameraBackend backend;
    if (!backend.hasDefaultDevice()) {
        GTEST_SKIP() << "no video4linux capture device on this machine: the device path was not run";
    }
    std::mutex lock;
    std::vector<PixelBuffer> pictures;
    std::unique_ptr<CameraCaptureDevice> device;
    try {
        device = backend.open(1280, 720, [&](const CameraCaptureFrame& frame) {
            std::lock_guard guard(lock);
            pictures.push_back(frame.pixelBuffer);
        });
    } catch (const CameraError& error) {
        GTEST_SKIP() << "the camera here does not offer 1280x720 in a usable format: " << error.what();
    }
    device->start();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        {
            std::lock_guard guard(lock);
            if (pictures.size() >= 3 || std::chrono::steady_clock::now() > deadline) {
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    device->stop();
    std::lock_guard guard(lock);
    ASSERT_GE(pictures.size(), 3u);
    EXPECT_EQ(pictures.front().format(), PixelFormat::nv12);
    EXPECT_EQ(pictures.front().width(), 1280);
}

} // namespace
} // namespace camera_tests
} // namespace quandrel::platform
