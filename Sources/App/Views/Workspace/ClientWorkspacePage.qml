import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quandrel.Kit
import Quandrel.Views

// The client's screen page: a header naming the peer and the viewing state with its
// pill, the live viewer canvas, and the action bar.
Rectangle {
    id: page

    property var value: ({})
    property var view: null
    property bool showsActions: true
    readonly property var v: value || ({})
    readonly property var canvas: v.canvas || ({})
    readonly property color pillColor: v.pillColor === "orange" ? CommercialStyle.attention : TessalyTokens.success

    objectName: "workspace.client"
    implicitHeight: column.implicitHeight
    radius: 16
    color: TessalyTokens.surface
    border.color: Qt.rgba(TessalyTokens.line.r, TessalyTokens.line.g, TessalyTokens.line.b, 0.55)
    border.width: 1

    Column {
        id: column
        width: parent.width

        RowLayout {
            x: 22
            width: parent.width - 44
            height: header.implicitHeight + 40
            spacing: 16
            ColumnLayout {
                id: header
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 20
                Layout.fillWidth: true
                spacing: 5
                Text {
                    text: page.v.eyebrow || ""
                    textFormat: Text.PlainText
                    font.family: TessalyKit.fontFamily
                    font.pixelSize: 11
                    font.bold: true
                    font.letterSpacing: 1.2
                    color: CommercialStyle.accent
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Accessible.ignored: text.length === 0
                }
                Text {
                    objectName: "workspace.viewer.status"
                    Layout.fillWidth: true
                    text: page.v.title || ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: TessalyKit.fontFamily
                    font.pixelSize: 22
                    font.bold: true
                    color: TessalyTokens.ink
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Text {
                    objectName: "workspace.viewer.status.detail"
                    Layout.fillWidth: true
                    visible: text !== ""
                    text: page.v.detail || ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: TessalyKit.fontFamily
                    font.pixelSize: 14
                    color: TessalyTokens.muted
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                // Where the offer of this computer's camera stands.
                Text {
                    objectName: "workspace.camera.share.status"
                    Layout.fillWidth: true
                    visible: text !== ""
                    text: page.v.cameraShare && page.v.cameraShare.status ? page.v.cameraShare.status : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: TessalyKit.fontFamily
                    font.pixelSize: 13
                    color: TessalyTokens.ink
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
            Rectangle {
                objectName: "workspace.viewer.pill"
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 20
                implicitWidth: pillRow.implicitWidth + 22
                implicitHeight: pillRow.implicitHeight + 14
                radius: height / 2
                color: Qt.rgba(page.pillColor.r, page.pillColor.g, page.pillColor.b, 0.12)
                Row {
                    id: pillRow
                    anchors.centerIn: parent
                    spacing: 6
                    TessalyWorkspaceIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: page.v.pillIcon || "statusDot"
                        size: 13
                        color: page.pillColor
                    }
                    Text {
                        text: page.v.pillTitle || ""
                        textFormat: Text.PlainText
                        font.family: TessalyKit.fontFamily
                        font.pixelSize: 11
                        font.bold: true
                        color: page.pillColor
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        Accessible.ignored: text.length === 0
                    }
                }
            }
        }

        // The canvas: the picture, or the placeholder while there is none.
        Rectangle {
            objectName: "workspace.viewer"
            x: 22
            width: parent.width - 44
            height: width / (page.canvas.aspectRatio || 16 / 9)
            radius: 12
            clip: true
            color: TessalyTokens.viewerCanvas
            border.color: Qt.rgba(TessalyTokens.line.r, TessalyTokens.line.g, TessalyTokens.line.b, 0.5)
            border.width: 1

            // Slightly faded until the first frame is there, then eased to full.
            FirstFrameReveal {
                objectName: "workspace.viewer.reveal"
                anchors.fill: parent
                visible: !!page.canvas.showsPicture
                active: !!page.canvas.pictureRevealed
                ClientViewerPicture {
                    anchors.fill: parent
                    view: page.view
                    accessibilityLabel: page.canvas.pictureAccessibilityLabel || ""
                }
            }
            Column {
                visible: !page.canvas.showsPicture
                anchors.centerIn: parent
                width: Math.min(360, parent.width - 60)
                spacing: 12
                TessalyWorkspaceIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "display"
                    size: 38
                    color: CommercialStyle.accent
                }
                Text {
                    objectName: "workspace.viewer.waitingTitle"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: page.canvas.waitingTitle || ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: TessalyKit.fontFamily
                    font.pixelSize: 18
                    font.weight: Font.DemiBold
                    color: "white"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: page.canvas.waitingDetail || ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: TessalyKit.fontFamily
                    font.pixelSize: 13
                    color: Qt.rgba(1, 1, 1, 0.7)
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Accessible.ignored: text.length === 0
                }
            }
        }

        // Where the page stands alone its actions close it; the active workspace pins them
        // above its scrolling page instead.
        Loader {
            x: 22
            width: parent.width - 44
            height: active ? 32 + 36 : 0
            active: page.showsActions
            visible: active
            sourceComponent: ClientWorkspaceActions {
                value: page.v
                view: page.view
            }
        }
    }
}
