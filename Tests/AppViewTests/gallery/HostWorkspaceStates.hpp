#pragma once

// The gallery's states of the host's screen page, drawn from the home's real view
// values: the share card in each phase and the receive card with and without the
// camera continuation.

#include "BackgroundStates.hpp"

void appendHostWorkspaceStates(GalleryStates& states);
