#include "Platform/QR/QR.hpp"

#include <algorithm>
#include <limits>
#include <memory>
#include <qrencode.h>
#include <string>

namespace quandrel::platform {

namespace {

struct LevelEntry {
    QRErrorCorrectionLevel level;
    std::string_view text;
    QRecLevel native;
};

constexpr std::array levelTable = {
    LevelEntry{QRErrorCorrectionLevel::low, "L", QR_ECLEVEL_L},
    LevelEntry{QRErrorCorrectionLevel::medium, "M", QR_ECLEVEL_M},
    LevelEntry{QRErrorCorrectionLevel::quartile, "Q", QR_ECLEVEL_Q},
    LevelEntry{QRErrorCorrectionLevel::high, "H", QR_ECLEVEL_H},
};

const LevelEntry& entryOf(QRErrorCorrectionLevel level) {
    for (const auto& entry : levelTable) {
        if (entry.level == level) {
            return entry;
        }
    }
    return levelTable[1];
}

} // namespace

std::string_view toString(QRErrorCorrectionLevel level) {
    return entryOf(level).text;
}

std::optional<QRErrorCorrectionLevel> parseQRErrorCorrectionLevel(std::string_view text) {
    for (const auto& entry : levelTable) {
        if (entry.text == text) {
            return entry.level;
        }
    }
    return std::nullopt;
}

std::optional<QRCode> encodeQRCode(ByteView data, QRErrorCorrectionLevel level) {
    if (data.empty() || data.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return std::nullopt;
    }
    // Version 0 lets the library pick the smallest version that holds the data.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> symbol(
        QRcode_encodeData(static_cast<int>(data.size()), data.data(), 0, entryOf(level).native),
        &QRcode_free);
    if (!symbol || symbol->width <= 0) {
        return std::nullopt;
    }
    QRCode code;
    code.size = static_cast<std::size_t>(symbol->width);
    code.modules.resize(code.size * code.size);
    for (std::size_t i = 0; i < code.modules.size(); ++i) {
        code.modules[i] = (symbol->data[i] & 0x01) != 0; // bit 0: dark module
    }
    return code;
}

GrayImage renderQRCode(const QRCode& code, std::size_t scale, std::size_t quietZoneModules) {
    if (scale == 0) {
        scale = 1;
    }
    const std::size_t modules = code.size + 2 * quietZoneModules;
    GrayImage image;
    image.width = modules * scale;
    image.height = image.width;
    image.pixels.assign(image.width * image.height, 255);
    for (std::size_t y = 0; y < code.size; ++y) {
        for (std::size_t x = 0; x < code.size; ++x) {
            if (!code.isDark(x, y)) {
                continue;
            }
            const std::size_t left = (x + quietZoneModules) * scale;
            const std::size_t top = (y + quietZoneModules) * scale;
            for (std::size_t row = top; row < top + scale; ++row) {
                std::fill_n(image.pixels.begin() + static_cast<std::ptrdiff_t>(row * image.width + left),
                            scale, std::uint8_t{0});
            }
        }
    }
    return image;
}

Bytes portableGraymap(const GrayImage& image) {
    const std::string header =
        "P5\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
    Bytes out(header.begin(), header.end());
    out.insert(out.end(), image.pixels.begin(), image.pixels.end());
    return out;
}

} // namespace quandrel::platform
