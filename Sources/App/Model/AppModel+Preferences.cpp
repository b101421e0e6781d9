// The preference setters: publish the changed record (equal values too), save it
// whole, then tell the service when there is one.

#include "QuandrelMacApp/Model/MacUnifiedAppModel.hpp"

namespace quandrel {

void MacUnifiedAppModel::setDiscoverable(bool value) {
    auto copy = on(appPreferences_);
    copy.isDiscoverable = value;
    publish(appPreferences_, copy);
    preferencesStore_->save(copy);
    if (workspaceService_) {
        workspaceService_->setDiscoverable(value);
    }
}

void MacUnifiedAppModel::setConfirmIncomingFiles(bool value) {
    auto copy = on(appPreferences_);
    copy.confirmIncomingFiles = value;
    publish(appPreferences_, copy);
    preferencesStore_->save(copy);
}

void MacUnifiedAppModel::setAllowControlRequests(bool value) {
    auto copy = on(appPreferences_);
    copy.allowControlRequests = value;
    publish(appPreferences_, copy);
    preferencesStore_->save(copy);
    if (workspaceService_) {
        workspaceService_->setControlRequestsEnabled(value);
    }
}

} // namespace quandrel
