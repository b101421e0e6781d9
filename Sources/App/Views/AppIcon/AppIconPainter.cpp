#include "App/Views/AppIcon/AppIconPainter.hpp"

#include "App/Presentation/Kit/AppIconArt.hpp"

#include <QLinearGradient>
#include <QPixmap>

namespace quandrel {
namespace {

QColor colour(const AppIconColor& c) {
    return QColor::fromRgbF(static_cast<float>(c.red), static_cast<float>(c.green), static_cast<float>(c.blue),
                            static_cast<float>(c.alpha));
}

QRectF scaled(const AppIconRect& r, double side) {
    return {r.x * side, r.y * side, r.width * side, r.height * side};
}

} // namespace

void paintAppIcon(QPainter& painter, double side) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);

    QLinearGradient gradient(0, 0, side, 0);
    gradient.setColorAt(0, colour(AppIconArt::gradientStart));
    gradient.setColorAt(1, colour(AppIconArt::gradientEnd));
    const double tileRadius = side * AppIconArt::tileRadius;
    painter.setBrush(gradient);
    painter.drawRoundedRect(QRectF(0, 0, side, side), tileRadius, tileRadius);

    // The outline lies inside its rectangle; the pen is centred on the path.
    const double outline = AppIconArt::outlinePixels(side);
    const auto& computer = AppIconArt::computer;
    const double inset = outline / 2;
    const double outlineRadius = std::max(0.0, computer.radius * side - inset);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(colour(AppIconArt::outlineColor), outline));
    painter.drawRoundedRect(scaled(computer, side).adjusted(inset, inset, -inset, -inset), outlineRadius,
                            outlineRadius);

    const auto& device = AppIconArt::device;
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour(AppIconArt::deviceColor));
    painter.drawRoundedRect(scaled(device, side), device.radius * side, device.radius * side);
    painter.restore();
}

QImage appIconImage(int side) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintAppIcon(painter, side);
    painter.end();
    return image;
}

QIcon appIcon() {
    QIcon icon;
    for (const int side : AppIconArt::pngSides) {
        icon.addPixmap(QPixmap::fromImage(appIconImage(side)));
    }
    return icon;
}

} // namespace quandrel
