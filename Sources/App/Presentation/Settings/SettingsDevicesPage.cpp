#include "App/Presentation/Settings/SettingsDevicesPage.hpp"

#include "Platform/Text/DisplayText.hpp"
#include "App/Presentation/Settings/SettingsSurfacePresentation.hpp"
#include "App/Text/Strings.hpp"
#include "App/Text/StringsCatalogue.hpp"
#include "Workspace/Connectivity/Reception/WorkspaceWireContracts+Validator.hpp"

namespace quandrel {

namespace {

struct PlatformLook {
    std::string symbol;
    std::string label;
};

PlatformLook platformLook(WorkspacePlatform platform) {
    switch (platform) {
    case WorkspacePlatform::windows:
        return {"pc", Strings::settingsPairedWindows()};
    case WorkspacePlatform::macOS:
        return {"macbook", Strings::settingsPairedMac()};
    case WorkspacePlatform::iPadOS:
        return {"ipad", Strings::settingsPairedIPad()};
    case WorkspacePlatform::android:
        return {"smartphone", Strings::settingsPairedAndroid()};
    }
    return {};
}

} // namespace

std::string settingsAbbreviatedIdentity(const std::optional<DeviceIdentity>& identity) {
    if (!identity) {
        return Strings::commonUnavailable();
    }
    // The "mac-" every identifier of this computer starts with says nothing to a person.
    std::string_view id = identity->deviceID;
    if (id.starts_with("mac-")) {
        id.remove_prefix(4);
    }
    return platform::displayText(settingsLeadingCharacters(id, 8)) + "\u2026";
}

std::string settingsDeviceIDLine(const std::string& deviceID) {
    const auto& row = settingsPlaceOfUseText::deviceID;
    return Strings::text(row, {platform::displayText(settingsTrailingCharacters(deviceID, 8))});
}

SettingsDevicesPage settingsDevicesPage(const std::string& deviceName,
                                              const std::optional<DeviceIdentity>& identity,
                                              bool discoverable, const std::vector<TrustedDevice>& devices) {
    SettingsDevicesPage page;
    page.deviceName = platform::displayText(deviceName);
    page.deviceNameShortened =
        WorkspaceWireValidator::displayNameForTheWire(deviceName) != deviceName;
    page.abbreviatedIdentity = settingsAbbreviatedIdentity(identity);
    page.discoverable = discoverable;
    page.showsEmptyState = devices.empty();
    for (const auto& device : devices) {
        const auto look = platformLook(device.platform);
        page.devices.push_back({device.deviceID, platform::displayText(device.displayName), look.symbol, look.label,
                                settingsDeviceIDLine(device.deviceID), !page.devices.empty()});
    }
    return page;
}

SettingsRemovalDialog settingsRemovalDialog(const std::string& candidateName) {
    // The name is an argument of the format, never part of it.
    return {Strings::settingsRemoveConfirmTitle(), Strings::settingsRemoveConfirmMessage(),
            Strings::settingsRemoveConfirmAction(platform::displayTextInSentence(candidateName)),
            Strings::commonCancel()};
}

} // namespace quandrel
