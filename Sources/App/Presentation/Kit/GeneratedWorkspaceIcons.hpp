#pragma once

// The application's own line icons on a 24 x 24 grid, kept as path texts and read
// by a strict parser, and the glyphs drawn in place of the system's symbols.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace quandrel {

// One element of a path in grid units (origin top-left, y down).
struct TessalyPathElement {
    enum class Kind { move, line, curve, close, ellipse };
    Kind kind = Kind::move;
    // move, line: x, y; curve: x1, y1, x2, y2, x, y; ellipse: x, y, w, h.
    std::array<double, 6> values{};

    bool operator==(const TessalyPathElement&) const = default;
};
using TessalyPath = std::vector<TessalyPathElement>;

// Reads "M x,y", "L x,y", "C x1,y1 x2,y2 x,y", "Z" and "E x,y,w,h", separated by
// single spaces, numbers as plain decimals. None for anything else, for a line,
// curve or close without a subpath, and for an empty text.
std::optional<TessalyPath> parseTessalyPath(std::string_view text);

// Every coordinate times `scale`, about the origin.
TessalyPath scaledTessalyPath(const TessalyPath& path, double scale);

enum class TessalyWorkspaceIconName {
    settingsApp,
    settingsDevices,
    settingsDisplay,
    settingsSharing,
    settingsPrivacy,
    lock,
    display,
    folder,
    clipboard,
    camera,
    signature,
    shieldCheck,
    chevronRight,
    sliders,
    clock,
    statusDot,
    warning
};

namespace TessalyWorkspaceIconNames {
// Generated from the icon table.
inline constexpr std::array<TessalyWorkspaceIconName, 17> allCases = {
    TessalyWorkspaceIconName::settingsApp,     TessalyWorkspaceIconName::settingsDevices,
    TessalyWorkspaceIconName::settingsDisplay, TessalyWorkspaceIconName::settingsSharing,
    TessalyWorkspaceIconName::settingsPrivacy, TessalyWorkspaceIconName::lock,
    TessalyWorkspaceIconName::display,         TessalyWorkspaceIconName::folder,
    TessalyWorkspaceIconName::clipboard,       TessalyWorkspaceIconName::camera,
    TessalyWorkspaceIconName::signature,       TessalyWorkspaceIconName::shieldCheck,
    TessalyWorkspaceIconName::chevronRight,    TessalyWorkspaceIconName::sliders,
    TessalyWorkspaceIconName::clock,           TessalyWorkspaceIconName::statusDot,
    TessalyWorkspaceIconName::warning};

inline constexpr std::array<std::string_view, 17> iconPathTexts = {
    "M 5,4 L 19,4 C 21,4 21,4 21,6 L 21,18 C 21,20 21,20 19,20 L 5,20 C 3,20 3,20 3,18 L 3,6 C 3,4 3,4 5,4 Z "
    "M 3,9 L 21,9 E 5.5,6,1,1 E 8.5,6,1,1",
    "M 10,16 L 3,16 C 2,16 2,16 2,15 L 2,5 C 2,4 2,4 3,4 L 18,4 C 19,4 19,4 19,5 L 19,7 M 7,16 L 7,20 M 4,20 "
    "L 10,20 M 15.5,9 L 20.5,9 C 22,9 22,9 22,10.5 L 22,19.5 C 22,21 22,21 20.5,21 L 15.5,21 C 14,21 14,21 "
    "14,19.5 L 14,10.5 C 14,9 14,9 15.5,9 Z M 17.5,18 L 18.5,18",
    "M 4,3 L 20,3 C 22,3 22,3 22,5 L 22,15 C 22,17 22,17 20,17 L 4,17 C 2,17 2,17 2,15 L 2,5 C 2,3 2,3 4,3 Z "
    "M 12,17 L 12,21 M 8,21 L 16,21",
    "M 9,5 L 6,5 C 5,5 5,5 5,6 L 5,19 C 5,20 5,20 6,20 L 10,20 M 10,2 L 16,2 C 17,2 17,2 17,3 L 17,5 C 17,6 "
    "17,6 16,6 L 10,6 C 9,6 9,6 9,5 L 9,3 C 9,2 9,2 10,2 Z M 17,5 L 20,5 C 21,5 21,5 21,6 L 21,10 M 13.5,12 "
    "L 20.5,12 C 22,12 22,12 22,13.5 L 22,20.5 C 22,22 22,22 20.5,22 L 13.5,22 C 12,22 12,22 12,20.5 L "
    "12,13.5 C 12,12 12,12 13.5,12 Z",
    "M 12,3 L 20,6 L 20,12 C 20,17 16.5,20 12,21 C 7.5,20 4,17 4,12 L 4,6 Z",
    "M 7,10 L 7,7 C 7,0.5 17,0.5 17,7 L 17,10 M 5,10 L 19,10 L 19,21 L 5,21 Z M 12,14 L 12,17",
    "M 3.5,4.5 L 20.5,4.5 L 20.5,16.5 L 3.5,16.5 Z M 12,16.5 L 12,20 M 8.5,20 L 15.5,20",
    "M 3.5,6.5 L 9.5,6.5 L 11.5,8.5 L 20.5,8.5 L 20.5,19.5 L 3.5,19.5 Z",
    "M 8,5.5 L 5.5,5.5 L 5.5,20.5 L 18.5,20.5 L 18.5,5.5 L 16,5.5 M 9,3.5 L 15,3.5 L 16,7 L 8,7 Z",
    "M 3.5,7 L 15.5,7 L 15.5,18 L 3.5,18 Z M 15.5,10 L 20.5,7.5 L 20.5,17.5 L 15.5,15 Z",
    "M 5,18.5 L 6.5,14.5 L 15.5,5.5 L 18.5,8.5 L 9.5,17.5 Z M 13.5,7.5 L 16.5,10.5 M 4,20 L 20,20",
    "M 12,3.5 L 19.5,6.5 L 19.5,11.5 L 18,15.5 L 15.5,18.5 L 12,20.5 L 8.5,18.5 L 6,15.5 L 4.5,11.5 L "
    "4.5,6.5 Z M 8.5,12 L 11,14.5 L 15.5,9.5",
    "M 9,6 L 15,12 L 9,18",
    "M 4,7 L 20,7 M 4,17 L 20,17 M 9,4 L 9,10 M 15,14 L 15,20",
    "E 4,4,16,16 M 12,7.5 L 12,12 L 15.5,14",
    "E 8.5,8.5,7,7",
    "M 12,3.5 L 21,20 L 3,20 Z M 12,9 L 12,14 M 12,17 L 12,17.1"};
} // namespace TessalyWorkspaceIconNames

