#pragma once

// Design tokens: colours that follow the light or dark appearance, fixed colours, type sizes,
// radii, spacing, card shadows and the two card families. Generated from the design table;
// edit the table, not this file.

#include "Core/Generated/TessalyColor.hpp"

#include <array>
#include <optional>
#include <string_view>

namespace quandrel::TessalyTokens {

// Colours, in declaration order.
inline constexpr TessalyColor accent = TessalyColor::tessalyLightDark(0x0E7C68, 0x119A82);
inline constexpr TessalyColor accentSoft = TessalyColor::tessalyLightDark(0xE4F4EF, 0x1B4840);
inline constexpr TessalyColor accentLine = TessalyColor::tessalyLightDark(0xBFE3D8, 0x2D695E);
inline constexpr TessalyColor accentDeep = TessalyColor::tessalyLightDark(0x0A5D4E, 0x15C1A1);
inline constexpr TessalyColor ink = TessalyColor::tessalyLightDark(0x15201D, 0xF4F7F6);
inline constexpr TessalyColor muted = TessalyColor::tessalyLightDark(0x64716D, 0x7C8C87);
inline constexpr TessalyColor line = TessalyColor::tessalyLightDark(0xDFE7E3, 0x354742);
inline constexpr TessalyColor soft = TessalyColor::tessalyLightDark(0xF6F9F8, 0x1D2724);
inline constexpr TessalyColor canvas = TessalyColor::tessalyLightDark(0xF4F7F6, 0x15201D);
inline constexpr TessalyColor surface = TessalyColor::tessalyLightDark(0xFFFFFF, 0x282B2B);
inline constexpr TessalyColor attention = TessalyColor::tessalyLightDark(0x956100, 0xBF7D00);
inline constexpr TessalyColor attentionSoft = TessalyColor::tessalyLightDark(0xFFF3D8, 0x48381B);
inline constexpr TessalyColor attentionLine = TessalyColor::tessalyLightDark(0xEBD3A0, 0x69542D);
inline constexpr TessalyColor danger = TessalyColor::tessalyLightDark(0xB42318, 0xEC7C73);
inline constexpr TessalyColor dangerLine = TessalyColor::tessalyLightDark(0xEBC9C5, 0x6B302B);
inline constexpr TessalyColor dangerSoft = TessalyColor::tessalyLightDark(0xFFF2F0, 0x481E1B);
inline constexpr TessalyColor focus = TessalyColor::tessalyLightDark(0x0B63CE, 0x4092F5);
inline constexpr TessalyColor previewInk = TessalyColor::tessalyHex(0x123329);
inline constexpr TessalyColor previewInkDeep = TessalyColor::tessalyHex(0x0B4E42);
inline constexpr TessalyColor elevatedBorder = TessalyColor::tessalyLightDark(0xD4E0DC, 0x435852);
inline constexpr TessalyColor infoAccent = TessalyColor::tessalyLightDark(0x1E4FB5, 0x84A6EB);
inline constexpr TessalyColor infoSoft = TessalyColor::tessalyLightDark(0xEBF5FF, 0x1B2A48);
inline constexpr TessalyColor infoLine = TessalyColor::tessalyLightDark(0xB8E7ED, 0x2D4069);
inline constexpr TessalyColor modalScrim = TessalyColor::tessalyHex(0x000000);
inline constexpr TessalyColor viewerScrim = TessalyColor::tessalyHex(0x081412);
inline constexpr TessalyColor viewerAccent = TessalyColor::tessalyHex(0x6EE7B7);
inline constexpr TessalyColor mutedSoft = TessalyColor::tessalyHex(0x9AA5A1);
inline constexpr TessalyColor dangerOnDark = TessalyColor::tessalyHex(0xB43E37);
inline constexpr TessalyColor success = TessalyColor::tessalyHex(0x34C759);
inline constexpr TessalyColor viewerInk = TessalyColor::tessalyHex(0xFFFFFF);
inline constexpr TessalyColor viewerCanvas = TessalyColor::tessalyHex(0x0C1317);
inline constexpr TessalyColor settingsAppInk = TessalyColor::tessalyLightDark(0x0E7C68, 0x15C1A1);
inline constexpr TessalyColor settingsAppSoft = TessalyColor::tessalyLightDark(0xE4F4EF, 0x1B4840);
inline constexpr TessalyColor settingsDevicesInk = TessalyColor::tessalyLightDark(0x0E7C68, 0x15C1A1);
inline constexpr TessalyColor settingsDevicesSoft = TessalyColor::tessalyLightDark(0xE4F4EF, 0x1B4840);
inline constexpr TessalyColor settingsDisplayInk = TessalyColor::tessalyLightDark(0x0E7C68, 0x15C1A1);
inline constexpr TessalyColor settingsDisplaySoft = TessalyColor::tessalyLightDark(0xE4F4EF, 0x1B4840);
inline constexpr TessalyColor settingsSharingInk = TessalyColor::tessalyLightDark(0x0E7C68, 0x15C1A1);
inline constexpr TessalyColor settingsSharingSoft = TessalyColor::tessalyLightDark(0xE4F4EF, 0x1B4840);
inline constexpr TessalyColor settingsPrivacyInk = TessalyColor::tessalyLightDark(0x0E7C68, 0x15C1A1);
inline constexpr TessalyColor settingsPrivacySoft = TessalyColor::tessalyLightDark(0xE4F4EF, 0x1B4840);
inline constexpr TessalyColor shadowInk = TessalyColor::tessalyHex(0x15201D);

// Every colour token by name, in declaration order.
inline constexpr std::array<TessalyNamedColor, 42> colors = {{
    {"accent", accent},
    {"accentSoft", accentSoft},
    {"accentLine", accentLine},
    {"accentDeep", accentDeep},
    {"ink", ink},
    {"muted", muted},
    {"line", line},
    {"soft", soft},
    {"canvas", canvas},
    {"surface", surface},
    {"attention", attention},
    {"attentionSoft", attentionSoft},
    {"attentionLine", attentionLine},
    {"danger", danger},
    {"dangerLine", dangerLine},
    {"dangerSoft", dangerSoft},
    {"focus", focus},
    {"previewInk", previewInk},
    {"previewInkDeep", previewInkDeep},
    {"elevatedBorder", elevatedBorder},
    {"infoAccent", infoAccent},
    {"infoSoft", infoSoft},
    {"infoLine", infoLine},
    {"modalScrim", modalScrim},
    {"viewerScrim", viewerScrim},
    {"viewerAccent", viewerAccent},
    {"mutedSoft", mutedSoft},
    {"dangerOnDark", dangerOnDark},
    {"success", success},
    {"viewerInk", viewerInk},
    {"viewerCanvas", viewerCanvas},
    {"settingsAppInk", settingsAppInk},
    {"settingsAppSoft", settingsAppSoft},
    {"settingsDevicesInk", settingsDevicesInk},
    {"settingsDevicesSoft", settingsDevicesSoft},
    {"settingsDisplayInk", settingsDisplayInk},
    {"settingsDisplaySoft", settingsDisplaySoft},
    {"settingsSharingInk", settingsSharingInk},
    {"settingsSharingSoft", settingsSharingSoft},
    {"settingsPrivacyInk", settingsPrivacyInk},
    {"settingsPrivacySoft", settingsPrivacySoft},
    {"shadowInk", shadowInk},
}};

namespace Radius {
inline constexpr double settingsIcon = 9;
inline constexpr double card = 16;
inline constexpr double control = 12;
inline constexpr double chip = 8;
} // namespace Radius

namespace FontSize {
inline constexpr double heading = 26;
inline constexpr double display = 22;
inline constexpr double title = 17;
inline constexpr double subtitle = 15;
inline constexpr double body = 13.5;
inline constexpr double label = 13;
inline constexpr double caption = 12;
inline constexpr double micro = 11;
} // namespace FontSize

namespace Spacing {
inline constexpr double s4 = 4;
inline constexpr double s8 = 8;
inline constexpr double s12 = 12;
inline constexpr double s16 = 16;
inline constexpr double s20 = 20;
inline constexpr double s24 = 24;
inline constexpr double s32 = 32;
} // namespace Spacing

namespace Shadow {
inline constexpr TessalyShadow cardNear{1, 1, 0.05};
inline constexpr TessalyShadow cardFar{12, 8, 0.06};
} // namespace Shadow

namespace CardFamily {
inline constexpr double railHeight = 4;

namespace Main {
inline constexpr double width = 440;
inline constexpr double padding = 24;
inline constexpr double tileSize = 40;
inline constexpr double eyebrowSize = 12;
inline constexpr double titleSize = 20;
inline constexpr double bodySize = 14;
inline constexpr double codeBoxHeight = 48;
inline constexpr double buttonHeight = 40;
inline constexpr std::optional<double> compactButtonHeight = std::nullopt;
} // namespace Main

namespace Floating {
inline constexpr double width = 360;
inline constexpr double padding = 16;
inline constexpr double tileSize = 32;
inline constexpr double eyebrowSize = 11.5;
inline constexpr double titleSize = 16;
inline constexpr double bodySize = 12.5;
inline constexpr double codeBoxHeight = 40;
inline constexpr double buttonHeight = 36;
inline constexpr std::optional<double> compactButtonHeight = 32;
} // namespace Floating

} // namespace CardFamily

} // namespace quandrel::TessalyTokens
