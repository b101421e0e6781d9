#pragma once

// The gallery's states of the support report sheet: the describe step (empty,
// with a notice and locked toggles, thumbnails stacked and side by side, an
// error, preparing), the review step (computer only, with mobile, submitting,
// pending, over budget), success with and without a reference, and the preview.
// The describe and review states come from the application's own view model.

#include "BackgroundStates.hpp"

#include <QDir>

void appendSupportReportStates(GalleryStates& states, const QDir& output);
