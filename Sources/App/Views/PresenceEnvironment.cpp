#include "QuandrelMacApp/Views/MacQtPresenceEnvironment.hpp"

#include "QuandrelMacApp/Views/Kit/TessalyKitPalettes.hpp"
#include "QuandrelMacApp/Views/MacQtPresenceRect.hpp"
#include "QuandrelMacApp/Views/MacQtPresenceX11.hpp"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace quandrel {

std::vector<MacShellScreen> MacQtPresenceEnvironment::screens() const {
    std::vector<MacShellScreen> result;
    for (const QScreen* screen : QGuiApplication::screens()) {
        result.push_back({presenceShellRect(screen->geometry()), presenceShellRect(screen->availableGeometry())});
    }
    return result;
}

std::optional<std::size_t> MacQtPresenceEnvironment::primaryScreen() const {
    const auto screens = QGuiApplication::screens();
    const auto index = screens.indexOf(QGuiApplication::primaryScreen());
    return index < 0 ? std::nullopt : std::optional<std::size_t>(static_cast<std::size_t>(index));
}

std::optional<std::pair<double, double>> MacQtPresenceEnvironment::pointerLocation() const {
    const QPoint point = QCursor::pos();
    return std::pair<double, double>(point.x(), point.y());
}

bool MacQtPresenceEnvironment::reduceMotion() const {
    if (reduceMotionOverride) {
        return *reduceMotionOverride;
    }
    return TessalyDesktop::instance()->reduceMotion();
}

void MacQtPresenceEnvironment::beep() {
    presence_x11::bell();
}

} // namespace quandrel
