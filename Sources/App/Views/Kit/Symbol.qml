import QtQuick
import Quandrel.Kit

// A system symbol drawn as our own glyph in a box of the font size.
TessalyGlyph {
    property string name
    symbol: name
    weight: Font.Normal
    color: TessalyTokens.ink
    width: size
    height: size
    Accessible.ignored: true
}
