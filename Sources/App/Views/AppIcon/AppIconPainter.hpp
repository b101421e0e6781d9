#pragma once

// The application's icon drawn with QPainter from its one description: for the
// kit's icon item, the window and tray icons, and the icon files the build writes.

#include <QIcon>
#include <QImage>
#include <QPainter>

namespace quandrel {

// Paints the icon into the square (0, 0, side, side).
void paintAppIcon(QPainter& painter, double side);
// The icon on a transparent square of `side` pixels.
QImage appIconImage(int side);
// Every installed size, for window and tray icons.
QIcon appIcon();

} // namespace quandrel
