import QtQuick
import Quandrel.Kit

// One of the application's line icons at a size, in the caller's colour; never
// announced on its own.
TessalyGlyph {
    property string name
    icon: name
    color: TessalyTokens.ink
    width: size
    height: size
    Accessible.ignored: true
}
