// The screenshot image provider: header first, a cap on declared pixels, decoding
// at the drawn size, and once per copy and size.
#include "App/Bridge/SupportScreenshotImageProvider.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QImageReader>

#include <array>

namespace quandrel::testing {
namespace support_screenshot_image_provider_tests {
namespace {

void ensureApplication() {
    static int argc = 1;
    static char name[] = "QuandrelMacAppTests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* application =
        QCoreApplication::instance() != nullptr ? nullptr : new QCoreApplication(argc, argv);
    (void)application;
}

std::uint32_t crc32(const QByteArray& data) {
    std::uint32_t crc = 0xFFFFFFFFU;
    for (const char c : data) {
        crc ^= static_cast<std::uint8_t>(c);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320U & (0U - (crc & 1U)));
        }
    }
    return ~crc;
}

void putBigEndian(QByteArray& data, int at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        data[at + i] = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
    }
}

class ScreenshotImageProvider : public ::testing::Test {
protected:
    void SetUp() override { ensureApplication(); }

    QString writePng(const std::string& name, int width, int height) const {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        const auto path = QString::fromStdString((temp.path() / name).string());
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }
    // A small PNG whose header claims other dimensions (the header's checksum made right).
    QString writeLyingPng(const std::string& name, std::uint32_t width, std::uint32_t height) const {
        const auto path = writePng(name, 8, 8);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        QByteArray data = file.readAll();
        file.close();
        putBigEndian(data, 16, width);
        putBigEndian(data, 20, height);
        putBigEndian(data, 29, crc32(data.mid(12, 17)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(data);
        return path;
    }
    static QString id(const QString& path) {
        return SupportScreenshotImageProvider::source(path).section(QLatin1Char('/'), 3);
    }

    TemporaryFolder temp;
};

TEST_F(ScreenshotImageProvider, DecodesAtTheDrawnSizeOncePerCopyAndSize) {
    SupportScreenshotImageProvider provider;
    const auto path = writePng("Shot one.png", 1200, 800);
    QSize size;
    const auto thumb = provider.requestImage(id(path), &size, QSize(120, 120));
    EXPECT_EQ(thumb.size(), QSize(120, 80));
    EXPECT_EQ(size, QSize(120, 80));
    for (int redraw = 0; redraw < 5; ++redraw) {
        EXPECT_EQ(provider.requestImage(id(path), &size, QSize(120, 120)).size(), QSize(120, 80));
    }
    EXPECT_EQ(provider.decodeCount(), 1);
    // The preview is another size: one more decode, then none.
    EXPECT_EQ(provider.requestImage(id(path), &size, QSize(600, 600)).size(), QSize(600, 400));
    provider.requestImage(id(path), &size, QSize(600, 600));
    EXPECT_EQ(provider.decodeCount(), 2);
    // Never larger than the file.
    EXPECT_EQ(provider.requestImage(id(path), &size, QSize(4000, 4000)).size(), QSize(1200, 800));
}

TEST_F(ScreenshotImageProvider, HugeDeclaredSizesMissingAndBrokenFilesAreUnreadableWithoutDecoding) {
    SupportScreenshotImageProvider provider;
    const auto lying = writeLyingPng("big.png", 30'000, 30'000);
    // The header is well formed: the refusal below is the cap's, not a parse failure.
    ASSERT_EQ(QImageReader(lying).size(), QSize(30'000, 30'000));
    const auto missing = QString::fromStdString((temp.path() / "deleted.png").string());
    const auto broken = QString::fromStdString((temp.path() / "broken.png").string());
    {
        QFile file(broken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not an image at all");
    }
    for (const auto& path : {lying, missing, broken}) {
        QSize size(1, 1);
        EXPECT_TRUE(provider.requestImage(id(path), &size, QSize(120, 120)).isNull()) << path.toStdString();
        EXPECT_TRUE(provider.requestImage(id(path), &size, QSize()).isNull()) << path.toStdString();
        EXPECT_FALSE(size.isValid() && !size.isEmpty());
    }
    EXPECT_EQ(provider.decodeCount(), 0);

    // Just within a smaller cap decodes; just above it does not.
    SupportScreenshotImageProvider capped(64);
    const auto square = writePng("eight.png", 8, 8);
    const auto wider = writePng("nine.png", 9, 8);
    EXPECT_FALSE(capped.requestImage(id(square), nullptr, QSize()).isNull());
    EXPECT_TRUE(capped.requestImage(id(wider), nullptr, QSize()).isNull());
    EXPECT_EQ(capped.decodeCount(), 1);
}

} // namespace
} // namespace support_screenshot_image_provider_tests
} // namespace quandrel::testing
