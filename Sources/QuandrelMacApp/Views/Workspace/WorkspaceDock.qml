import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quandrel.Kit

// The row of tabs under the active workspace page, sharing the width evenly. A tab
// sends its surface back to the view; the view decides whether the page switches.
RowLayout {
    id: dock

    property var value: ({})
    property var view: null
    readonly property var v: value || ({})

    objectName: v.accessibilityIdentifier || "workspace.tools.card"
    spacing: 8
    Accessible.role: Accessible.Grouping

    Repeater {
        model: dock.v.tabs || []
        AbstractButton {
            id: tab
            required property var modelData
            objectName: modelData.identifier
            Layout.fillWidth: true
            Layout.preferredWidth: 1 // equal shares, whatever the titles
            Layout.minimumHeight: 56
            implicitHeight: Math.max(56, label.implicitHeight + 20)
            checkable: false
            Accessible.role: Accessible.Button
            Accessible.name: modelData.title
            Accessible.checkable: true
            Accessible.checked: modelData.selected

            background: Rectangle {
                radius: 12
                color: tab.modelData.selected ? MacCommercialStyle.accentSoft : TessalyTokens.surface
                border.width: tab.modelData.selected ? 2 : 1
                border.color: tab.modelData.selected ? MacCommercialStyle.accent : Qt.rgba(TessalyTokens.line.r, TessalyTokens.line.g, TessalyTokens.line.b, 0.55)
                MacStudioPulse {
                    objectName: "workspace.dock.pulse"
                    active: !!tab.modelData.pulses
                }
            }
            contentItem: Item {
                RowLayout {
                    id: label
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.leftMargin: 12
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 10
                    Rectangle {
                        implicitWidth: 30
                        implicitHeight: 30
                        radius: 8
                        color: MacCommercialStyle.accentSoft
                        TessalyWorkspaceIcon {
                            anchors.centerIn: parent
                            name: tab.modelData.icon
                            size: 16
                            color: MacCommercialStyle.accent
                        }
                    }
                    Text {
                        Layout.fillWidth: true
                        text: tab.modelData.title
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        font.family: TessalyKit.fontFamily
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        color: TessalyTokens.ink
                    }
                }
            }
            onClicked: if (dock.view) dock.view.selectDockTab(modelData.surface)
        }
    }
}
