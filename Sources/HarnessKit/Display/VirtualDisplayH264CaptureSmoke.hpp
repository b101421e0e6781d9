#pragma once

// A self-check that no path of the application reaches: captures a fixed number of
// frames of a display, encodes them to H.264, checks that frames and a keyframe
// came out and can write the whole Annex-B stream to a file.

#include "Platform/Capture/CaptureStream.hpp"
#include "Core/Display/DisplayCaptureSession.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

struct VirtualDisplayH264CaptureSmokeResult {
    std::string marker;
    std::uint32_t displayID = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t capturedFrameCount = 0;
    std::int64_t encodedFrameCount = 0;
    std::int64_t keyframeCount = 0;
    std::int64_t totalBytes = 0;
    std::optional<std::string> outputPath;

    bool operator==(const VirtualDisplayH264CaptureSmokeResult&) const = default;
};

struct VirtualDisplayH264CaptureSmoke {
    static constexpr std::string_view marker = "MAC_VIRTUAL_DISPLAY_H264_CAPTURE_SMOKE_OK";

    // Blocks. Throws VirtualDisplayH264CaptureError, the encoder's error from
    // its creation or completion, or platform::FileError for the output file.
    static VirtualDisplayH264CaptureSmokeResult run(std::uint32_t displayID, std::int64_t width,
                                                       std::int64_t height, std::int64_t fps,
                                                       std::int64_t frameCount, double timeout,
                                                       const std::optional<std::filesystem::path>& outputURL);

    // The time a captured sample is encoded with: its own, else its index over fps.
    static std::int64_t presentationTimeNs(const platform::CaptureSample& sample, std::int64_t index,
                                           std::int64_t fps);
};

} // namespace quandrel