std::string_view toString(TessalyWorkspaceIconName name);
// The case named exactly `text` (case-sensitive).
std::optional<TessalyWorkspaceIconName> parseTessalyWorkspaceIconName(std::string_view text);

// A path, filled or stroked, as one draws it.
struct TessalyGlyphDrawing {
    TessalyPath path; // in the drawing's own units (points)
    bool filled = false;
    bool evenOdd = false; // filled with holes
    double lineWidth = 0;

    bool operator==(const TessalyGlyphDrawing&) const = default;
};

struct TessalyWorkspaceIcon {
    TessalyWorkspaceIconName name = TessalyWorkspaceIconName::settingsApp;
    double size = 0; // side of the square

    // The icon's path in grid units.
    static TessalyPath path(TessalyWorkspaceIconName name);
    // None when nothing visible is drawn (size 0, negative or not finite).
    std::optional<TessalyGlyphDrawing> drawing() const;
};

// Glyphs drawn in place of the system's symbols, each a path on the 24 grid.
struct SymbolGlyph {
    std::string_view name;
    std::string_view path;
};

namespace SymbolGlyphs {
// Names ending ".fill" are filled (even-odd, so inner shapes are holes); the others are stroked.
inline constexpr std::array<SymbolGlyph, 60> table = {{
    {"circle", "E 2.5,2.5,19,19"},
    {"circle.fill", "E 2.5,2.5,19,19"},
    {"checkmark", "M 4.5,12.5 L 9.5,17.5 L 19.5,6.5"},
    {"xmark", "M 6,6 L 18,18 M 18,6 L 6,18"},
    {"rectangle.connected.to.line.below",
     "M 3.5,4.5 L 20.5,4.5 L 20.5,15.5 L 3.5,15.5 Z M 12,15.5 L 12,18.5 M 4,20.5 L 20,20.5"},
    {"arrow.up.right", "M 6.5,17.5 L 17,7 M 9,6.5 L 17.5,6.5 L 17.5,15"},
    {"folder", "M 3.5,6.5 L 9.5,6.5 L 11.5,8.5 L 20.5,8.5 L 20.5,19.5 L 3.5,19.5 Z"},
    {"video", "M 3.5,7 L 15.5,7 L 15.5,18 L 3.5,18 Z M 15.5,10 L 20.5,7.5 L 20.5,17.5 L 15.5,15 Z"},
    {"signature",
     "M 5,18.5 L 6.5,14.5 L 15.5,5.5 L 18.5,8.5 L 9.5,17.5 Z M 13.5,7.5 L 16.5,10.5 M 4,20 L 20,20"},
    {"doc.text", "M 6,3 L 14,3 L 19,8 L 19,21 L 6,21 Z M 14,3 L 14,8 L 19,8 M 9,12 L 16,12 M 9,16 L 16,16"},
    {"checkmark.circle.fill",
     "E 2,2,20,20 M 6.6,12.3 L 8,10.9 L 10.5,13.4 L 16,7.9 L 17.4,9.3 L 10.5,16.2 Z"},
    // The tray presence: the four tray states, the approvals, the notices and the popover's footer.
    {"point.3.connected.trianglepath.dotted", "E 3,15,5,5 E 16,15,5,5 E 9.5,3,5,5 M 6.6,15.2 L 10.3,8.2 M "
                                              "17.4,15.2 L 13.7,8.2 M 8.5,17.5 L 15.5,17.5"},
    {"link.circle.fill", "E 2,2,20,20 E 4,8.5,9,7 E 6.5,10.5,4,3 E 11,8.5,9,7 E 13.5,10.5,4,3"},
    {"exclamationmark.bubble.fill", "M 5,3 L 19,3 L 21,5 L 21,15 L 19,17 L 10,17 L 5,21 L 6,17 L 5,17 L 3,15 "
                                    "L 3,5 Z M 11,5.5 L 13,5.5 L 12.6,11.5 L 11.4,11.5 Z E 11,12.8,2,2"},
    {"dot.radiowaves.left.and.right",
     "E 10.5,10.5,3,3 M 8,8.5 C 6.5,10.5 6.5,13.5 8,15.5 M 5,6 C 2.3,9.5 2.3,14.5 5,18 M 16,8.5 C 17.5,10.5 "
     "17.5,13.5 16,15.5 M 19,6 C 21.7,9.5 21.7,14.5 19,18"},
    {"person.badge.key", "E 5,3,8,8 M 2,21 C 2,15.5 5,13 9,13 C 10.5,13 11.8,13.3 12.8,13.9 E 14,13,5,5 "
                         "M 18.2,16.7 L 22,20.5 M 20.4,18.9 L 19,20.3"},
    {"cursorarrow.motionlines", "M 10,4 L 10,19 L 13.5,15.5 L 16,21 L 18,20 L 15.5,14.5 L 20,14.5 Z M 2,8 L "
                                "7,8 M 3,12 L 7,12 M 4,16 L 7,16"},
    {"video.badge.ellipsis", "M 2,7 L 15,7 L 15,17 L 2,17 Z M 15,11 L 21,7.5 L 21,16.5 L 15,13 "
                             "E 4.5,11.3,1.4,1.4 E 7.8,11.3,1.4,1.4 E 11.1,11.3,1.4,1.4"},
    {"info.circle.fill", "E 2,2,20,20 M 11,10 L 13,10 L 13,17 L 11,17 Z E 10.9,6,2.2,2.2"},
    {"exclamationmark.triangle.fill",
     "M 12,2.5 L 22.5,20.5 L 1.5,20.5 Z M 11,8.5 L 13,8.5 L 12.6,14.5 L 11.4,14.5 Z E 11,16,2,2"},
    {"macwindow", "M 3,4 L 21,4 L 21,20 L 3,20 Z M 3,8 L 21,8"},
    {"gearshape", "E 5,5,14,14 E 9,9,6,6 M 12,2 L 12,5 M 12,19 L 12,22 M 2,12 L 5,12 M 19,12 L 22,12 "
                  "M 4.9,4.9 L 7,7 M 17,17 L 19.1,19.1 M 4.9,19.1 L 7,17 M 17,7 L 19.1,4.9"},
    {"power", "M 12,2.5 L 12,11 M 7,5.5 C 3,8.5 3,15 6.5,18 C 9.5,21 14.5,21 17.5,18 C 21,15 21,8.5 17,5.5"},
    // The request sheet's header.
    {"link", "M 9.5,14.5 L 14.5,9.5 M 8.5,11 L 5.5,14 C 3.8,15.7 3.8,18.3 5.5,20 C 7.2,21.7 9.8,21.7 11.5,20 "
             "L 14.5,17 M 9.5,7 L 12.5,4 C 14.2,2.3 16.8,2.3 18.5,4 C 20.2,5.7 20.2,8.3 18.5,10 L 15.5,13"},
    // The settings' paired devices, one per platform.
    {"pc", "M 3,4.5 L 21,4.5 L 21,16 L 3,16 Z M 12,16 L 12,19.5 M 7.5,19.5 L 16.5,19.5"},
    {"macbook", "M 5,5.5 L 19,5.5 L 19,15.5 L 5,15.5 Z M 2,18.5 L 22,18.5"},
    {"ipad", "M 5,2.5 L 19,2.5 L 19,21.5 L 5,21.5 Z M 10.5,18.5 L 13.5,18.5"},
    {"smartphone", "M 7,2.5 L 17,2.5 L 17,21.5 L 7,21.5 Z M 11,19 L 13,19"},
    // The first-run pages: the tutorial's points and the diagrams' nodes.
    {"person.2", "E 4.5,4,6,6 M 2,19.5 C 2,15.5 4.5,13 7.5,13 C 10.5,13 13,15.5 13,19.5 E 13.5,5,5,5 M "
                 "15,12.5 C 18,12.2 21.5,14.2 21.5,18.5"},
    {"number", "M 9.5,3.5 L 7.5,20.5 M 16.5,3.5 L 14.5,20.5 M 4.5,9 L 20.5,9 M 3.5,15 L 19.5,15"},
    {"lock", "M 5,11 L 19,11 L 19,21 L 5,21 Z M 8,11 L 8,7.5 C 8,2.5 16,2.5 16,7.5 L 16,11"},
    {"eye", "M 2,12 C 5,6 19,6 22,12 C 19,18 5,18 2,12 Z E 8.5,8.5,7,7"},
    {"cursorarrow.click", "M 10,9 L 10,22 L 13,19 L 15.5,23 L 17.5,22 L 15,18 L 19,18 Z M 10,2 L 10,5 M 4,8 "
                          "L 6.5,8.5 M 5.5,3.5 L 7.5,5.5 M 14.5,3.5 L 12.5,5.5"},
    {"stop.circle", "E 2.5,2.5,19,19 M 9,9 L 15,9 L 15,15 L 9,15 Z"},
    {"hand.tap", "M 10,21.5 L 7,16.5 C 6,15 7.5,13.5 9,14.5 L 10,15.5 L 10,7 C 10,5.5 12.5,5.5 12.5,7 L "
                 "12.5,12 L 17,12.8 C 18.5,13 19.5,14.2 19.2,15.8 L 18.2,21.5 M 7.5,5 C 8,2 14.5,2 15,5"},
    {"square.and.arrow.down", "M 8,9 L 5,9 L 5,21 L 19,21 L 19,9 L 16,9 M 12,3 L 12,15 M 8,11.5 L 12,15.5 L "
                              "16,11.5"},
    {"square.and.arrow.up", "M 8,9 L 5,9 L 5,21 L 19,21 L 19,9 L 16,9 M 12,15 L 12,3 M 8,6.5 L 12,2.5 L "
                            "16,6.5"},
    {"checkmark.shield", "M 12,2.5 L 20,5.5 L 20,11 C 20,16 16.5,19.5 12,21.5 C 7.5,19.5 4,16 4,11 L 4,5.5 "
                         "Z M 8.5,12 L 11,14.5 L 15.5,9.5"},
    {"checkmark.circle", "E 2.5,2.5,19,19 M 7.5,12.5 L 10.5,15.5 L 16.5,9"},
    {"desktopcomputer", "M 3,4 L 21,4 L 21,16 L 3,16 Z M 12,16 L 12,20 M 8,20.5 L 16,20.5"},
    {"iphone", "M 8,2.5 L 16,2.5 C 17.5,2.5 18,3 18,4.5 L 18,19.5 C 18,21 17.5,21.5 16,21.5 L 8,21.5 C "
               "6.5,21.5 6,21 6,19.5 L 6,4.5 C 6,3 6.5,2.5 8,2.5 Z M 10.5,18.5 L 13.5,18.5"},
    {"hand.raised", "M 8,13 L 8,5.5 C 8,4 10,4 10,5.5 L 10,11 L 10,3.5 C 10,2 12,2 12,3.5 L 12,11 L 12,4.5 "
                    "C 12,3 14,3 14,4.5 L 14,11.5 L 14,7 C 14,5.5 16,5.5 16,7 L 16,14.5 C 16,19 14,21.5 "
                    "10.5,21.5 C 8,21.5 6.5,20 5.5,18 L 3.8,14.2 C 3.2,12.8 4.8,11.8 5.8,12.8 L 8,15"},
    // The camera purpose picker's watch option.
    {"play.rectangle", "M 3,5 L 21,5 L 21,19 L 3,19 Z M 10,9 L 15.5,12 L 10,15 Z"},
    // The home's waiting page, nearby computers and back links.
    {"display", "M 3,4 L 21,4 L 21,16 L 3,16 Z M 12,16 L 12,20 M 8,20.5 L 16,20.5"},
    {"video.fill", "M 2.5,6.5 L 15,6.5 L 15,17.5 L 2.5,17.5 Z M 16,10 L 21.5,7 L 21.5,17 L 16,14 Z"},
    {"folder.fill", "M 3,6 L 9.5,6 L 11.5,8 L 21,8 L 21,19.5 L 3,19.5 Z"},
    {"chevron.left", "M 15,5 L 8,12 L 15,19"},
    {"laptopcomputer.and.arrow.down",
     "M 4,9.5 L 20,9.5 L 20,17.5 L 4,17.5 Z M 2,20 L 22,20 M 12,2 L 12,7 M 9.5,4.5 L 12,7 L 14.5,4.5"},
    {"lock.shield", "M 12,2.5 L 20,5.5 L 20,11 C 20,16 16.5,19.5 12,21.5 C 7.5,19.5 4,16 4,11 L 4,5.5 Z "
                    "M 9,11.5 L 15,11.5 L 15,16 L 9,16 Z M 10.3,11.5 L 10.3,9.8 C 10.3,7.4 13.7,7.4 13.7,9.8 "
                    "L 13.7,11.5"},
    {"person.crop.circle.badge.clock", "E 2,2,17,17 E 7.5,5.5,6,6 M 5.5,16.5 C 7,13.8 14,13.8 15.5,16.5 "
                                       "E 14,13,9,9 M 18.5,15.2 L 18.5,17.5 L 20.2,18.5"},
    {"rectangle.on.rectangle", "M 7.5,3.5 L 21.5,3.5 L 21.5,14.5 L 7.5,14.5 Z M 4.5,7.5 L 2.5,7.5 L 2.5,20.5 "
                               "L 17.5,20.5 L 17.5,17.5"},
    {"cursorarrow", "M 7,3 L 7,19 L 10.8,15.3 L 13.5,21 L 15.7,20 L 13,14.4 L 18,14.4 Z"},
    {"ellipsis.circle", "E 2.5,2.5,19,19 E 7,11,2,2 E 11,11,2,2 E 15,11,2,2"},
    // The host's display arrangement: where the extended display lies.
    {"arrow.left", "M 20,12 L 4.5,12 M 10.5,6 L 4.5,12 L 10.5,18"},
    {"arrow.right", "M 4,12 L 19.5,12 M 13.5,6 L 19.5,12 L 13.5,18"},
    {"arrow.up", "M 12,20 L 12,4.5 M 6,10.5 L 12,4.5 L 18,10.5"},
    {"arrow.down", "M 12,4 L 12,19.5 M 6,13.5 L 12,19.5 L 18,13.5"},
    {"questionmark", "M 8,8.5 C 8,5.5 10,4 12,4 C 14.5,4 16,5.8 16,8 C 16,10.5 12,11.5 12,14.5 L 12,15.5 "
                     "M 12,19 L 12,20"},
    // The support report's review: a screenshot line and the pending notice.
    {"photo", "M 3,5 L 21,5 L 21,19 L 3,19 Z M 3,16 L 8.5,10.5 L 13,15 L 15.5,12.5 L 21,18 E 14.5,7.5,3,3"},
    {"clock.arrow.circlepath", "M 4.5,12 C 4.5,7.5 8,4 12.5,4 C 17,4 20.5,7.5 20.5,12 C 20.5,16.5 17,20 12.5,20 "
                               "C 10,20 7.8,18.9 6.3,17.1 M 2,9.5 L 4.5,12.5 L 7.3,9.8 M 12.5,8 L 12.5,12.5 "
                               "L 15.5,14.3"},
}};

bool contains(std::string_view name);

// The glyph for `name` in a box of `fontSize`, its stroke 1.5/24 (weight 400 and
// lighter) to 2/24 (700 and heavier) of it. None for an unknown name or a size that
// draws nothing.
std::optional<TessalyGlyphDrawing> drawing(std::string_view name, double fontSize, int weight);
} // namespace SymbolGlyphs

} // namespace quandrel
