import QtQuick
import Quandrel.Kit
import Quandrel.Views

// A focused task page: one card headed by the task's icon tile and name, with the
// task's panels inside. The clipboard panels are drawn here; the signature-pad
// panels come from their own file, found by name, and a registered feature's from
// the page its card names (`page`, relative to Views/); the page stays empty below
// its header while a file is not there.
Item {
    id: page

    property var view: null
    property var card: ({})
    property var value: ({})
    readonly property var c: card || ({})

    objectName: c.outerIdentifier || ""
    // The studio surfaces keep one palette; their texts follow it in either appearance.
    TessalyTokens.appearance: TessalyTokens.Light
    implicitHeight: frame.implicitHeight
    Accessible.role: Accessible.Grouping
    Accessible.name: c.title || ""

    Rectangle {
        id: frame
        objectName: page.c.accessibilityIdentifier || ""
        width: page.width
        implicitHeight: stack.implicitHeight + 28
        height: implicitHeight
        radius: 12
        color: StudioStyle.surface
        border.width: 1
        border.color: StudioStyle.border
        Accessible.role: Accessible.Grouping
        Accessible.name: page.c.title || ""

        Column {
            id: stack
            x: 14
            y: 14
            width: frame.width - 28
            spacing: 14

            Rectangle {
                objectName: "workspace.task.header"
                width: parent.width
                height: 64
                radius: 10
                color: StudioStyle.hero

                Row {
                    x: 12
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 12
                    Rectangle {
                        width: 40
                        height: 40
                        radius: 8
                        color: StudioStyle.heroHover
                        TessalyWorkspaceIcon {
                            anchors.centerIn: parent
                            name: page.c.icon || "clipboard"
                            size: 19
                            color: StudioStyle.mint
                        }
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: page.c.title || ""
                        textFormat: Text.PlainText
                        font.family: TessalyKit.fontFamily
                        font.pixelSize: 22
                        font.bold: true
                        color: StudioStyle.heroText
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                }
            }

            Loader {
                id: content
                width: parent.width
                active: page.c.panels === "clipboard"
                sourceComponent: ClipboardTaskPanels {
                    view: page.view
                    value: page.value
                }
            }
            // The other tasks' panels, by file name; nothing is drawn while the file is missing.
            Loader {
                id: named
                width: parent.width
                active: !!page.c.page || page.c.panels === "signature"
                source: !active ? ""
                      : page.c.page ? Qt.resolvedUrl("../" + page.c.page)
                      : Qt.resolvedUrl("../SignaturePad/SignatureTaskPanels.qml")
                visible: status === Loader.Ready
                height: visible && item ? item.implicitHeight : 0
                Binding {
                    target: named.item
                    when: named.status === Loader.Ready
                    property: "view"
                    value: page.view
                }
                Binding {
                    target: named.item
                    when: named.status === Loader.Ready
                    property: "value"
                    value: page.value
                }
                Binding {
                    target: named.item
                    when: named.status === Loader.Ready
                    property: "width"
                    value: named.width
                }
            }
        }
    }
}
