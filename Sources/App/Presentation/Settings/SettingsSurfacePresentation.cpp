#include "QuandrelMacApp/Presentation/Settings/MacSettingsSurfacePresentation.hpp"

#include "QuandrelMacApp/Text/MacStrings.hpp"

namespace quandrel {

namespace {

constexpr std::array<std::string_view, 5> sectionWords = {"application", "devices", "display", "sharing",
                                                          "privacy"};

bool continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

} // namespace

std::string_view toString(MacUnifiedSettingsSection section) {
    return sectionWords[static_cast<std::size_t>(section)];
}

std::optional<MacUnifiedSettingsSection> parseMacUnifiedSettingsSection(std::string_view text) {
    for (const auto section : macUnifiedSettingsSections) {
        if (toString(section) == text) {
            return section;
        }
    }
    return std::nullopt;
}

std::vector<MacSettingsSectionRow> macSettingsSectionRows() {
    using S = MacUnifiedSettingsSection;
    return {
        {S::application, MacStrings::settingsApplication(), "settingsApp", "settingsAppInk", "settingsAppSoft",
         "settings.nav.application"},
        {S::devices, MacStrings::settingsDevices(), "settingsDevices", "settingsDevicesInk",
         "settingsDevicesSoft", "settings.nav.devices"},
        {S::display, MacStrings::settingsDisplay(), "settingsDisplay", "settingsDisplayInk",
         "settingsDisplaySoft", "settings.nav.display-control"},
        {S::sharing, MacStrings::settingsSharing(), "settingsSharing", "settingsSharingInk",
         "settingsSharingSoft", "settings.nav.files-clipboard"},
        {S::privacy, MacStrings::settingsPrivacy(), "settingsPrivacy", "settingsPrivacyInk",
         "settingsPrivacySoft", "settings.nav.privacy"},
    };
}

bool macSettingsIsActiveClient(const std::optional<MacDesktopWorkspaceSnapshot>& workspace) {
    return workspace && workspace->status == MacDesktopWorkspaceStatus::active &&
           workspace->localRole == MacDesktopWorkspaceRole::client;
}

std::string macSettingsSectionTitle(MacUnifiedSettingsSection section) {
    return macSettingsSectionRows()[static_cast<std::size_t>(section)].title;
}

std::string macSettingsSectionSummary(MacUnifiedSettingsSection section, bool isActiveClient) {
    switch (section) {
    case MacUnifiedSettingsSection::application:
        return MacStrings::settingsApplicationSummary();
    case MacUnifiedSettingsSection::devices:
        return MacStrings::settingsDevicesSummary();
    case MacUnifiedSettingsSection::display:
        return isActiveClient ? MacStrings::settingsDisplayClientSummary() : MacStrings::settingsDisplaySummary();
    case MacUnifiedSettingsSection::sharing:
        return MacStrings::settingsSharingSummary();
    case MacUnifiedSettingsSection::privacy:
        return MacStrings::settingsPrivacySummary();
    }
    return {};
}

std::string macSettingsLeadingCharacters(std::string_view text, std::size_t count) {
    std::size_t end = 0;
    std::size_t seen = 0;
    while (end < text.size()) {
        if (!continuation(text[end])) {
            if (seen == count) {
                break;
            }
            ++seen;
        }
        ++end;
    }
    return std::string(text.substr(0, end));
}

std::string macSettingsTrailingCharacters(std::string_view text, std::size_t count) {
    std::size_t start = text.size();
    std::size_t seen = 0;
    while (start > 0 && seen < count) {
        --start;
        if (!continuation(text[start])) {
            ++seen;
        }
    }
    return std::string(text.substr(start));
}

} // namespace quandrel
