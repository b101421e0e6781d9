#pragma once

// The hand-over between the sink (newest picture from the application) and the
// frame timer (one copy per tick into an output buffer). A failure that repeats
// every tick reaches the system log at most once per 2.0 s.

#include "TessalyCameraImage.hpp"

#include "Platform/SystemLog/SystemLog.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

// One sample taken from the sink; a sample that could not be read has no image.
struct CameraSinkSample {
    std::shared_ptr<const CameraImage> image;
    std::uint64_t sequence = 0;
};

class TessalySinkFrameBuffer {
public:
    using WallClock = std::function<std::chrono::system_clock::time_point()>;
    static constexpr double staleAfterSeconds = 2.0;
    static constexpr double failureLogSpacingSeconds = 2.0;

    explicit TessalySinkFrameBuffer(WallClock clock = [] { return std::chrono::system_clock::now(); });

    void accept(const CameraSinkSample& sample);
    // True when the output now holds the newest frame (copied or scaled).
    bool copyLatest(CameraImage& output);
    void clear();

private:
    bool fail(std::string_view reason);
    static bool copyNV12(const CameraImage& source, CameraImage& destination);
    static bool scaleNV12(const CameraImage& source, CameraImage& destination);

    std::mutex lock_;
    platform::SystemLog logger_{"com.vornik.tessaly.camera-extension", "sink-frame-buffer"};
    WallClock clock_;
    std::shared_ptr<const CameraImage> latestFrame_;
    std::chrono::system_clock::time_point latestFrameDate_;
    std::optional<std::string> lastFailureReason_;
    std::chrono::system_clock::time_point lastFailureLogDate_;
};

} // namespace quandrel
