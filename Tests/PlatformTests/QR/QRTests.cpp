#include "Platform/QR/QR.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qr_tests {
namespace {

using namespace quandrel;
using namespace quandrel::platform;

TEST(QR, LevelWords) {
    for (const auto level : QRErrorCorrectionLevels::allCases) {
        EXPECT_EQ(parseQRErrorCorrectionLevel(toString(level)), level);
    }
    EXPECT_EQ(toString(QRErrorCorrectionLevel::quartile), "Q");
    EXPECT_EQ(parseQRErrorCorrectionLevel("m"), std::nullopt);
    EXPECT_EQ(parseQRErrorCorrectionLevel("M "), std::nullopt);
}

TEST(QR, HigherLevelsNeedLargerSymbols) {
    const Bytes text = bytesOf(std::string(100, 'a'));
    const auto low = encodeQRCode(text, QRErrorCorrectionLevel::low);
    const auto high = encodeQRCode(text, QRErrorCorrectionLevel::high);
    ASSERT_TRUE(low && high);
    EXPECT_LT(low->size, high->size);
    EXPECT_EQ((low->size - 17) % 4, 0u); // versions grow by four modules
    // Every symbol starts with a finder pattern: a dark 7x7 ring in the corner.
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_TRUE(low->isDark(i, 0));
        EXPECT_TRUE(low->isDark(0, i));
    }
    EXPECT_FALSE(low->isDark(1, 1));

    EXPECT_FALSE(encodeQRCode({}, QRErrorCorrectionLevel::medium).has_value());
    // 2,953 bytes is the most a symbol holds, and only at level L.
    EXPECT_TRUE(encodeQRCode(Bytes(2953, 'a'), QRErrorCorrectionLevel::low).has_value());
    EXPECT_FALSE(encodeQRCode(Bytes(2954, 'a'), QRErrorCorrectionLevel::low).has_value());
    EXPECT_FALSE(encodeQRCode(Bytes(2953, 'a'), QRErrorCorrectionLevel::high).has_value());
}

TEST(QR, RendersModulesInsideAQuietZone) {
    const auto code = encodeQRCode(bytesOf("x"), QRErrorCorrectionLevel::medium);
    ASSERT_TRUE(code.has_value());
    const auto image = renderQRCode(*code, 3, 4);
    EXPECT_EQ(image.width, (code->size + 8) * 3);
    EXPECT_EQ(image.height, image.width);
    EXPECT_EQ(image.pixels.size(), image.width * image.height);
    EXPECT_EQ(image.pixels[0], 255);                     // quiet zone
    EXPECT_EQ(image.pixels[12 * image.width + 12], 0);   // first module, dark
    EXPECT_EQ(image.pixels[14 * image.width + 14], 0);   // its last pixel
    EXPECT_EQ(image.pixels[15 * image.width + 15], 255); // the white ring inside the finder

    const Bytes pgm = portableGraymap(image);
    const std::string header =
        "P5\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
    EXPECT_EQ(std::string(pgm.begin(), pgm.begin() + static_cast<std::ptrdiff_t>(header.size())), header);
    EXPECT_EQ(pgm.size(), header.size() + image.pixels.size());
}

} // namespace
} // namespace qr_tests
