#pragma once

// The Devices page: this computer's name and abbreviated identity, nearby
// visibility and the paired devices, and the removal dialog's texts. Names and
// identifiers of paired devices come from peers: they leave here in their
// display form, and the views draw them as plain text.

#include "Workspace/Identity/DeviceIdentityStore.hpp"
#include "Workspace/Trust/TrustRegistry.hpp"

#include <optional>
#include <string>
#include <vector>

namespace quandrel {

struct SettingsDeviceRow {
    std::string deviceID; // as stored: the identity the removal works on
    std::string name;
    std::string symbol;
    std::string platformLabel;
    std::string deviceIDLine;
    bool leadingDivider = false;

    bool operator==(const SettingsDeviceRow&) const = default;
};

struct SettingsDevicesPage {
    std::string deviceName;
    bool deviceNameShortened = false; // longer than peers accept: they see its first part
    std::string abbreviatedIdentity;
    bool discoverable = false;
    bool showsEmptyState = false;
    std::vector<SettingsDeviceRow> devices;

    bool operator==(const SettingsDevicesPage&) const = default;
};

struct SettingsRemovalDialog {
    std::string title;
    std::string message;
    std::string actionTitle;
    std::string cancelTitle;

    bool operator==(const SettingsRemovalDialog&) const = default;
};

// "mac-" and the first 8 hexadecimal digits, then "…"; "Unavailable" without an identity.
std::string settingsAbbreviatedIdentity(const std::optional<DeviceIdentity>& identity);
// "Device ID …" and the last 8 characters of the identifier (a shorter one whole).
std::string settingsDeviceIDLine(const std::string& deviceID);
SettingsDevicesPage settingsDevicesPage(const std::string& deviceName,
                                              const std::optional<DeviceIdentity>& identity,
                                              bool discoverable, const std::vector<TrustedDevice>& devices);
// The dialog for the device awaiting removal; its name as it was when Remove was clicked.
SettingsRemovalDialog settingsRemovalDialog(const std::string& candidateName);

} // namespace quandrel
