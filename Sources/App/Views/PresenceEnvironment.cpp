#include "App/Views/PresenceEnvironment.hpp"

#include "App/Views/Kit/TessalyKitPalettes.hpp"
#include "App/Views/PresenceRect.hpp"
#include "App/Views/PresenceX11.hpp"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace quandrel {

std::vector<ShellScreen> PresenceEnvironment::screens() const {
    std::vector<ShellScreen> result;
    for (const QScreen* screen : QGuiApplication::screens()) {
        result.push_back({presenceShellRect(screen->geometry()), presenceShellRect(screen->availableGeometry())});
    }
    return result;
}

std::optional<std::size_t> PresenceEnvironment::primaryScreen() const {
    const auto screens = QGuiApplication::screens();
    const auto index = screens.indexOf(QGuiApplication::primaryScreen());
    return index < 0 ? std::nullopt : std::optional<std::size_t>(static_cast<std::size_t>(index));
}

std::optional<std::pair<double, double>> PresenceEnvironment::pointerLocation() const {
    const QPoint point = QCursor::pos();
    return std::pair<double, double>(point.x(), point.y());
}

bool PresenceEnvironment::reduceMotion() const {
    if (reduceMotionOverride) {
        return *reduceMotionOverride;
    }
    return TessalyDesktop::instance()->reduceMotion();
}

void PresenceEnvironment::beep() {
    presence_x11::bell();
}

} // namespace quandrel
