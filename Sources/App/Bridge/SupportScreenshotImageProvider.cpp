#include "App/Bridge/SupportScreenshotImageProvider.hpp"

#include "Platform/ImageCodec/ImageCodec.hpp"

#include <QImageReader>
#include <QMutexLocker>
#include <QUrl>

namespace quandrel {

SupportScreenshotImageProvider::SupportScreenshotImageProvider(std::uint64_t maximumPixelCount)
    : QQuickImageProvider(QQuickImageProvider::Image), maximumPixelCount_(maximumPixelCount) {}

SupportScreenshotImageProvider::SupportScreenshotImageProvider()
    : SupportScreenshotImageProvider(platform::maximumCheckedPixelCount) {}

QString SupportScreenshotImageProvider::source(const QString& path) {
    return QStringLiteral("image://%1/%2")
        .arg(QLatin1String(providerName), QString::fromLatin1(QUrl::toPercentEncoding(path)));
}

QImage SupportScreenshotImageProvider::requestImage(const QString& id, QSize* size,
                                                       const QSize& requestedSize) {
    const QString path = QUrl::fromPercentEncoding(id.toUtf8());
    const QString key =
        QStringLiteral("%1\n%2x%3").arg(path).arg(requestedSize.width()).arg(requestedSize.height());
    {
        QMutexLocker lock(&mutex_);
        if (const auto found = cache_.constFind(key); found != cache_.constEnd()) {
            if (size != nullptr) {
                *size = found->size();
            }
            return *found;
        }
    }

    QImage image;
    QImageReader reader(path);
    const QSize declared = reader.size();
    const auto pixels = static_cast<std::uint64_t>(std::max(declared.width(), 0)) *
                        static_cast<std::uint64_t>(std::max(declared.height(), 0));
    if (declared.isValid() && pixels > 0 && pixels <= maximumPixelCount_) {
        if (requestedSize.width() > 0 || requestedSize.height() > 0) {
            // Decode straight at the drawn size, keeping the aspect ratio.
            reader.setScaledSize(
                declared
                    .scaled(requestedSize.width() > 0 ? requestedSize.width() : declared.width(),
                            requestedSize.height() > 0 ? requestedSize.height() : declared.height(),
                            Qt::KeepAspectRatio)
                    .boundedTo(declared));
        }
        ++decodes_;
        image = reader.read();
    }
    if (size != nullptr) {
        *size = image.size();
    }
    // A refusal is kept too: the copy will not change, so neither will the answer.
    QMutexLocker lock(&mutex_);
    cache_.insert(key, image);
    return image;
}

} // namespace quandrel
