#pragma once

// The gallery's states of the signature-pad and camera task panels, drawn from
// the home's real view values: each signature stage, sharing on, and the camera's
// three steps and a peer's screen in place of a camera.

#include "BackgroundStates.hpp"

void appendSignatureCameraPanelStates(GalleryStates& states);
