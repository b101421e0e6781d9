import QtQuick
import Qt5Compat.GraphicalEffects
import Quandrel.Kit

// The QR code on a white tile with accent viewfinder marks reaching 8 beyond it.
// The image is drawn without smoothing, so modules keep hard edges. The shadow
// lies under a static tile (never under the code), and the card is one accessible
// element with the caller's label.
Item {
    id: card

    property url source
    property string accessibilityLabel
    property string accessibilityIdentifier
    readonly property alias shadow: shadow
    readonly property alias viewfinder: viewfinder
    readonly property alias image: image

    objectName: accessibilityIdentifier
    implicitWidth: 264
    implicitHeight: 264
    Accessible.role: Accessible.Graphic
    Accessible.name: accessibilityLabel

    Rectangle {
        id: tileShape
        anchors.fill: parent
        radius: 16
        color: "white"
        visible: false
    }
    DropShadow {
        id: shadow
        objectName: "qrCodeCard.shadow"
        anchors.fill: tileShape
        source: tileShape
        color: Qt.rgba(10 / 255, 93 / 255, 78 / 255, 0.18)
        radius: 12
        samples: 25
        horizontalOffset: 0
        verticalOffset: 4
        cached: true
    }
    Image {
        id: image
        objectName: "qrCodeCard.image"
        x: 12
        y: 12
        width: 240
        height: 240
        source: card.source
        fillMode: Image.PreserveAspectFit
        smooth: false
        mipmap: false
        Accessible.ignored: true
    }
    Item {
        id: viewfinder
        objectName: "qrCodeCard.viewfinder"
        anchors.fill: parent
        anchors.margins: -8
        Accessible.ignored: true

        Repeater {
            model: [{ "x": 0, "y": 0, "sx": 1, "sy": 1 }, { "x": 1, "y": 0, "sx": -1, "sy": 1 },
                    { "x": 0, "y": 1, "sx": 1, "sy": -1 }, { "x": 1, "y": 1, "sx": -1, "sy": -1 }]
            delegate: StudioDrawing {
                required property var modelData
                x: modelData.x * (viewfinder.width - width)
                y: modelData.y * (viewfinder.height - height)
                width: 28
                height: 28
                drawing: "viewfinderCorner"
                color: TessalyTokens.accent
                lineWidth: 4
                transform: Scale {
                    origin.x: 14
                    origin.y: 14
                    xScale: modelData.sx
                    yScale: modelData.sy
                }
            }
        }
    }
}
