// Pointer control as the client's viewer asks for it: the request, its stop, and
// the pointer events sent while control is active. A request the service did not
// send becomes the notice.

#include "App/Model/Control/AppControlPort.hpp"

#include "App/Text/Strings.hpp"

#include <stdexcept>
#include <utility>

namespace quandrel {

AppControlPort::AppControlPort(AppFeatureContext context) : context_(std::move(context)) {}

void AppControlPort::checkExecutor() const {
    if (context_.executor && !context_.executor->isCurrent()) {
        throw std::logic_error("AppControlPort used off the model's executor");
    }
}

void AppControlPort::requestControl() {
    checkExecutor();
    if (!context_.service || !context_.service->requestControl()) {
        if (context_.notice) {
            context_.notice(Strings::noticeControlRequestFailed());
        }
    }
}

void AppControlPort::stopControl() {
    checkExecutor();
    if (!context_.ownsActivity || !context_.ownsActivity(BackgroundActivityKind::control)) {
        return;
    }
    if (const auto service = context_.service) {
        (void)service->stopControl("user_stop");
    }
}

bool AppControlPort::sendControlPointer(std::string_view phase, double x, double y) {
    checkExecutor();
    const auto service = context_.service;
    return service && service->sendControlPointer(phase, x, y);
}

} // namespace quandrel
