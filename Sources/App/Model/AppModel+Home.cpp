// The idle home's one value: this computer's card, the nearby list and the
// search button, computed from the published state on every read.

#include "QuandrelMacApp/Model/MacUnifiedAppModel.hpp"

#include "QuandrelMacApp/Text/MacStrings.hpp"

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

std::string MacUnifiedAppModel::nextScreenConfiguration() const {
    const auto rate = on(appPreferences_).hostScreenTargetFPS;
    const auto& screen = on(screenSnapshot_);
    if (!screen || screen->preferences.mode() == MacUnifiedScreenMode::mirror) {
        return MacStrings::screenNextShareMirror(rate);
    }
    const auto& resolution = screen->preferences.resolution();
    const std::string label = resolution ? resolution->label() : MacStrings::nextShareAutomatic();
    return MacStrings::screenNextShareExtend(label, rate);
}

MacUnifiedHomePresentation MacUnifiedAppModel::home() const {
    const auto& workspace = on(workspaceSnapshot_);
    // A workspace still awaiting approval counts as busy too.
    const bool busy = workspace && workspace->status != MacDesktopWorkspaceStatus::idle;

    MacUnifiedHomePresentation home;
    home.statusTitle = busy ? MacStrings::statusWorkspaceBusy() : availabilityTitle();
    home.localComputer.displayName = displayName();
    if (busy) {
        home.localComputer.availabilityText = MacStrings::statusInUse();
    } else if (serviceAvailability_ == MacUnifiedServiceAvailability::discoverable) {
        home.localComputer.availabilityText = MacStrings::statusConnectable();
    } else {
        home.localComputer.availabilityText = MacStrings::statusThisMacOnly();
    }
    home.localComputer.nextScreenConfiguration = nextScreenConfiguration();

    for (const auto& desktop : nearbyDesktops_) {
        if (busyNearbyIDs_.contains(desktop.id)) {
            continue;
        }
        // A host running this application is a computer, whatever the platform word says.
        const auto label = desktop.platform == MacWorkspacePlatform::macOS ? MacStrings::peerPlatformMac()
                                                                          : desktop.platformLabel();
        home.nearbyComputers.push_back({desktop.id, desktop.displayName, label,
                                        MacStrings::deviceAvailableDetail(label), !busy, desktop.capabilities,
                                        !desktop.host.empty() ? desktop.host : shortIdentifier(desktop.id)});
    }
    for (const auto& service : nearbyDnsSdServices_) {
        const auto& instanceID = service.route.instanceID;
        if (busyNearbyIDs_.contains("bonjour:" + instanceID)) {
            continue;
        }
        home.nearbyComputers.push_back(
            {"bonjour:" + instanceID,
             MacUnifiedLanDiscoveryBrowser::userFacingServiceName(service.serviceName, instanceID,
                                                                  MacStrings::nearbyWindowsComputerFallback(),
                                                                  MacStrings::nearbyComputerFallback()),
             MacStrings::computer(),
             MacStrings::confirmNameAndCode(),
             !busy,
             {},
             routeDistinction(service.route)});
    }
    home.isSearching = isSearching_;
    if (isSearching_) {
        home.searchActionTitle = MacStrings::findingComputers();
    } else if (hasPerformedNearbySearch_) {
        home.searchActionTitle = MacStrings::searchAgain();
    } else {
        home.searchActionTitle = MacStrings::findNearbyComputers();
    }
    return home;
}

void MacUnifiedAppModel::setTrustedDevices(std::vector<MacUnifiedTrustedDevice> devices) {
    publish(trustedDevices_, std::move(devices));
}

} // namespace quandrel
