// What the settings window asks of the model beyond the preferences: the paired
// devices, read and revoked through the service.

#include "App/Model/AppModel.hpp"
#include "App/Text/Strings.hpp"

namespace quandrel {

void AppModel::refreshTrustedDevices() {
    std::vector<TrustedDevice> devices;
    if (const auto& service = workspaceService()) {
        try {
            devices = service->trustedDevices();
        } catch (const std::exception&) {
            // A failed read is not shown: the list is empty until the next refresh.
            devices.clear();
        }
    }
    publish(trustedDevices_, std::move(devices));
}

bool AppModel::revokeTrustedDevice(const std::string& deviceID) {
    const auto service = workspaceService();
    if (!service) {
        publish(trustedDevices_, std::vector<TrustedDevice>{});
        return true;
    }
    try {
        service->revokeTrust(deviceID);
    } catch (const std::exception&) {
        publish(notice_, Strings::noticeTrustRemoveFailed());
        return false;
    }
    refreshTrustedDevices();
    return true;
}

} // namespace quandrel
