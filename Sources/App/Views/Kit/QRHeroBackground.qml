import QtQuick
import QtQuick.Shapes
import Quandrel.Kit

// Behind the QR card: accent-soft with a diagonal wash of accent line, and a
// one-point line along the trailing edge.
Item {
    id: background

    Accessible.ignored: true

    Rectangle {
        anchors.fill: parent
        color: TessalyTokens.accentSoft
    }
    Shape {
        anchors.fill: parent
        ShapePath {
            strokeWidth: -1
            fillGradient: LinearGradient {
                x1: 0
                y1: 0
                x2: background.width
                y2: background.height
                GradientStop {
                    position: 0
                    color: Qt.rgba(TessalyTokens.accentLine.r, TessalyTokens.accentLine.g,
                                   TessalyTokens.accentLine.b, 0)
                }
                GradientStop {
                    position: 1
                    color: Qt.rgba(TessalyTokens.accentLine.r, TessalyTokens.accentLine.g,
                                   TessalyTokens.accentLine.b, 0.6)
                }
            }
            PathLine { x: background.width; y: 0 }
            PathLine { x: background.width; y: background.height }
            PathLine { x: 0; y: background.height }
            PathLine { x: 0; y: 0 }
        }
    }
    Rectangle {
        x: background.width - 1
        width: 1
        height: background.height
        color: TessalyTokens.line
    }
}
