#pragma once

// QR codes over libqrencode: byte-mode symbols and their rendering as a grey image.

#include "Platform/Core/Bytes.hpp"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel::platform {

// The four error-correction levels; the text values are the usual letters.
enum class QRErrorCorrectionLevel { low, medium, quartile, high };

namespace QRErrorCorrectionLevels {
inline constexpr std::array allCases = {QRErrorCorrectionLevel::low, QRErrorCorrectionLevel::medium,
                                        QRErrorCorrectionLevel::quartile, QRErrorCorrectionLevel::high};
}

std::string_view toString(QRErrorCorrectionLevel level); // "L", "M", "Q", "H"
std::optional<QRErrorCorrectionLevel> parseQRErrorCorrectionLevel(std::string_view text);

// One symbol: `size` x `size` modules, row by row, true for dark.
struct QRCode {
    std::size_t size = 0;
    std::vector<bool> modules;

    bool isDark(std::size_t x, std::size_t y) const { return modules[y * size + x]; }
    bool operator==(const QRCode&) const = default;
};

// The smallest symbol that holds the bytes in byte mode at the level; nothing
// when the data is empty or does not fit in any version.
std::optional<QRCode> encodeQRCode(ByteView data, QRErrorCorrectionLevel level);

// An 8-bit grey image, row by row: 0 black, 255 white.
struct GrayImage {
    std::size_t width = 0;
    std::size_t height = 0;
    Bytes pixels;

    bool operator==(const GrayImage&) const = default;
};

// The code drawn with `scale` pixels a module (at least 1) inside a white
// quiet zone of `quietZoneModules` modules on every side; readers need four.
GrayImage renderQRCode(const QRCode& code, std::size_t scale, std::size_t quietZoneModules = 4);

// The image as a binary portable graymap (P5), a form every image tool reads.
Bytes portableGraymap(const GrayImage& image);

} // namespace quandrel::platform
