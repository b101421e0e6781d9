#include "QuandrelMacApp/Presentation/Settings/MacSettingsDevicesPage.hpp"

#include "Platform/Text/DisplayText.hpp"
#include "QuandrelMacApp/Presentation/Settings/MacSettingsSurfacePresentation.hpp"
#include "QuandrelMacApp/Text/MacStrings.hpp"
#include "QuandrelMacApp/Text/MacStringsCatalogue.hpp"
#include "QuandrelMacUnified/Connectivity/Reception/MacUnifiedWorkspaceWireContracts+Validator.hpp"

namespace quandrel {

namespace {

struct PlatformLook {
    std::string symbol;
    std::string label;
};

PlatformLook platformLook(MacWorkspacePlatform platform) {
    switch (platform) {
    case MacWorkspacePlatform::windows:
        return {"pc", MacStrings::settingsPairedWindows()};
    case MacWorkspacePlatform::macOS:
        return {"macbook", MacStrings::settingsPairedMac()};
    case MacWorkspacePlatform::iPadOS:
        return {"ipad", MacStrings::settingsPairedIPad()};
    case MacWorkspacePlatform::android:
        return {"smartphone", MacStrings::settingsPairedAndroid()};
    }
    return {};
}

} // namespace

std::string macSettingsAbbreviatedIdentity(const std::optional<MacUnifiedDeviceIdentity>& identity) {
    if (!identity) {
        return MacStrings::commonUnavailable();
    }
    // The "mac-" every identifier of this computer starts with says nothing to a person.
    std::string_view id = identity->deviceID;
    if (id.starts_with("mac-")) {
        id.remove_prefix(4);
    }
    return platform::displayText(macSettingsLeadingCharacters(id, 8)) + "\u2026";
}

std::string macSettingsDeviceIDLine(const std::string& deviceID) {
    const auto& row = settingsPlaceOfUseText::deviceID;
    return MacStrings::text(row, {platform::displayText(macSettingsTrailingCharacters(deviceID, 8))});
}

MacSettingsDevicesPage macSettingsDevicesPage(const std::string& deviceName,
                                              const std::optional<MacUnifiedDeviceIdentity>& identity,
                                              bool discoverable, const std::vector<MacUnifiedTrustedDevice>& devices) {
    MacSettingsDevicesPage page;
    page.deviceName = platform::displayText(deviceName);
    page.deviceNameShortened =
        MacUnifiedWorkspaceWireValidator::displayNameForTheWire(deviceName) != deviceName;
    page.abbreviatedIdentity = macSettingsAbbreviatedIdentity(identity);
    page.discoverable = discoverable;
    page.showsEmptyState = devices.empty();
    for (const auto& device : devices) {
        const auto look = platformLook(device.platform);
        page.devices.push_back({device.deviceID, platform::displayText(device.displayName), look.symbol, look.label,
                                macSettingsDeviceIDLine(device.deviceID), !page.devices.empty()});
    }
    return page;
}

MacSettingsRemovalDialog macSettingsRemovalDialog(const std::string& candidateName) {
    // The name is an argument of the format, never part of it.
    return {MacStrings::settingsRemoveConfirmTitle(), MacStrings::settingsRemoveConfirmMessage(),
            MacStrings::settingsRemoveConfirmAction(platform::displayTextInSentence(candidateName)),
            MacStrings::commonCancel()};
}

} // namespace quandrel
