#include "App/Presentation/Kit/CameraPurposePicker.hpp"

#include "App/Text/Strings.hpp"

#include <algorithm>

namespace quandrel {

namespace CameraPurposePicker {

CameraPurposePickerPresentation presentation(bool canChoosePurpose, bool canUseVirtual,
                                                bool useDirectView) {
    CameraPurposePickerPresentation result;
    if (!canChoosePurpose) {
        return result;
    }
    result.shown = true;
    result.header = Strings::castingPurpose();
    result.options = {
        {true, Strings::castingWatch(), Strings::castingWatchDetail(), "play.rectangle", watchIdentifier,
         true, useDirectView},
        {false, Strings::castingVirtual(), Strings::castingVirtualDetail(), "video", virtualIdentifier,
         canUseVirtual, !useDirectView},
    };
    result.nextStep = useDirectView ? Strings::castingNextWatch() : Strings::castingNextVirtual();
    if (!canUseVirtual) {
        result.unavailable = Strings::castingUnavailable();
    }
    return result;
}

std::optional<bool> choice(bool canChoosePurpose, bool canUseVirtual, bool direct) {
    if (!canChoosePurpose || (!direct && !canUseVirtual)) {
        return std::nullopt;
    }
    return direct;
}

} // namespace CameraPurposePicker

double CastingApprovalBody::height() const {
    return std::min(std::max(measuredHeight, 1.0), maxHeight);
}

} // namespace quandrel
