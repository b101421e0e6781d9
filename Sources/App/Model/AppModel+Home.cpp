// The idle home's one value: this computer's card, the nearby list and the
// search button, computed from the published state on every read.

#include "App/Model/AppModel.hpp"

#include "App/Text/Strings.hpp"

namespace quandrel {

namespace {

// Eight characters of an identifier: enough to tell two computers apart by eye.
std::string shortIdentifier(const std::string& identifier) {
    return identifier.substr(0, 8);
}

std::string routeDistinction(const DnsSdWorkspaceServiceRoute& route) {
    if (const auto* address = route.endpoint.asHostPort()) {
        return address->host;
    }
    return shortIdentifier(route.instanceID);
}

} // namespace

std::string AppModel::nextScreenConfiguration() const {
    const auto rate = on(appPreferences_).hostScreenTargetFPS;
    const auto& screen = on(screenSnapshot_);
    if (!screen || screen->preferences.mode() == ScreenMode::mirror) {
        return Strings::screenNextShareMirror(rate);
    }
    const auto& resolution = screen->preferences.resolution();
    const std::string label = resolution ? resolution->label() : Strings::nextShareAutomatic();
    return Strings::screenNextShareExtend(label, rate);
}

HomePresentation AppModel::home() const {
    const auto& workspace = on(workspaceSnapshot_);
    // A workspace still awaiting approval counts as busy too.
    const bool busy = workspace && workspace->status != DesktopWorkspaceStatus::idle;

    HomePresentation home;
    home.statusTitle = busy ? Strings::statusWorkspaceBusy() : availabilityTitle();
    home.localComputer.displayName = displayName();
    if (busy) {
        home.localComputer.availabilityText = Strings::statusInUse();
    } else if (serviceAvailability_ == ServiceAvailability::discoverable) {
        home.localComputer.availabilityText = Strings::statusConnectable();
    } else {
        home.localComputer.availabilityText = Strings::statusThisComputerOnly();
    }
    home.localComputer.nextScreenConfiguration = nextScreenConfiguration();

    for (const auto& desktop : nearbyDesktops_) {
        if (busyNearbyIDs_.contains(desktop.id)) {
            continue;
        }
        // A host running this application is a computer, whatever the platform word says.
        const auto label = desktop.platform == WorkspacePlatform::macOS ? Strings::peerPlatformMac()
                                                                          : desktop.platformLabel();
        home.nearbyComputers.push_back({desktop.id, desktop.displayName, label,
                                        Strings::deviceAvailableDetail(label), !busy, desktop.capabilities,
                                        !desktop.host.empty() ? desktop.host : shortIdentifier(desktop.id)});
    }
    for (const auto& service : nearbyDnsSdServices_) {
        const auto& instanceID = service.route.instanceID;
        if (busyNearbyIDs_.contains("bonjour:" + instanceID)) {
            continue;
        }
        home.nearbyComputers.push_back(
            {"bonjour:" + instanceID,
             LanDiscoveryBrowser::userFacingServiceName(service.serviceName, instanceID,
                                                                  Strings::nearbyWindowsComputerFallback(),
                                                                  Strings::nearbyComputerFallback()),
             Strings::computer(),
             Strings::confirmNameAndCode(),
             !busy,
             {},
             routeDistinction(service.route)});
    }
    home.isSearching = isSearching_;
    if (isSearching_) {
        home.searchActionTitle = Strings::findingComputers();
    } else if (hasPerformedNearbySearch_) {
        home.searchActionTitle = Strings::searchAgain();
    } else {
        home.searchActionTitle = Strings::findNearbyComputers();
    }
    return home;
}

void AppModel::setTrustedDevices(std::vector<TrustedDevice> devices) {
    publish(trustedDevices_, std::move(devices));
}

} // namespace quandrel
