#include "Platform/ImageCodec/ImageCodec.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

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

// Red, green, blue and white quarters, opaque.
RgbaImage quarters(std::uint32_t width, std::uint32_t height) {
    RgbaImage image{width, height, Bytes(std::size_t{width} * height * 4)};
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* p = &image.rgba[(std::size_t{y} * width + x) * 4];
            const bool right = x >= width / 2;
            const bool bottom = y >= height / 2;
            p[0] = (!bottom && !right) || (bottom && right) ? 255 : 0;
            p[1] = (!bottom && right) || (bottom && right) ? 255 : 0;
            p[2] = bottom ? 255 : 0;
            p[3] = 255;
        }
    }
    return image;
}

Bytes readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void expectPixelNear(const RgbaImage& image, std::uint32_t x, std::uint32_t y, std::array<int, 4> expected,
                     int tolerance, const std::string& name) {
    const std::uint8_t* p = &image.rgba[(std::size_t{y} * image.width + x) * 4];
    for (int channel = 0; channel < 4; ++channel) {
        EXPECT_NEAR(p[channel], expected[channel], tolerance)
            << name << " at " << x << "," << y << " channel " << channel;
    }
}

// Files written by ffmpeg (another encoder) from the same quarters decode to them.
TEST(ImageCodec, OtherStillImageFilesDecodeToTheirPixels) {
    testing::TemporaryFolder folder;
    const auto source = folder.path() / "quarters.png";
    {
        const auto png = encodePng(quarters(64, 48));
        std::ofstream(source, std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                      static_cast<std::streamsize>(png.size()));
    }
    struct Case {
        const char* name;
        ImageFormat format;
        std::string arguments; // after the source; the output's name follows
        const char* extension;
        int tolerance;
        int alpha;
    };
    const std::string gifFrames = "-f lavfi -i color=black:s=64x48:d=1 -filter_complex "
                                  "'[0:v]format=rgba[x];[1:v]format=rgba,trim=end_frame=1[y];"
                                  "[x][y]concat=n=2:v=1,split[a][b];[a]palettegen[p];[b][p]paletteuse'";
    const Case cases[] = {
        {"JPEG", ImageFormat::jpeg, "-q:v 2", "jpg", 24, 255},
        {"BMP", ImageFormat::bmp, "", "bmp", 0, 255},
        {"TIFF", ImageFormat::tiff, "", "tiff", 0, 255},
        {"GIF, first of two frames", ImageFormat::gif, gifFrames, "gif", 8, 255},
        {"WebP lossy", ImageFormat::webp, "-c:v libwebp -lossless 0 -pix_fmt yuv420p", "webp", 40, 255},
        {"WebP lossless", ImageFormat::webp, "-c:v libwebp -lossless 1", "webp", 0, 255},
        {"WebP with alpha", ImageFormat::webp,
         "-vf colorchannelmixer=aa=0.5,format=yuva420p -c:v libwebp -lossless 0", "webp", 40, 128},
    };
    int index = 0;
    for (const Case& c : cases) {
        const auto output = folder.path() / ("out" + std::to_string(index++) + "." + c.extension);
        const std::string command = "ffmpeg -v error -y -i '" + source.string() + "' " + c.arguments + " '" +
                                    output.string() + "' 2>&1";
        const auto errors = testing::runCommand(command);
        const auto bytes = readFile(output);
        ASSERT_FALSE(bytes.empty()) << c.name << ": " << errors;
        EXPECT_EQ(imageDimensions(bytes, c.format), (ImageDimensions{64, 48})) << c.name;
        const auto image = decodeImage(bytes, c.format, 64 * 48);
        ASSERT_EQ(image.width, 64u) << c.name;
        ASSERT_EQ(image.height, 48u) << c.name;
        expectPixelNear(image, 10, 10, {255, 0, 0, c.alpha}, c.tolerance, c.name);
        expectPixelNear(image, 54, 10, {0, 255, 0, c.alpha}, c.tolerance, c.name);
        expectPixelNear(image, 10, 38, {0, 0, 255, c.alpha}, c.tolerance, c.name);
        expectPixelNear(image, 54, 38, {255, 255, 255, c.alpha}, c.tolerance, c.name);
        // The header's size is held against the cap before the decoder runs.
        try {
            decodeImage(bytes, c.format, 64 * 48 - 1);
            ADD_FAILURE() << c.name << " decoded over the cap";
        } catch (const ImageCodecError& error) {
            EXPECT_EQ(error, ImageCodecError::tooLarge(64, 48, 64 * 48 - 1)) << c.name;
        }
        // Cut after the header, the file is an invalid image, not a crash.
        const Bytes cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() * 2 / 3));
        if (imageDimensions(cut, c.format)) {
            try {
                const auto partial = decodeImage(cut, c.format, 64 * 48);
                // Some decoders give what they have; it is still exactly the header's size.
                EXPECT_EQ(partial.rgba.size(), std::size_t{64} * 48 * 4) << c.name;
            } catch (const ImageCodecError& error) {
                EXPECT_EQ(error.kind, ImageCodecError::Case::invalidImage) << c.name << ": " << error.what();
            }
        }
        // Another format's bytes are no image of this one.
        EXPECT_EQ(imageDimensions(encodePng(quarters(4, 4)), c.format), std::nullopt) << c.name;
    }
}

