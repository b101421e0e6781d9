#pragma once

// The support report's thumbnails and preview ("image://supportshot/<path>"). A
// file names its pixel count in its header, and a small file may name billions:
// the header is read first and an image above the checked cap is unreadable
// (a null image, drawn as the failure text). Decoding happens once per copy and
// drawn size, at that size; the copies never change, so the cache never expires
// an entry before the sheet goes away.

#include <QHash>
#include <QMutex>
#include <QQuickImageProvider>

#include <atomic>
#include <cstdint>

namespace quandrel {

class SupportScreenshotImageProvider final : public QQuickImageProvider {
public:
    static constexpr const char* providerName = "supportshot";

    explicit SupportScreenshotImageProvider(std::uint64_t maximumPixelCount);
    SupportScreenshotImageProvider();

    // `id`: the copy's path, percent-encoded.
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

    // How many files were decoded (cache hits and refusals are not).
    int decodeCount() const { return decodes_.load(); }

    // The image source QML uses for a copy.
    static QString source(const QString& path);

private:
    std::uint64_t maximumPixelCount_;
    QMutex mutex_;
    QHash<QString, QImage> cache_;
    std::atomic<int> decodes_{0};
};

} // namespace quandrel
