#include "Platform/Video/H264ParameterSets.hpp"

extern "C" {
#include <libavutil/error.h>
}

#include <cstdint>
#include <vector>

static_assert(quandrel::platform::h264InvalidDataStatus == AVERROR_INVALIDDATA);

namespace quandrel::platform {

namespace {

constexpr std::uint64_t maximumSide = 16384;

// Reads the raw bit string; every read past the end fails the whole parse.
class BitReader {
public:
    explicit BitReader(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

    bool ok() const { return ok_; }

    std::uint32_t bit() {
        if (position_ >= bytes_.size() * 8) {
            ok_ = false;
            return 0;
        }
        const std::uint32_t value = (bytes_[position_ / 8] >> (7 - position_ % 8)) & 1u;
        ++position_;
        return value;
    }

    std::uint32_t bits(int count) {
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i) value = (value << 1) | bit();
        return value;
    }

    std::uint64_t ue() {
        int zeros = 0;
        while (ok_ && bit() == 0) {
            if (++zeros > 32) {
                ok_ = false;
                return 0;
            }
        }
        if (!ok_) return 0;
        return ((std::uint64_t{1} << zeros) - 1) + bits(zeros);
    }

    std::int64_t se() {
        const std::uint64_t k = ue();
        return (k & 1) ? static_cast<std::int64_t>((k + 1) / 2) : -static_cast<std::int64_t>(k / 2);
    }

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t position_ = 0;
    bool ok_ = true;
};

// 00 00 03 -> 00 00
std::vector<std::uint8_t> unescape(ByteView nal) {
    std::vector<std::uint8_t> out;
    out.reserve(nal.size());
    int zeros = 0;
    for (std::uint8_t byte : nal) {
        if (zeros >= 2 && byte == 3) {
            zeros = 0;
            continue;
        }
        zeros = byte == 0 ? zeros + 1 : 0;
        out.push_back(byte);
    }
    return out;
}

void skipScalingList(BitReader& reader, int size) {
    std::int64_t lastScale = 8;
    std::int64_t nextScale = 8;
    for (int j = 0; j < size && reader.ok(); ++j) {
        if (nextScale != 0) {
            const std::int64_t delta = reader.se();
            nextScale = (lastScale + delta + 256) % 256;
        }
        lastScale = nextScale == 0 ? lastScale : nextScale;
    }
}

bool hasChromaFormat(std::uint32_t profile) {
    switch (profile) {
    case 100: case 110: case 122: case 244: case 44: case 83:
    case 86: case 118: case 128: case 138: case 139: case 134: case 135:
        return true;
    default:
        return false;
    }
}

} // namespace

std::optional<H264PictureSize> h264PictureSize(ByteView sequenceParameterSet) {
    if (sequenceParameterSet.empty() || (sequenceParameterSet[0] & 0x1F) != 7) return std::nullopt;
    BitReader r(unescape(sequenceParameterSet.subspan(1)));
    const std::uint32_t profile = r.bits(8);
    r.bits(16); // constraint flags, level
    r.ue();     // seq_parameter_set_id
    std::uint64_t chromaFormat = 1;
    bool separateColourPlanes = false;
    if (hasChromaFormat(profile)) {
        chromaFormat = r.ue();
        if (chromaFormat > 3) return std::nullopt;
        if (chromaFormat == 3) separateColourPlanes = r.bit() != 0;
        r.ue(); // bit depth luma
        r.ue(); // bit depth chroma
        r.bit(); // transform bypass
        if (r.bit() != 0) {
            const int lists = chromaFormat == 3 ? 12 : 8;
            for (int i = 0; i < lists && r.ok(); ++i) {
                if (r.bit() != 0) skipScalingList(r, i < 6 ? 16 : 64);
            }
        }
    }
    r.ue(); // log2_max_frame_num_minus4
    const std::uint64_t pocType = r.ue();
    if (pocType == 0) {
        r.ue();
    } else if (pocType == 1) {
        r.bit();
        r.se();
        r.se();
        const std::uint64_t cycle = r.ue();
        if (cycle > 255) return std::nullopt;
        for (std::uint64_t i = 0; i < cycle && r.ok(); ++i) r.se();
    } else if (pocType != 2) {
        return std::nullopt;
    }
    r.ue(); // max_num_ref_frames
    r.bit(); // gaps allowed
    const std::uint64_t widthInMbs = r.ue() + 1;
    const std::uint64_t heightInMapUnits = r.ue() + 1;
    const std::uint64_t frameMbsOnly = r.bit();
    if (frameMbsOnly == 0) r.bit();
    r.bit(); // direct_8x8_inference
    std::uint64_t cropLeft = 0, cropRight = 0, cropTop = 0, cropBottom = 0;
    if (r.bit() != 0) {
        cropLeft = r.ue();
        cropRight = r.ue();
        cropTop = r.ue();
        cropBottom = r.ue();
    }
    if (!r.ok() || widthInMbs > maximumSide || heightInMapUnits > maximumSide) return std::nullopt;

    const std::uint64_t codedWidth = widthInMbs * 16;
    const std::uint64_t codedHeight = (2 - frameMbsOnly) * heightInMapUnits * 16;
    const std::uint64_t chromaArrayType = separateColourPlanes ? 0 : chromaFormat;
    const std::uint64_t cropUnitX = chromaArrayType == 0 ? 1 : (chromaFormat == 3 ? 1 : 2);
    const std::uint64_t cropUnitY =
        (chromaArrayType == 0 ? 1 : (chromaFormat == 1 ? 2 : 1)) * (2 - frameMbsOnly);
    const std::uint64_t cropX = (cropLeft + cropRight) * cropUnitX;
    const std::uint64_t cropY = (cropTop + cropBottom) * cropUnitY;
    if (cropLeft > maximumSide || cropRight > maximumSide || cropTop > maximumSide || cropBottom > maximumSide ||
        cropX >= codedWidth || cropY >= codedHeight) {
        return std::nullopt;
    }
    const std::uint64_t width = codedWidth - cropX;
    const std::uint64_t height = codedHeight - cropY;
    if (width > maximumSide || height > maximumSide) return std::nullopt;
    return H264PictureSize{static_cast<int>(width), static_cast<int>(height), frameMbsOnly != 0};
}

} // namespace quandrel::platform
