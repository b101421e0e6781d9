#pragma once

// The gallery's states of the workspace's task pages, drawn from their real
// values: the clipboard task in its focused frame and the file task's panels.

#include "BackgroundStates.hpp"

void appendTaskPanelStates(GalleryStates& states);
