#pragma once

// The camera purpose picker's presentation as the QML component takes it.

#include "App/Presentation/Kit/CameraPurposePicker.hpp"

#include <QVariantMap>

namespace quandrel {

QVariantMap cameraPurposePickerValue(const CameraPurposePickerPresentation& presentation);

} // namespace quandrel
