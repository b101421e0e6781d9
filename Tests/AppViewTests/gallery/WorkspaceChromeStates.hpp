#pragma once

// The gallery's states of the active page's information strip and dock, and the
// status pill's main titles, drawn from the home's real view values.

#include "BackgroundStates.hpp"

void appendWorkspaceChromeStates(GalleryStates& states);
