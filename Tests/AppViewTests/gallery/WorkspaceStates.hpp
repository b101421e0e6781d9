#pragma once

// The gallery's states of the workspace pages, drawn from the home's real view
// values: the flow's cards, the role-pending card, the client page per viewer
// phase and the full-screen viewer with and without the control chip.

#include "BackgroundStates.hpp"

void appendWorkspaceStates(GalleryStates& states);
