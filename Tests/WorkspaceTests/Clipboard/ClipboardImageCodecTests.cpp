#include "Workspace/Clipboard/ClipboardPullSource.hpp"

#include "Platform/Crypto/Base64.hpp"
#include "Platform/Video/PixelBuffer.hpp"
#include "Core/FileTransfer/FileTransferChunkValidator.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <random>

namespace quandrel::testing {
namespace clipboard_image_codec_tests {
namespace {

using platform::RgbaImage;
using Kind = ClipboardPullContent::Kind;

RgbaImage solid(std::uint32_t width, std::uint32_t height) {
    return RgbaImage{width, height, Bytes(std::size_t{width} * height * 4, 0x80)};
}

RgbaImage noise(std::uint32_t width, std::uint32_t height) {
    std::mt19937 random(7);
    RgbaImage image{width, height, Bytes(std::size_t{width} * height * 4)};
    for (auto& byte : image.rgba) {
        byte = static_cast<std::uint8_t>(random());
    }
    return image;
}

// The signature and an IHDR naming this size, and nothing a decoder could use.
Bytes pngHeader(std::uint32_t width, std::uint32_t height) {
    Bytes bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (const auto value : {width, height}) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            bytes.push_back(static_cast<std::uint8_t>(value >> shift));
        }
    }
    bytes.insert(bytes.end(), {8, 6, 0, 0, 0, 0, 0, 0, 0});
    return bytes;
}

ClipboardImageError refusal(const std::function<void()>& body) {
    try {
        body();
    } catch (const ClipboardImageError& error) {
        return error;
    }
    ADD_FAILURE() << "nothing was thrown";
    return ClipboardImageError::malformed("none");
}

TEST(ClipboardImageCodec, APngOnThePasteboardPassesUnchangedWithASmallPreview) {
    const auto png = platform::encodePng(solid(400, 300));
    platform::MemoryPasteboard board;
    EXPECT_EQ(ClipboardImageCodec::readPasteboardImage(board), std::nullopt);
    ASSERT_TRUE(board.writePng(png));
    EXPECT_TRUE(ClipboardImageCodec::pasteboardContainsImage(board));
    const auto image = ClipboardImageCodec::readPasteboardImage(board);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->png, png);
    EXPECT_EQ(image->pixelWidth, 400);
    EXPECT_EQ(image->pixelHeight, 300);
    EXPECT_EQ(image->preview.format, "image/png");
    EXPECT_EQ(image->preview.pixelWidth, 128);
    EXPECT_EQ(image->preview.pixelHeight, 96);
    const auto thumbnail = platform::base64Decode(image->preview.payloadBase64);
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(image->preview.byteLength, static_cast<std::int64_t>(thumbnail->size()));
    EXPECT_EQ(image->preview.sha256, FileTransferChunkValidator::sha256Hex(*thumbnail));
    EXPECT_EQ(platform::pngDimensions(*thumbnail), (platform::ImageDimensions{128, 96}));
}

TEST(ClipboardImageCodec, PreviewSizesRoundHalvesAwayAndNeverEnlarge) {
    struct Case {
        std::int64_t width, height;
        std::uint32_t edge, expectedWidth, expectedHeight;
    };
    for (const auto& c : std::vector<Case>{{4000, 3000, 128, 128, 96},
                                           {4000, 3000, 32, 32, 24},
                                           {3, 100, 32, 1, 32},
                                           {100, 3, 32, 32, 1},
                                           {60, 20, 128, 60, 20},
                                           {1, 1, 32, 1, 1}}) {
        EXPECT_EQ(ClipboardImageCodec::scaledSize(c.width, c.height, c.edge),
                  (platform::ImageDimensions{c.expectedWidth, c.expectedHeight}))
            << c.width << "x" << c.height << " at " << c.edge;
    }
    EXPECT_EQ(ClipboardImageCodec::scaledSize(0, 10, 32), std::nullopt);
}

