#include "QuandrelMacApp/Shell/MacSoftwareUpdateController.hpp"

namespace quandrel {

std::shared_ptr<MacSoftwareUpdateController> MacSoftwareUpdateController::shared() {
    static const auto instance = std::make_shared<MacSoftwareUpdateController>();
    return instance;
}

void MacSoftwareUpdateController::start() {
    std::lock_guard lock(mutex_);
    started_ = true;
}

void MacSoftwareUpdateController::check() {
    // No catalogue to ask yet.
}

bool MacSoftwareUpdateController::hasStarted() const {
    std::lock_guard lock(mutex_);
    return started_;
}

} // namespace quandrel
