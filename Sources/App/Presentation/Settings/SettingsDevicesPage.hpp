#pragma once

// The Devices page: this computer's name and abbreviated identity, nearby
// visibility and the paired devices, and the removal dialog's texts. Names and
// identifiers of paired devices come from peers: they leave here in their
// display form, and the views draw them as plain text.

#include "QuandrelMacUnified/Identity/MacUnifiedDeviceIdentityStore.hpp"
#include "QuandrelMacUnified/Trust/MacUnifiedTrustRegistry.hpp"

#include <optional>
#include <string>
#include <vector>

namespace quandrel {

struct MacSettingsDeviceRow {
    std::string deviceID; // as stored: the identity the removal works on
    std::string name;
    std::string symbol;
    std::string platformLabel;
    std::string deviceIDLine;
    bool leadingDivider = false;

    bool operator==(const MacSettingsDeviceRow&) const = default;
};

struct MacSettingsDevicesPage {
    std::string deviceName;
    bool deviceNameShortened = false; // longer than peers accept: they see its first part
    std::string abbreviatedIdentity;
    bool discoverable = false;
    bool showsEmptyState = false;
    std::vector<MacSettingsDeviceRow> devices;

    bool operator==(const MacSettingsDevicesPage&) const = default;
};

struct MacSettingsRemovalDialog {
    std::string title;
    std::string message;
    std::string actionTitle;
    std::string cancelTitle;

    bool operator==(const MacSettingsRemovalDialog&) const = default;
};

// "mac-" and the first 8 hexadecimal digits, then "…"; "Unavailable" without an identity.
std::string macSettingsAbbreviatedIdentity(const std::optional<MacUnifiedDeviceIdentity>& identity);
// "Device ID …" and the last 8 characters of the identifier (a shorter one whole).
std::string macSettingsDeviceIDLine(const std::string& deviceID);
MacSettingsDevicesPage macSettingsDevicesPage(const std::string& deviceName,
                                              const std::optional<MacUnifiedDeviceIdentity>& identity,
                                              bool discoverable, const std::vector<MacUnifiedTrustedDevice>& devices);
// The dialog for the device awaiting removal; its name as it was when Remove was clicked.
MacSettingsRemovalDialog macSettingsRemovalDialog(const std::string& candidateName);

} // namespace quandrel
