#include "App/Bridge/HomeViewBridge.hpp"

#include "App/Presentation/Kit/CameraPurposePicker.hpp"
#include "App/Bridge/CameraPurposePickerValue.hpp"

namespace quandrel {

void HomeViewBridge::readCameraPurpose() {
    cameraPurpose_ = cameraPurposePickerValue(CameraPurposePicker::presentation(
        model_->cameraCanChoosePurpose(), model_->cameraCanUseVirtual(), model_->cameraUseDirectView()));
}

void HomeViewBridge::chooseCameraPurpose(bool direct) {
    model_->chooseCameraPurpose(direct);
    scheduleChanged();
}

} // namespace quandrel
