#pragma once

// The kit's fonts: Inter for text and JetBrains Mono for the monospaced design,
// shipped in the application's resources (weights 400-700) and registered at start.
// Sizes are set in logical pixels, never points (points follow the X server's DPI).

#include <QString>

namespace quandrel {

class TessalyFonts {
public:
    // Registers the fonts and makes Inter the application's font. Once per
    // process, after the application object exists; true when both families loaded.
    static bool registerAll();

    // The kit's QML types and fonts, once per process before the first QML engine
    // loads Quandrel.Kit.
    static void initializeKit();

    static QString family();     // "Inter"
    static QString monoFamily(); // "JetBrains Mono"
};

} // namespace quandrel
