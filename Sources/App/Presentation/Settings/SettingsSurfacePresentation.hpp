#pragma once

// The settings window's sections: the sidebar's rows in order, each with its
// title, icon, colour pair and row identifier, and the page header's summary.

#include "QuandrelMacUnified/Workspace/WorkspaceContracts.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

enum class MacUnifiedSettingsSection { application, devices, display, sharing, privacy };

inline constexpr std::array<MacUnifiedSettingsSection, 5> macUnifiedSettingsSections = {
    MacUnifiedSettingsSection::application, MacUnifiedSettingsSection::devices,
    MacUnifiedSettingsSection::display, MacUnifiedSettingsSection::sharing, MacUnifiedSettingsSection::privacy};

std::string_view toString(MacUnifiedSettingsSection section);
std::optional<MacUnifiedSettingsSection> parseMacUnifiedSettingsSection(std::string_view text);

struct MacSettingsSectionRow {
    MacUnifiedSettingsSection section = MacUnifiedSettingsSection::application;
    std::string title;
    std::string icon;      // a workspace icon name
    std::string inkToken;  // a TessalyTokens colour name
    std::string softToken; // a TessalyTokens colour name
    std::string identifier;

    bool operator==(const MacSettingsSectionRow&) const = default;
};

std::vector<MacSettingsSectionRow> macSettingsSectionRows();

// This computer is the client of an active workspace.
bool macSettingsIsActiveClient(const std::optional<MacDesktopWorkspaceSnapshot>& workspace);

std::string macSettingsSectionTitle(MacUnifiedSettingsSection section);
std::string macSettingsSectionSummary(MacUnifiedSettingsSection section, bool isActiveClient);

// The first `count` characters (code points) of UTF-8 text, and the last.
std::string macSettingsLeadingCharacters(std::string_view text, std::size_t count);
std::string macSettingsTrailingCharacters(std::string_view text, std::size_t count);

} // namespace quandrel
