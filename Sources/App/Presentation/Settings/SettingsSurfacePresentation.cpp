#include "App/Presentation/Settings/SettingsSurfacePresentation.hpp"

#include "App/Text/Strings.hpp"

namespace quandrel {

namespace {

constexpr std::array<std::string_view, 5> sectionWords = {"application", "devices", "display", "sharing",
                                                          "privacy"};

bool continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

} // namespace

std::string_view toString(SettingsSection section) {
    return sectionWords[static_cast<std::size_t>(section)];
}

std::optional<SettingsSection> parseSettingsSection(std::string_view text) {
    for (const auto section : settingsSections) {
        if (toString(section) == text) {
            return section;
        }
    }
    return std::nullopt;
}

std::vector<SettingsSectionRow> settingsSectionRows() {
    using S = SettingsSection;
    return {
        {S::application, Strings::settingsApplication(), "settingsApp", "settingsAppInk", "settingsAppSoft",
         "settings.nav.application"},
        {S::devices, Strings::settingsDevices(), "settingsDevices", "settingsDevicesInk",
         "settingsDevicesSoft", "settings.nav.devices"},
        {S::display, Strings::settingsDisplay(), "settingsDisplay", "settingsDisplayInk",
         "settingsDisplaySoft", "settings.nav.display-control"},
        {S::sharing, Strings::settingsSharing(), "settingsSharing", "settingsSharingInk",
         "settingsSharingSoft", "settings.nav.files-clipboard"},
        {S::privacy, Strings::settingsPrivacy(), "settingsPrivacy", "settingsPrivacyInk",
         "settingsPrivacySoft", "settings.nav.privacy"},
    };
}

bool settingsIsActiveClient(const std::optional<DesktopWorkspaceSnapshot>& workspace) {
    return workspace && workspace->status == DesktopWorkspaceStatus::active &&
           workspace->localRole == DesktopWorkspaceRole::client;
}

std::string settingsSectionTitle(SettingsSection section) {
    return settingsSectionRows()[static_cast<std::size_t>(section)].title;
}

std::string settingsSectionSummary(SettingsSection section, bool isActiveClient) {
    switch (section) {
    case SettingsSection::application:
        return Strings::settingsApplicationSummary();
    case SettingsSection::devices:
        return Strings::settingsDevicesSummary();
    case SettingsSection::display:
        return isActiveClient ? Strings::settingsDisplayClientSummary() : Strings::settingsDisplaySummary();
    case SettingsSection::sharing:
        return Strings::settingsSharingSummary();
    case SettingsSection::privacy:
        return Strings::settingsPrivacySummary();
    }
    return {};
}

std::string settingsLeadingCharacters(std::string_view text, std::size_t count) {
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

std::string settingsTrailingCharacters(std::string_view text, std::size_t count) {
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
