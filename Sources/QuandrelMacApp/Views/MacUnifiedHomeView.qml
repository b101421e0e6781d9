import QtQuick
import QtQuick.Layouts
import Quandrel.Kit

// The home page (least form): the product, this computer as the model
// describes it, and the computers found nearby. Model texts are plain text.
Rectangle {
    id: root

    property var home: ({})
    property var texts: ({})

    objectName: "home"
    color: TessalyTokens.canvas

    MacStudioBackdrop {
        objectName: "home.backdrop"
        anchors.fill: parent
    }
    MacTitlebarChrome {
        id: titleBand
        width: parent.width
        Rectangle {
            objectName: "home.statusPill"
            width: pill.implicitWidth + 24
            height: 28
            radius: 14
            color: TessalyTokens.surface
            border.color: TessalyTokens.line
            Accessible.role: Accessible.StaticText
            Accessible.name: root.home.statusTitle || ""
            Row {
                id: pill
                x: 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                MacStatusPillDot {
                    anchors.verticalCenter: parent.verticalCenter
                    color: TessalyTokens.accent
                }
                Text {
                    text: root.home.statusTitle || ""
                    textFormat: Text.PlainText
                    font.family: TessalyKit.fontFamily
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: TessalyTokens.ink
                    Accessible.ignored: true
                }
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 40
        anchors.topMargin: titleBand.height + 32
        spacing: 24

        RowLayout {
            spacing: 16
            MacAppIcon {
                Layout.preferredWidth: 56
                Layout.preferredHeight: 56
            }
            ColumnLayout {
                spacing: 4
                Text {
                    objectName: "home.appName"
                    text: root.texts.appName || "Zorvalis"
                    textFormat: Text.PlainText
                    font.pixelSize: 28
                    font.bold: true
                    color: TessalyTokens.ink
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Text {
                    text: root.texts.homeTitle || ""
                    textFormat: Text.PlainText
                    font.pixelSize: 16
                    color: TessalyTokens.muted
                }
            }
        }

        Rectangle {
            objectName: "home.localComputer"
            Layout.fillWidth: true
            Layout.preferredHeight: localColumn.implicitHeight + 40
            radius: 12
            color: TessalyTokens.surface
            border.color: TessalyTokens.line
            border.width: 1

            Rectangle {
                anchors.top: parent.top
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.margins: 1
                height: 4
                radius: 2
                color: MacCommercialStyle.accent
                Accessible.ignored: true
            }

            ColumnLayout {
                id: localColumn
                anchors.fill: parent
                anchors.margins: 20
                spacing: 6
                Text {
                    objectName: "home.statusTitle"
                    Layout.fillWidth: true
                    text: root.home.statusTitle || ""
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: MacCommercialStyle.accent
                    elide: Text.ElideRight
                }
                Text {
                    objectName: "home.localName"
                    Layout.fillWidth: true
                    text: root.home.localName || ""
                    textFormat: Text.PlainText
                    font.pixelSize: 22
                    font.weight: Font.DemiBold
                    color: TessalyTokens.ink
                    elide: Text.ElideRight
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Text {
                    objectName: "home.availability"
                    Layout.fillWidth: true
                    text: root.home.availability || ""
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    color: TessalyTokens.muted
                    wrapMode: Text.Wrap
                }
                Text {
                    objectName: "home.nextScreenConfiguration"
                    Layout.fillWidth: true
                    text: root.home.nextScreenConfiguration || ""
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: TessalyTokens.muted
                    wrapMode: Text.Wrap
                }
            }
        }

        Text {
            Layout.fillWidth: true
            text: root.texts.homeSummary || ""
            textFormat: Text.PlainText
            font.pixelSize: 14
            color: TessalyTokens.muted
            wrapMode: Text.Wrap
        }

        ListView {
            objectName: "home.nearby"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 8
            model: root.home.nearby || []
            delegate: Rectangle {
                required property var modelData
                width: ListView.view.width
                height: 56
                radius: 10
                color: TessalyTokens.soft
                border.color: TessalyTokens.line
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.left: parent.left
                    anchors.leftMargin: 16
                    spacing: 2
                    Text {
                        text: modelData.displayName
                        textFormat: Text.PlainText
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        color: TessalyTokens.ink
                    }
                    Text {
                        text: modelData.detail
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: TessalyTokens.muted
                    }
                }
            }
        }
    }
}
