#pragma once

// The gallery's states of the settings window: every page in its main states,
// drawn from the real presentation values.

#include "BackgroundStates.hpp"

void appendSettingsStates(GalleryStates& states);
