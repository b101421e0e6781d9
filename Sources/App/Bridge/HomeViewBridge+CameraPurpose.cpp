#include "QuandrelMacApp/Bridge/MacUnifiedHomeViewBridge.hpp"

#include "QuandrelMacApp/Presentation/Kit/MacCameraPurposePicker.hpp"
#include "QuandrelMacApp/Bridge/MacCameraPurposePickerValue.hpp"

namespace quandrel {

void MacUnifiedHomeViewBridge::readCameraPurpose() {
    cameraPurpose_ = cameraPurposePickerValue(MacCameraPurposePicker::presentation(
        model_->cameraCanChoosePurpose(), model_->cameraCanUseVirtual(), model_->cameraUseDirectView()));
}

void MacUnifiedHomeViewBridge::chooseCameraPurpose(bool direct) {
    model_->chooseCameraPurpose(direct);
    scheduleChanged();
}

} // namespace quandrel
