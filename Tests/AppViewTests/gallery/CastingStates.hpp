#pragma once

// The gallery's states of the auxiliary windows: the camera purpose picker and
// the approval body (QML states), and the casting window and the signing-region
// overlay, drawn from their real cores.

#include "BackgroundStates.hpp"

#include <QDir>
#include <QQmlEngine>
#include <QStringList>

void appendCastingStates(GalleryStates& states);
void renderCastingWindows(QQmlEngine& engine, const QDir& output, QStringList& written, int& failures);
