#pragma once

// The settings window's sections: the sidebar's rows in order, each with its
// title, icon, colour pair and row identifier, and the page header's summary.

#include "Workspace/Workspace/WorkspaceContracts.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

enum class SettingsSection { application, devices, display, sharing, privacy };

inline constexpr std::array<SettingsSection, 5> settingsSections = {
    SettingsSection::application, SettingsSection::devices,
    SettingsSection::display, SettingsSection::sharing, SettingsSection::privacy};

std::string_view toString(SettingsSection section);
std::optional<SettingsSection> parseSettingsSection(std::string_view text);

struct SettingsSectionRow {
    SettingsSection section = SettingsSection::application;
    std::string title;
    std::string icon;      // a workspace icon name
    std::string inkToken;  // a TessalyTokens colour name
    std::string softToken; // a TessalyTokens colour name
    std::string identifier;

    bool operator==(const SettingsSectionRow&) const = default;
};

std::vector<SettingsSectionRow> settingsSectionRows();

// This computer is the client of an active workspace.
bool settingsIsActiveClient(const std::optional<DesktopWorkspaceSnapshot>& workspace);

std::string settingsSectionTitle(SettingsSection section);
std::string settingsSectionSummary(SettingsSection section, bool isActiveClient);

// The first `count` characters (code points) of UTF-8 text, and the last.
std::string settingsLeadingCharacters(std::string_view text, std::size_t count);
std::string settingsTrailingCharacters(std::string_view text, std::size_t count);

} // namespace quandrel
