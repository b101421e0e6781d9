#pragma once

// The gallery's states of the main window's sheets, drawn from their real values:
// every request variant, the outcome panel, the confirmations and notices, the
// three decisions, the file transfer centre and the support banner.

#include "BackgroundStates.hpp"

void appendHomeSheetStates(GalleryStates& states);
