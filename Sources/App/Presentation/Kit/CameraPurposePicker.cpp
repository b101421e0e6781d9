#include "QuandrelMacApp/Presentation/Kit/MacCameraPurposePicker.hpp"

#include "QuandrelMacApp/Text/MacStrings.hpp"

#include <algorithm>

namespace quandrel {

namespace MacCameraPurposePicker {

MacCameraPurposePickerPresentation presentation(bool canChoosePurpose, bool canUseVirtual,
                                                bool useDirectView) {
    MacCameraPurposePickerPresentation result;
    if (!canChoosePurpose) {
        return result;
    }
    result.shown = true;
    result.header = MacStrings::castingPurpose();
    result.options = {
        {true, MacStrings::castingWatch(), MacStrings::castingWatchDetail(), "play.rectangle", watchIdentifier,
         true, useDirectView},
        {false, MacStrings::castingVirtual(), MacStrings::castingVirtualDetail(), "video", virtualIdentifier,
         canUseVirtual, !useDirectView},
    };
    result.nextStep = useDirectView ? MacStrings::castingNextWatch() : MacStrings::castingNextVirtual();
    if (!canUseVirtual) {
        result.unavailable = MacStrings::castingUnavailable();
    }
    return result;
}

std::optional<bool> choice(bool canChoosePurpose, bool canUseVirtual, bool direct) {
    if (!canChoosePurpose || (!direct && !canUseVirtual)) {
        return std::nullopt;
    }
    return direct;
}

} // namespace MacCameraPurposePicker

double MacCastingApprovalBody::height() const {
    return std::min(std::max(measuredHeight, 1.0), maxHeight);
}

} // namespace quandrel
