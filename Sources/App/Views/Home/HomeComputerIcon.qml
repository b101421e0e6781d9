import QtQuick
import Quandrel.Kit

// A square tile with a computer symbol at half its side, accent on soft accent.
Rectangle {
    id: icon

    property var value: ({})

    width: value.tile || 32
    height: width
    radius: value.cornerRadius || 8
    color: CommercialStyle.accentSoft
    Accessible.ignored: true

    Symbol {
        anchors.centerIn: parent
        name: icon.value.symbol || "macbook"
        size: icon.value.symbolSize || 16
        weight: Font.Medium
        color: CommercialStyle.accent
    }
}
