// Pointer control as the client's viewer asks for it: the request, its stop, and
// the pointer events sent while control is active. A request the service did not
// send becomes the notice.

#include "QuandrelMacApp/Model/Control/MacAppControlPort.hpp"

#include "QuandrelMacApp/Text/MacStrings.hpp"

#include <stdexcept>
#include <utility>

namespace quandrel {

MacAppControlPort::MacAppControlPort(MacAppFeatureContext context) : context_(std::move(context)) {}

void MacAppControlPort::checkExecutor() const {
    if (context_.executor && !context_.executor->isCurrent()) {
        throw std::logic_error("MacAppControlPort used off the model's executor");
    }
}

void MacAppControlPort::requestControl() {
    checkExecutor();
    if (!context_.service || !context_.service->requestControl()) {
        if (context_.notice) {
            context_.notice(MacStrings::noticeControlRequestFailed());
        }
    }
}

void MacAppControlPort::stopControl() {
    checkExecutor();
    if (!context_.ownsActivity || !context_.ownsActivity(MacBackgroundActivityKind::control)) {
        return;
    }
    if (const auto service = context_.service) {
        (void)service->stopControl("user_stop");
    }
}

bool MacAppControlPort::sendControlPointer(std::string_view phase, double x, double y) {
    checkExecutor();
    const auto service = context_.service;
    return service && service->sendControlPointer(phase, x, y);
}

} // namespace quandrel
