#include "QuandrelMacUnified/Connectivity/MacUnifiedCameraSinkPublisher.hpp"

namespace quandrel {

std::shared_ptr<MacUnifiedCameraSinkPublisher> MacUnifiedCameraSinkPublisher::current() {
    return nullptr; // no virtual camera device on this system yet
}

} // namespace quandrel
