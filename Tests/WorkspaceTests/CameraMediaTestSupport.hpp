#pragma once

// Real H.264 streams made by ffmpeg (libx264) for the camera receive chain.

#include "Platform/Core/Bytes.hpp"
#include "Platform/Files/Files.hpp"
#include "TestSupport/TestSupport.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace quandrel::testing {

// One access unit per picture (x264 writes an access unit delimiter before each).
inline std::vector<Bytes> h264AccessUnits(const Bytes& stream) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i + 4 < stream.size(); ++i) {
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 0 && stream[i + 3] == 1 &&
            (stream[i + 4] & 0x1F) == 9) {
            starts.push_back(i);
        }
    }
    std::vector<Bytes> units;
    for (std::size_t k = 0; k < starts.size(); ++k) {
        const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : stream.size();
        units.emplace_back(stream.begin() + std::ptrdiff_t(starts[k]), stream.begin() + std::ptrdiff_t(end));
    }
    return units;
}

// The NAL units of an access unit, each without its start code.
inline std::vector<Bytes> h264NalUnits(const Bytes& accessUnit) {
    std::vector<std::pair<std::size_t, std::size_t>> codes;
    for (std::size_t i = 0; i + 3 <= accessUnit.size();) {
        if (accessUnit[i] == 0 && accessUnit[i + 1] == 0 && accessUnit[i + 2] == 1) {
            codes.emplace_back(i, 3);
            i += 3;
        } else {
            ++i;
        }
    }
    std::vector<Bytes> units;
    for (std::size_t k = 0; k < codes.size(); ++k) {
        const std::size_t begin = codes[k].first + codes[k].second;
        std::size_t end = k + 1 < codes.size() ? codes[k + 1].first : accessUnit.size();
        while (end > begin && accessUnit[end - 1] == 0 && k + 1 < codes.size()) --end; // a 4-byte code's zero
        units.emplace_back(accessUnit.begin() + std::ptrdiff_t(begin), accessUnit.begin() + std::ptrdiff_t(end));
    }
    return units;
}

// NAL units joined again, alternating 4- and 3-byte start codes.
inline Bytes annexB(const std::vector<Bytes>& units, bool firstLong = true) {
    Bytes out;
    bool longCode = firstLong;
    for (const auto& unit : units) {
        if (longCode) out.push_back(0);
        out.insert(out.end(), {0, 0, 1});
        out.insert(out.end(), unit.begin(), unit.end());
        longCode = !longCode;
    }
    return out;
}

inline int nalType(const Bytes& unit) {
    return unit.empty() ? -1 : (unit[0] & 0x1F);
}

// `frames` pictures of ffmpeg's test source as Annex B, several slices a picture;
// "yuvj420p" makes a full-range stream.
inline Bytes makeH264Stream(const std::filesystem::path& file, const std::string& size, int frames,
                            int slices = 4, const std::string& pixelFormat = "yuv420p") {
    runCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=" + size + ":rate=30 -frames:v " +
               std::to_string(frames) + " -pix_fmt " + pixelFormat +
               " -c:v libx264 -preset ultrafast -x264-params aud=1:keyint=30:slices=" +
               std::to_string(slices) + " -f h264 '" + file.string() + "' 2>&1");
    return platform::readFile(file);
}

} // namespace quandrel::testing
