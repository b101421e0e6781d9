// The preference setters: publish the changed record (equal values too), save it
// whole, then tell the service when there is one.

#include "App/Model/AppModel.hpp"

namespace quandrel {

void AppModel::setDiscoverable(bool value) {
    auto copy = on(appPreferences_);
    copy.isDiscoverable = value;
    publish(appPreferences_, copy);
    preferencesStore_->save(copy);
    if (workspaceService_) {
        workspaceService_->setDiscoverable(value);
    }
}

void AppModel::setConfirmIncomingFiles(bool value) {
    auto copy = on(appPreferences_);
    copy.confirmIncomingFiles = value;
    publish(appPreferences_, copy);
    preferencesStore_->save(copy);
}

void AppModel::setAllowControlRequests(bool value) {
    auto copy = on(appPreferences_);
    copy.allowControlRequests = value;
    publish(appPreferences_, copy);
    preferencesStore_->save(copy);
    if (workspaceService_) {
        workspaceService_->setControlRequestsEnabled(value);
    }
}

} // namespace quandrel
