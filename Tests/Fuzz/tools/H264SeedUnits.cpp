// Writes the access units of a few small streams made by the product's own H.264
// encoder, one Annex-B file each (parameter sets in front of every keyframe), for
// scripts/make-fuzz-h264-seeds to pack into the seeds of the H.264 fuzz targets.
//
// Usage: fuzz-h264-seed-units <folder> <name> <width>x<height>:<frames> [...]
// Files: <folder>/<name>-<unit>.h264, the units of all sizes one after another, so
// that a second size is the same stream's change of parameter sets.
#include "Platform/Video/H264EncoderSession.hpp"
#include "Platform/Video/PixelBuffer.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

using namespace quandrel;
using namespace quandrel::platform;

namespace {

void appendUnit(Bytes& out, ByteView unit) {
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), unit.begin(), unit.end());
}

// A moving gradient, so that later frames carry real motion.
PixelBuffer picture(int width, int height, int frame) {
    PixelBuffer buffer = PixelBuffer::make(PixelFormat::nv12, width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            buffer.plane(0)[y * buffer.stride(0) + x] =
                static_cast<std::uint8_t>(16 + (x * 3 + y * 2 + frame * 9) % 220);
        }
    }
    for (int y = 0; y < (height + 1) / 2; ++y) {
        for (int x = 0; x < (width + 1) / 2; ++x) {
            buffer.plane(1)[y * buffer.stride(1) + 2 * x] = static_cast<std::uint8_t>(96 + (x + frame) % 64);
            buffer.plane(1)[y * buffer.stride(1) + 2 * x + 1] =
                static_cast<std::uint8_t>(160 - (y + frame) % 64);
        }
    }
    return buffer;
}

// The access units of one stream, parameter sets in front of every keyframe.
std::vector<Bytes> encodeStream(int width, int height, int frames) {
    std::vector<Bytes> units;
    H264EncoderSettings settings;
    settings.width = width;
    settings.height = height;
    settings.averageBitRate = 200'000;
    H264EncoderSession encoder(
        settings, [&](std::int32_t status, std::optional<H264EncodedSample> sample, std::shared_ptr<void>) {
            if (status != 0 || !sample || !sample->data) {
                return;
            }
            Bytes out;
            if (sample->isSync && sample->formatDescription) {
                for (const Bytes& set : sample->formatDescription->parameterSets) {
                    appendUnit(out, set);
                }
            }
            const Bytes& data = *sample->data;
            for (std::size_t at = 0; at + 4 <= data.size();) {
                const std::size_t length = std::size_t{data[at]} << 24 | std::size_t{data[at + 1]} << 16 |
                                           std::size_t{data[at + 2]} << 8 | data[at + 3];
                appendUnit(out, ByteView(data).subspan(at + 4, length));
                at += 4 + length;
            }
            units.push_back(std::move(out));
        });
    for (int f = 0; f < frames; ++f) {
        if (encoder.encode(picture(width, height, f), f * 33'333'333LL, 33'333'333LL, f == 0, nullptr) != 0) {
            std::cerr << "encode failed\n";
            std::exit(1);
        }
    }
    encoder.completeFrames();
    return units;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: fuzz-h264-seed-units <folder> <name> <width>x<height>:<frames> ...\n";
        return 2;
    }
    const std::string folder = argv[1];
    const std::string name = argv[2];
    int unit = 0;
    for (int a = 3; a < argc; ++a) {
        int width = 0, height = 0, frames = 0;
        if (std::sscanf(argv[a], "%dx%d:%d", &width, &height, &frames) != 3) {
            std::cerr << "bad size " << argv[a] << "\n";
            return 2;
        }
        const std::vector<Bytes> units = encodeStream(width, height, frames);
        for (const Bytes& bytes : units) {
            std::ofstream file(folder + "/" + name + "-" + std::to_string(unit++) + ".h264",
                               std::ios::binary);
            file.write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size()));
        }
    }
    return 0;
}