// Headers read by this code alone, before any decoder: forged ones that claim a
// huge picture are refused as too large with the size they claim.
TEST(ImageCodec, ForgedHeadersAreJudgedByTheSizeTheyClaim) {
    struct Case {
        const char* name;
        ImageFormat format;
        Bytes bytes;
        std::optional<ImageDimensions> size;
    };
    const Case cases[] = {
        // SOI, an APP0 segment skipped by its length, then a baseline frame header.
        {"JPEG", ImageFormat::jpeg,
         Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0x00, 0x00, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x9C, 0x40, 0xEA,
               0x60},
         ImageDimensions{60000, 40000}},
        {"JPEG, image data before any frame header", ImageFormat::jpeg, Bytes{0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02},
         std::nullopt},
        {"JPEG, a segment running past the end", ImageFormat::jpeg, Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0xFF, 0xFF},
         std::nullopt},
        {"BMP, rows stored top-down", ImageFormat::bmp,
         [] {
             Bytes b(54, 0);
             b[0] = 'B', b[1] = 'M', b[14] = 40;
             b[18] = 0x60, b[19] = 0xEA;                         // width 60000
             b[22] = 0xC0, b[23] = 0x63, b[24] = 0xFF, b[25] = 0xFF; // height -40000
             return b;
         }(),
         ImageDimensions{60000, 40000}},
        {"TIFF, big-endian, short width and long height", ImageFormat::tiff,
         Bytes{'M', 'M', 0, '*', 0, 0, 0, 8, 0, 2, 1, 0, 0, 3, 0, 0, 0, 1, 0xEA, 0x60, 0, 0,
               1, 1, 0, 4, 0, 0, 0, 1, 0, 0, 0x9C, 0x40, 0, 0, 0, 0},
         ImageDimensions{60000, 40000}},
        {"TIFF, a directory past the end", ImageFormat::tiff, Bytes{'I', 'I', '*', 0, 0xFF, 0xFF, 0xFF, 0x7F},
         std::nullopt},
        {"GIF", ImageFormat::gif, Bytes{'G', 'I', 'F', '8', '9', 'a', 0x60, 0xEA, 0x40, 0x9C, 0, 0, 0},
         ImageDimensions{60000, 40000}},
        {"WebP, extended", ImageFormat::webp,
         [] {
             Bytes b{'R', 'I', 'F', 'F', 22, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'X', 10, 0, 0, 0};
             b.insert(b.end(), {0, 0, 0, 0, 0x5F, 0xEA, 0x00, 0x3F, 0x9C, 0x00});
             return b;
         }(),
         ImageDimensions{60000, 40000}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(imageDimensions(c.bytes, c.format), c.size) << c.name;
        try {
            decodeImage(c.bytes, c.format, 1 << 24);
            ADD_FAILURE() << c.name << " decoded";
        } catch (const ImageCodecError& error) {
            if (c.size) {
                EXPECT_EQ(error, ImageCodecError::tooLarge(c.size->width, c.size->height, 1 << 24)) << c.name;
            } else {
                EXPECT_EQ(error.kind, ImageCodecError::Case::invalidImage) << c.name;
            }
        }
    }
}

} // namespace
} // namespace image_codec_tests
} // namespace quandrel::platform
