#pragma once

// The camera purpose picker's presentation as the QML component takes it.

#include "QuandrelMacApp/Presentation/Kit/MacCameraPurposePicker.hpp"

#include <QVariantMap>

namespace quandrel {

QVariantMap cameraPurposePickerValue(const MacCameraPurposePickerPresentation& presentation);

} // namespace quandrel
