#include "Platform/ImageCodec/ImageCodec.hpp"

#include <gtest/gtest.h>
#include <png.h>

namespace quandrel::platform {
namespace image_codec_tests {
namespace {

RgbaImage gradient(std::uint32_t width, std::uint32_t height) {
    RgbaImage image{width, height, Bytes(std::size_t{width} * height * 4)};
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* p = &image.rgba[(std::size_t{y} * width + x) * 4];
            p[0] = static_cast<std::uint8_t>(x * 7);
            p[1] = static_cast<std::uint8_t>(y * 13);
            p[2] = static_cast<std::uint8_t>(x + y);
            p[3] = static_cast<std::uint8_t>(255 - x);
        }
    }
    return image;
}

// libpng reads what libavcodec wrote: an independent decoder.
RgbaImage readWithLibpng(const Bytes& png) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    EXPECT_TRUE(png_image_begin_read_from_memory(&image, png.data(), png.size())) << image.message;
    image.format = PNG_FORMAT_RGBA;
    RgbaImage out{image.width, image.height, Bytes(PNG_IMAGE_SIZE(image))};
    EXPECT_TRUE(png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) << image.message;
    return out;
}

TEST(ImageCodec, PngRoundTripsAndAnIndependentDecoderReadsTheSamePixels) {
    RgbaImage image = gradient(37, 21);
    Bytes png = encodePng(image);
    EXPECT_EQ(pngDimensions(png), (ImageDimensions{37, 21}));
    EXPECT_EQ(readWithLibpng(png), image);
    EXPECT_EQ(decodePng(png, 37 * 21), image);
}

TEST(ImageCodec, DecodeRefusesAHeaderOverThePixelCapBeforeDecoding) {
    // A header that claims 100000 x 100000 pixels, followed by nothing decodable.
    Bytes png = encodePng(gradient(4, 4));
    png[16] = 0x00, png[17] = 0x01, png[18] = 0x86, png[19] = 0xA0;
    png[20] = 0x00, png[21] = 0x01, png[22] = 0x86, png[23] = 0xA0;
    try {
        decodePng(png, 1 << 24);
        FAIL() << "decoded an image over the cap";
    } catch (const ImageCodecError& error) {
        EXPECT_EQ(error, ImageCodecError::tooLarge(100000, 100000, 1 << 24));
        EXPECT_STREQ(error.what(),
                     "The image is 100000x100000 pixels, more than the 16777216 pixels allowed.");
    }
    // One pixel over the cap is refused, the cap itself is accepted.
    Bytes small = encodePng(gradient(4, 4));
    EXPECT_THROW(decodePng(small, 15), ImageCodecError);
    EXPECT_EQ(decodePng(small, 16).width, 4u);
}

TEST(ImageCodec, BrokenOrForeignBytesAreInvalidImages) {
    Bytes png = encodePng(gradient(16, 16));
    struct Case {
        const char* name;
        Bytes bytes;
    };
    Bytes truncated(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2));
    Bytes zeroWidth = png;
    zeroWidth[16] = zeroWidth[17] = zeroWidth[18] = zeroWidth[19] = 0;
    for (const Case& c : {Case{"empty", {}}, Case{"text", bytesOf("not an image at all, not even close")},
                          Case{"truncated", truncated}, Case{"zero width", zeroWidth}}) {
        try {
            decodePng(c.bytes, 1 << 20);
            ADD_FAILURE() << c.name << " decoded";
        } catch (const ImageCodecError& error) {
            EXPECT_EQ(error.kind, ImageCodecError::Case::invalidImage) << c.name << ": " << error.what();
        }
    }
    EXPECT_THROW(encodePng(RgbaImage{2, 2, Bytes(15)}), ImageCodecError);
}

} // namespace
} // namespace image_codec_tests
} // namespace quandrel::platform
