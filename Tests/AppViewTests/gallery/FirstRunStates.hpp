#pragma once

// The gallery's states of the first-run flow (consent page, tutorial pages, a
// replay, reduced motion, both appearances) and of the settings privacy page,
// drawn from their real view states.

#include "BackgroundStates.hpp"

void appendFirstRunStates(GalleryStates& states);
