import QtQuick
import QtQuick.Shapes
import Quandrel.Kit

// The dashed line down to the next step, 4 on 4 off, in the height it is given
// (less 4 above and below).
Item {
    id: connector

    implicitWidth: 2
    Accessible.ignored: true

    Shape {
        x: 0
        y: 4
        width: 2
        height: Math.max(0, connector.height - 8)
        ShapePath {
            strokeColor: TessalyTokens.line
            strokeWidth: 2
            fillColor: "transparent"
            capStyle: ShapePath.FlatCap
            joinStyle: ShapePath.MiterJoin
            strokeStyle: ShapePath.DashLine
            dashPattern: [2, 2]
            startX: 1
            startY: 0
            PathLine { x: 1; y: Math.max(0, connector.height - 8) }
        }
    }
}
