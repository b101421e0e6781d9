#pragma once

// The shell's rectangles (ShellRect) and Qt's.

#include "App/Shell/BackgroundPresenceController.hpp"

#include <QRect>

#include <cmath>

namespace quandrel {

inline ShellRect presenceShellRect(const QRect& rect) {
    return {static_cast<double>(rect.x()), static_cast<double>(rect.y()), static_cast<double>(rect.width()),
            static_cast<double>(rect.height())};
}

inline QRect presenceQRect(const ShellRect& rect) {
    return {static_cast<int>(std::lround(rect.x)), static_cast<int>(std::lround(rect.y)),
            static_cast<int>(std::lround(rect.width)), static_cast<int>(std::lround(rect.height))};
}

} // namespace quandrel
