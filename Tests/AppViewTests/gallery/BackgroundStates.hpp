#pragma once

// The gallery's states of the tray presence: the popover in each state, with each
// approval and each notice, both cards for the same cases, and the tray glyphs.

#include <QQuickWindow>
#include <QString>

#include <functional>
#include <utility>
#include <vector>

using GalleryStates = std::vector<std::pair<QString, std::pair<QString, std::function<bool(QQuickWindow&)>>>>;

void appendBackgroundPresenceStates(GalleryStates& states);
