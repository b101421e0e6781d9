#include "QuandrelMacApp/Views/AppIcon/MacAppIconPainter.hpp"

#include "QuandrelMacApp/Presentation/Kit/MacAppIconArt.hpp"

#include <QLinearGradient>
#include <QPixmap>

namespace quandrel {
namespace {

QColor colour(const MacAppIconColor& c) {
    return QColor::fromRgbF(static_cast<float>(c.red), static_cast<float>(c.green), static_cast<float>(c.blue),
                            static_cast<float>(c.alpha));
}

QRectF scaled(const MacAppIconRect& r, double side) {
    return {r.x * side, r.y * side, r.width * side, r.height * side};
}

} // namespace

void paintMacAppIcon(QPainter& painter, double side) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);

    QLinearGradient gradient(0, 0, side, 0);
    gradient.setColorAt(0, colour(MacAppIconArt::gradientStart));
    gradient.setColorAt(1, colour(MacAppIconArt::gradientEnd));
    const double tileRadius = side * MacAppIconArt::tileRadius;
    painter.setBrush(gradient);
    painter.drawRoundedRect(QRectF(0, 0, side, side), tileRadius, tileRadius);

    // The outline lies inside its rectangle; the pen is centred on the path.
    const double outline = MacAppIconArt::outlinePixels(side);
    const auto& computer = MacAppIconArt::computer;
    const double inset = outline / 2;
    const double outlineRadius = std::max(0.0, computer.radius * side - inset);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(colour(MacAppIconArt::outlineColor), outline));
    painter.drawRoundedRect(scaled(computer, side).adjusted(inset, inset, -inset, -inset), outlineRadius,
                            outlineRadius);

    const auto& device = MacAppIconArt::device;
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour(MacAppIconArt::deviceColor));
    painter.drawRoundedRect(scaled(device, side), device.radius * side, device.radius * side);
    painter.restore();
}

QImage macAppIconImage(int side) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintMacAppIcon(painter, side);
    painter.end();
    return image;
}

QIcon macAppIcon() {
    QIcon icon;
    for (const int side : MacAppIconArt::pngSides) {
        icon.addPixmap(QPixmap::fromImage(macAppIconImage(side)));
    }
    return icon;
}

} // namespace quandrel
