import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import QtQuick.Layouts
import Quandrel.Kit

// The row of tabs under the active workspace page, sharing the width evenly, each as
// tall as its own content needs (at least 56) and centred in the row. A tab sends its surface back to the view; the view decides
// whether the page switches.
// A positioner and not a layout: the tabs come anew with each set of values, and a
// Qt 6.4 layout still lays out a removed (and by then deleted) child when the column
// around the dock moves it before the layout's own polish.
Row {
    id: dock

    property var value: ({})
    property var view: null
    readonly property var v: value || ({})
    readonly property int tabCount: tabs.count
    readonly property real tabWidth: (width - spacing * Math.max(0, tabCount - 1)) / Math.max(1, tabCount)

    function selectedTab() {
        for (let i = 0; i < tabs.count; ++i) {
            const tab = tabs.itemAt(i);
            if (tab && tab.modelData.selected && tab.visible && tab.enabled)
                return tab;
        }
        return null;
    }

    objectName: v.accessibilityIdentifier || "workspace.tools.card"
    spacing: 8
    Accessible.role: Accessible.Grouping

    Repeater {
        id: tabs
        model: dock.v.tabs || []
        // A tab button, not a plain one with the role written over it: once accessibility
        // is on, a control announces the role of its own type.
        T.TabButton {
            id: tab
            required property var modelData
            readonly property real neededHeight: label.implicitHeight + 20
            objectName: modelData.identifier
            width: dock.tabWidth
            height: implicitHeight
            implicitHeight: Math.max(56, neededHeight)
            // The row places the tabs along; each is centred across it.
            y: Math.max(0, (dock.height - height) / 2)
            autoExclusive: false
            checked: modelData.selected
            // A click checks the tab by itself; the view's selection decides again.
            onToggled: checked = Qt.binding(() => !!tab.modelData.selected)
            Accessible.name: modelData.title

            TessalyFocusMark { cornerRadius: 12 }

            background: Rectangle {
                radius: 12
                color: tab.modelData.selected ? CommercialStyle.accentSoft : StudioStyle.surface
                border.width: tab.modelData.selected ? 2 : 1
                border.color: tab.modelData.selected ? CommercialStyle.accent : StudioStyle.border
                StudioPulse {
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
                        color: CommercialStyle.accentSoft
                        TessalyWorkspaceIcon {
                            anchors.centerIn: parent
                            name: tab.modelData.icon
                            size: 16
                            color: CommercialStyle.accent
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
