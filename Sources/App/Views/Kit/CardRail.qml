import QtQuick
import Quandrel.Kit

// A thin accent strip, accent to viewer accent.
Rectangle {
    implicitHeight: TessalyTokens.cardFamily.railHeight
    height: implicitHeight
    Accessible.ignored: true
    gradient: Gradient {
        orientation: Gradient.Horizontal
        GradientStop { position: 0; color: TessalyTokens.accent }
        GradientStop { position: 1; color: TessalyTokens.viewerAccent }
    }
}
