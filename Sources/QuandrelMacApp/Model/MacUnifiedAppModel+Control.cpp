// Pointer control as the client's viewer asks for it: the request, its stop, and
// the pointer events sent while control is active. A request the service did not
// send becomes the notice.

#include "QuandrelMacApp/Model/MacUnifiedAppModel.hpp"

#include "QuandrelMacApp/Text/MacStrings.hpp"

namespace quandrel {

void MacUnifiedAppModel::requestControl() {
    checkExecutor();
    if (!workspaceService_ || !workspaceService_->requestControl()) {
        publish(notice_, MacStrings::noticeControlRequestFailed());
    }
}

void MacUnifiedAppModel::stopControl() {
    checkExecutor();
    if (!matchesCurrentActivityOwner(MacBackgroundActivityKind::control, std::nullopt)) {
        return;
    }
    if (const auto service = workspaceService_) {
        (void)service->stopControl("user_stop");
    }
}

bool MacUnifiedAppModel::sendControlPointer(std::string_view phase, double x, double y) {
    checkExecutor();
    const auto service = workspaceService_;
    return service && service->sendControlPointer(phase, x, y);
}

} // namespace quandrel
