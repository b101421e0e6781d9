import QtQuick
import Quandrel.Kit

// The application's icon and name, small; decoration only.
Row {
    spacing: 5
    opacity: 0.9
    Accessible.ignored: true

    AppIcon {
        anchors.verticalCenter: parent.verticalCenter
        width: 14
        height: 14
    }
    Text {
        anchors.verticalCenter: parent.verticalCenter
        text: TessalyKit.appName
        textFormat: Text.PlainText
        color: TessalyTokens.muted
        font.family: TessalyKit.fontFamily
        font.pixelSize: 11
        font.weight: Font.DemiBold
    }
}