TEST(ClipboardImageCodec, APreviewThatDoesNotFitStepsDownToTheNextEdge) {
    // 128 x 128 of noise cannot compress below 65,536 bytes; 96 x 96 can.
    const auto preview = ClipboardImageCodec::preview(noise(128, 128));
    EXPECT_EQ(preview.pixelWidth, 96);
    EXPECT_EQ(preview.pixelHeight, 96);
    EXPECT_LE(preview.byteLength, 65'536);
    // A small image is used unscaled.
    EXPECT_EQ(ClipboardImageCodec::preview(solid(20, 10)).pixelWidth, 20);
}

TEST(ClipboardImageCodec, ImagesOutsideTheContractAreTooLarge) {
    const auto wide = refusal([] { ClipboardImageCodec::encode(solid(70'000, 10)); });
    EXPECT_EQ(wide, ClipboardImageError::refused("too_large",
                                                 "This image is larger than the Clipboard contract allows."));
    // A pasteboard PNG is judged by its header before any pixel is decoded.
    platform::MemoryPasteboard board;
    ASSERT_TRUE(board.writePng(pngHeader(70'000, 10)));
    EXPECT_EQ(refusal([&] { ClipboardImageCodec::readPasteboardImage(board); }), wide);
    ASSERT_TRUE(board.writePng(pngHeader(60'000, 60'000)));
    EXPECT_EQ(refusal([&] { ClipboardImageCodec::readPasteboardImage(board); }), wide);
    // An image the codec cannot read as pixels.
    ASSERT_TRUE(board.write({{"image/bmp", Bytes{'B', 'M'}}}));
    EXPECT_EQ(refusal([&] { ClipboardImageCodec::readPasteboardImage(board); }),
              ClipboardImageError::refused("unsupported_format",
                                           "This pasteboard image could not be read as pixels."));
}

// A JPEG of red over blue halves, as an image viewer might offer it.
Bytes redOverBlueJpeg(int width, int height) {
    auto picture = platform::PixelBuffer::make(platform::PixelFormat::bgra, width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = picture.plane(0) + y * picture.stride(0) + x * 4;
            const bool top = y < height / 2;
            p[0] = top ? 0 : 255, p[1] = 0, p[2] = top ? 255 : 0, p[3] = 255;
        }
    }
    return platform::encodeJpeg(picture, 0.9);
}

TEST(ClipboardImageCodec, AnImageInAnotherTypeIsReadByPreferenceAndSentAsPng) {
    const auto jpeg = redOverBlueJpeg(40, 30);
    const auto png = platform::encodePng(solid(8, 8));
    struct Case {
        const char* name;
        platform::Pasteboard::Items items;
        std::int64_t width;
    };
    const Case cases[] = {
        {"JPEG alone", {{"image/jpeg", jpeg}}, 40},
        {"JPEG under an owner's other name", {{"image/jpg", jpeg}}, 40},
        {"PNG before JPEG", {{"image/jpeg", jpeg}, {"image/png", png}}, 8},
        {"a PNG that is no PNG, then JPEG", {{"image/png", jpeg}, {"image/jpeg", jpeg}}, 40},
        {"a broken BMP after JPEG", {{"image/jpeg", jpeg}, {"image/bmp", Bytes{'B', 'M'}}}, 40},
    };
    for (const Case& c : cases) {
        platform::MemoryPasteboard board;
        ASSERT_TRUE(board.write(c.items));
        const auto image = ClipboardImageCodec::readPasteboardImage(board);
        ASSERT_TRUE(image) << c.name;
        EXPECT_EQ(image->pixelWidth, c.width) << c.name;
        if (c.width == 8) {
            EXPECT_EQ(image->png, png) << c.name << ": PNG bytes go as they are";
            continue;
        }
        EXPECT_EQ(image->pixelHeight, 30) << c.name;
        EXPECT_EQ(image->preview.pixelWidth, 40) << c.name;
        const auto pixels = platform::decodePng(image->png, 40 * 30);
        const auto at = [&](int x, int y) {
            return &pixels.rgba[(std::size_t(y) * 40 + std::size_t(x)) * 4];
        };
        EXPECT_GT(at(20, 5)[0], 200) << c.name;
        EXPECT_LT(at(20, 5)[2], 60) << c.name;
        EXPECT_LT(at(20, 25)[0], 60) << c.name;
        EXPECT_GT(at(20, 25)[2], 200) << c.name;
        EXPECT_EQ(at(20, 25)[3], 255) << c.name;
    }

    // Any type is judged by its header's size before a decoder runs.
    platform::MemoryPasteboard board;
    const Bytes hugeJpeg{0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0xFF, 0xFF, 0xFF, 0xFF};
    ASSERT_TRUE(board.write({{"image/jpeg", hugeJpeg}}));
    EXPECT_EQ(refusal([&] { ClipboardImageCodec::readPasteboardImage(board); }),
              ClipboardImageError::refused("too_large",
                                           "This image is larger than the Clipboard contract allows."));
    // An image type nothing here decodes.
    ASSERT_TRUE(board.write({{"image/svg+xml", Bytes{'<', 's', 'v', 'g', '/', '>'}}}));
    EXPECT_EQ(refusal([&] { ClipboardImageCodec::readPasteboardImage(board); }),
              ClipboardImageError::refused("unsupported_format",
                                           "This pasteboard image could not be read as pixels."));
}

int decoderCalls = 0;
RgbaImage spyDecoder(ByteView bytes, std::uint64_t cap) {
    ++decoderCalls;
    return platform::decodePng(bytes, cap);
}

TEST(ClipboardImageCodec, AWriteChecksFormatAndSizeBeforeTheDecoderAndWritesTheBytesAsTheyAre) {
    platform::MemoryPasteboard board;
    ASSERT_TRUE(board.writeString("before"));
    const auto before = board.changeCount();
    const auto decodeFailed = ClipboardImageError::refused(
        "decode_failed",
        "The received image could not be decoded, so nothing was written to the pasteboard.");
    const auto png = platform::encodePng(solid(100, 100));
    decoderCalls = 0;

    EXPECT_EQ(refusal([&] {
                  ClipboardImageCodec::writePasteboardImage(png, "image/jpeg", board, 100, 100,
                                                               spyDecoder);
              }),
              ClipboardImageError::refused("unsupported_format",
                                           "This Mac decodes image/png only, not 'image/jpeg'."));
    // A bomb: the header names far more than offered, or than any image may have.
    const auto bomb = pngHeader(60'000, 60'000);
    EXPECT_EQ(refusal([&] {
                  ClipboardImageCodec::writePasteboardImage(bomb, "image/png", board, 100, 100,
                                                               spyDecoder);
              }),
              decodeFailed);
    EXPECT_EQ(refusal([&] {
                  ClipboardImageCodec::writePasteboardImage(bomb, "image/png", board, 60'000, 60'000,
                                                               spyDecoder);
              }),
              decodeFailed);
    EXPECT_EQ(refusal([&] {
                  ClipboardImageCodec::writePasteboardImage(Bytes{1, 2, 3}, "image/png", board, 100, 100,
                                                               spyDecoder);
              }),
              decodeFailed);
    EXPECT_EQ(decoderCalls, 0);
    // The header matches but the data does not decode.
    EXPECT_EQ(refusal([&] {
                  ClipboardImageCodec::writePasteboardImage(pngHeader(100, 100), "image/png", board, 100,
                                                               100, spyDecoder);
              }),
              decodeFailed);
    EXPECT_EQ(decoderCalls, 1);
    EXPECT_EQ(board.changeCount(), before);
    EXPECT_EQ(board.readString(), "before");

    ClipboardImageCodec::writePasteboardImage(png, "image/png", board, 100, 100);
    EXPECT_EQ(board.readPng(), png);
    EXPECT_EQ(board.readString(), std::nullopt);

    // A preview decodes only at its own size of at most 128 pixels a side.
    const auto thumbnail = platform::encodePng(solid(32, 24));
    EXPECT_EQ(ClipboardImageCodec::decodePreview(thumbnail, 32, 24).width, 32u);
    decoderCalls = 0;
    for (const auto& [width, height] :
         std::vector<std::pair<std::int64_t, std::int64_t>>{{24, 32}, {129, 1}}) {
        EXPECT_EQ(refusal([&, &width = width, &height = height] {
                      ClipboardImageCodec::decodePreview(thumbnail, width, height, spyDecoder);
                  }),
                  decodeFailed);
    }
    EXPECT_EQ(refusal([&] { ClipboardImageCodec::decodePreview(bomb, 100, 100, spyDecoder); }),
              decodeFailed);
    EXPECT_EQ(decoderCalls, 0);

    board.setRefusesWrites(true);
    EXPECT_EQ(
        refusal([&] { ClipboardImageCodec::writePasteboardImage(png, "image/png", board, 100, 100); }),
        ClipboardImageError::refused("transfer_failed", "The Mac pasteboard refused the received image."));
}

TEST(ClipboardPullSource, ClassifiesWhatThePasteboardHolds) {
    const auto png = platform::encodePng(solid(8, 8));
    const Bytes text{'h', 'i'};
    const std::vector<std::string> both{"text/plain", "image/png"};
    struct Case {
        const char* name;
        platform::Pasteboard::Items items;
        std::vector<std::string> accepted;
        Kind expected;
    };
    const std::vector<Case> cases{
        {"concealed text",
         {{"UTF8_STRING", text}, {"org.nspasteboard.ConcealedType", {}}},
         both,
         Kind::excluded},
        {"password manager",
         {{"UTF8_STRING", text}, {"x-kde-passwordManagerHint", {'s'}}},
         both,
         Kind::excluded},
        {"text for an image pull", {{"UTF8_STRING", text}}, {"image/png"}, Kind::unsupportedFormat},
        {"image for a text pull", {{"image/png", png}}, {"text/plain"}, Kind::unsupportedFormat},
        {"empty string", {{"UTF8_STRING", {}}}, {"text/plain"}, Kind::empty},
        {"nothing", {}, both, Kind::empty},
        {"text wins over an image", {{"UTF8_STRING", text}, {"image/png", png}}, both, Kind::text},
        {"image", {{"image/png", png}}, both, Kind::image},
        {"unreadable image", {{"image/png", pngHeader(70'000, 2)}}, both, Kind::unreadableImage},
    };
    for (const auto& c : cases) {
        platform::MemoryPasteboard board;
        ASSERT_TRUE(board.write(c.items));
        const auto content = ClipboardPullSource::read(board, c.accepted);
        EXPECT_EQ(content.kind, c.expected) << c.name;
        if (c.expected == Kind::text) {
            EXPECT_EQ(content.text, "hi");
        }
        if (c.expected == Kind::image && content.image) {
            EXPECT_EQ(content.image->png, png);
        }
        if (c.expected == Kind::unreadableImage) {
            EXPECT_EQ(content.reason, "too_large");
        }
    }
}

TEST(ClipboardPullSource, AnImageAnswerRespectsTheLimitBeforeTheKnownDigest) {
    const ClipboardImageOperationOwner owner("r", "h", "c", "s", "i", "clipboard-pull-1");
    const Bytes png(2'000, 0x42);
    const auto digest = FileTransferChunkValidator::sha256Hex(png);
    std::string upper = digest;
    for (auto& character : upper) {
        character = static_cast<char>(std::toupper(static_cast<unsigned char>(character)));
    }
    const ClipboardImage image{png, 10, 10, ClipboardImageCodec::preview(solid(10, 10))};
    const auto content = ClipboardPullContent::ofImage(image);

    const ClipboardPullRequestFrame small(owner, "peer", {"image/png"}, 1'000, digest);
    EXPECT_EQ(ClipboardPullSource::answer(small, content, "payload").reason, "too_large");
    const ClipboardPullRequestFrame known(owner, "peer", {"image/png"}, 33'554'432, upper);
    const auto unchanged = ClipboardPullSource::answer(known, content, "payload");
    EXPECT_FALSE(unchanged.available);
    EXPECT_EQ(unchanged.reason, "unchanged");
    const ClipboardPullRequestFrame textOnly(owner, "peer", {"text/plain"}, 33'554'432);
    EXPECT_EQ(ClipboardPullSource::answer(textOnly, content, "payload").reason, "unsupported_format");

    const ClipboardPullRequestFrame fresh(owner, "peer", {"text/plain", "image/png"}, 33'554'432);
    const auto available = ClipboardPullSource::answer(fresh, content, "payload-1");
    EXPECT_TRUE(available.available);
    EXPECT_EQ(available.reason, "available");
    EXPECT_EQ(available.contentKind, "image");
    EXPECT_EQ(available.contentSha256, digest);
    EXPECT_EQ(available.byteLength, 2'000);
    EXPECT_EQ(available.payloadOperationID, "payload-1");
    EXPECT_EQ(available.operationID, "clipboard-pull-1");
    EXPECT_EQ(ClipboardPullSource::answer(fresh, ClipboardPullContent::of(Kind::excluded), "p").reason,
              "excluded");
}

} // namespace
} // namespace clipboard_image_codec_tests
} // namespace quandrel::testing
