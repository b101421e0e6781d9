#pragma once

// The gallery's states of the main window's home, drawn from the home's real view
// values: the idle home, the QR waiting page (its code written beside the PNGs for
// zbarimg), the nearby computers, the status pill's tones, a focused layer in both
// appearances and the settings window presented.

#include "BackgroundStates.hpp"

#include <QDir>

void appendHomeStates(GalleryStates& states, const QDir& output);
